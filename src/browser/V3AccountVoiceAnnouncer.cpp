#include "browser/V3AccountVoiceAnnouncer.h"

#include "kit/DiagnosticLog.h"
#include "kit/Text.h"

namespace orv::browser {

namespace {

std::string normalizedVoiceName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == ' ') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::string trimmedOrUnknown(std::string_view name) {
  std::string trimmed = kit::text::trim(name);
  return trimmed.empty() ? std::string("未知账号") : trimmed;
}

}  // namespace

std::string_view toString(SpeechEvent event) {
  switch (event) {
    case SpeechEvent::started: return "started";
    case SpeechEvent::finished: return "finished";
    case SpeechEvent::cancelled: return "cancelled";
    case SpeechEvent::paused: return "paused";
    case SpeechEvent::continued: return "continued";
  }
  return "finished";
}

std::string V3SpeechLifecycleObserver::recordText(std::string_view channel, std::string_view event,
                                                  const SpeechUtterance& utterance) {
  return "channel=" + std::string(channel) + " id=" + std::to_string(utterance.id) + " event=" + std::string(event) +
         " chars=" + std::to_string(kit::text::graphemeCount(utterance.text)) +
         " language=" + (utterance.voice ? utterance.voice->language : std::string("default"));
}

void V3SpeechLifecycleObserver::record(std::string_view event, const SpeechUtterance& utterance) const {
  kit::writeLog(kit::DiagnosticSeverity::notice, "v3-speech", recordText(channel_, event, utterance));
}

V3AccountVoiceAnnouncer::V3AccountVoiceAnnouncer(std::unique_ptr<SpeechPort> speech, kit::Clock& clock)
    : speech_(std::move(speech)), clock_(clock) {}

std::string V3AccountVoiceAnnouncer::accountAnnouncementText(std::string_view accountName, std::string_view suffix) {
  static constexpr const char* kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  std::string name = trimmedOrUnknown(accountName);
  std::vector<std::string> parts;
  auto scalars = kit::text::decodeUtf8(name);
  if (scalars) {
    for (char32_t c : *scalars) {
      if (kit::text::isTrimCharacter(c)) continue;
      if (c >= U'0' && c <= U'9') {
        parts.emplace_back(kDigits[c - U'0']);
      } else {
        std::string one;
        kit::text::appendUtf8(one, c);
        parts.push_back(std::move(one));
      }
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += parts[i];
  }
  return "账号 " + joined + " " + std::string(suffix);
}

void V3AccountVoiceAnnouncer::speakAccount(std::string_view prefix, std::string_view name, std::string_view suffix) {
  if (name.empty() && suffix.empty()) {
    enqueueText(std::string(prefix));
    return;
  }
  enqueueText(accountAnnouncementText(name, suffix));
}

void V3AccountVoiceAnnouncer::announceManualAssistance() { speakAccount("需要人工协助", "", ""); }
void V3AccountVoiceAnnouncer::announceVerificationNeeded(std::string_view name) {
  speakAccount("", trimmedOrUnknown(name), "需要人机验证");
}
void V3AccountVoiceAnnouncer::announceRecovered(std::string_view name) {
  enqueueText(accountAnnouncementText(trimmedOrUnknown(name), "已恢复在线"));
}
void V3AccountVoiceAnnouncer::announceAssistance(std::string_view name) {
  speakAccount("", trimmedOrUnknown(name), "黄灯，请人工协助");
}
void V3AccountVoiceAnnouncer::announceDisconnected(std::string_view name) {
  speakAccount("", trimmedOrUnknown(name), "已掉线");
}
void V3AccountVoiceAnnouncer::announceRecoveryStarted(std::string_view name, bool wasDisconnected) {
  enqueueText(accountAnnouncementText(trimmedOrUnknown(name),
                                      wasDisconnected ? "已掉线，正在尝试恢复登录" : "正在尝试恢复登录"));
}
void V3AccountVoiceAnnouncer::announceRecoveryFailed(std::string_view name) {
  speakAccount("", trimmedOrUnknown(name), "恢复失败，请重新登陆！");
}

bool V3AccountVoiceAnnouncer::shouldEnqueue(const std::string& text,
                                            const std::map<std::string, kit::Clock::TimePoint>& recent,
                                            kit::Clock::TimePoint now, double guardSeconds) {
  auto it = recent.find(text);
  if (it == recent.end()) return true;
  return guardSeconds <= kit::toSeconds(now - it->second);
}

void V3AccountVoiceAnnouncer::enqueueText(const std::string& text) {
  if (kit::text::isBlank(text)) return;
  // Monotonic: a wall clock set back would otherwise silence a sentence for the whole jump.
  auto now = clock_.monotonicNow();
  std::erase_if(recentTexts_, [now](const auto& entry) { return kit::toSeconds(now - entry.second) >= repeatGuardSeconds; });
  if (!shouldEnqueue(text, recentTexts_, now)) return;
  recentTexts_[text] = now;
  SpeechUtterance utterance;
  utterance.id = nextUtterance_++;
  utterance.text = text;
  utterance.voice = chineseVoice(speech_->voices());
  utterance.rateWordsPerMinute = speech_->defaultRate() * 29.0 / 35.0;
  speechAudit_->queued(utterance);
  auto audit = speechAudit_;
  speech_->speak(std::move(utterance), [audit](const SpeechUtterance& u, SpeechEvent e) { audit->event(u, e); });
}

std::optional<SpeechVoice> V3AccountVoiceAnnouncer::chineseVoice(const std::vector<SpeechVoice>& installed) {
  std::vector<const SpeechVoice*> chinese;
  for (const auto& voice : installed) {
    if (voice.language.starts_with("zh")) chinese.push_back(&voice);
  }
  for (std::string_view preferred : {"Tingting", "Ting-Ting", "Meijia", "Mei-Jia", "Sinji", "Sin-Ji"}) {
    for (const auto* voice : chinese) {
      if (normalizedVoiceName(voice->name) == normalizedVoiceName(preferred)) return *voice;
    }
  }
  for (const auto* voice : chinese) {
    if (voice->language == "zh-CN") return *voice;
  }
  if (!chinese.empty()) return *chinese.front();
  return std::nullopt;
}

std::vector<std::string> V3AssistanceVoiceTracker::due(const std::map<std::string, std::string>& current,
                                                       kit::Clock::TimePoint now) {
  std::erase_if(spoken_, [&current](const auto& entry) { return !current.contains(entry.first); });
  std::vector<std::string> result;
  for (const auto& [key, text] : current) {
    auto it = spoken_.find(key);
    if (it != spoken_.end() && kit::toSeconds(now - it->second) < repeatInterval_) continue;
    spoken_[key] = now;
    result.push_back(text);
  }
  return result;
}

}  // namespace orv::browser
