#pragma once

// The machine's one voice: short Chinese sentences about betting accounts, through a speech port
// (espeak-ng in the program, a recorder in tests). The same sentence is not spoken twice within 8
// seconds, measured on the monotonic clock. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Clock.h"

namespace orv::browser {

struct SpeechVoice {
  std::string name;
  std::string language;  // BCP 47, "zh-CN"
  friend bool operator==(const SpeechVoice&, const SpeechVoice&) = default;
};

struct SpeechUtterance {
  std::uint64_t id = 0;  // the same for one utterance across its events
  std::string text;
  std::optional<SpeechVoice> voice;  // none: the engine's default voice
  double rateWordsPerMinute = 0;
};

enum class SpeechEvent { started, finished, cancelled, paused, continued };
std::string_view toString(SpeechEvent event);

// The speech engine. speak() queues behind what is queued and returns at once; the engine reports
// each utterance's events through the sink it was given (on the main thread).
class SpeechPort {
 public:
  using EventSink = std::function<void(const SpeechUtterance&, SpeechEvent)>;
  virtual ~SpeechPort() = default;
  virtual std::vector<SpeechVoice> voices() = 0;
  virtual void speak(SpeechUtterance utterance, EventSink sink) = 0;
  // The engine's normal rate in words per minute.
  virtual double defaultRate() const = 0;
};

// espeak-ng with the Mandarin voice "cmn-latn-pinyin" offered as "zh-CN"; speech is synthesised on a
// worker thread, played on the default audio output when there is one.
std::unique_ptr<SpeechPort> makeEspeakSpeechPort();

// Writes "[v3-speech] channel=… id=… event=… chars=… language=…" to the diagnostic log per event.
class V3SpeechLifecycleObserver {
 public:
  explicit V3SpeechLifecycleObserver(std::string channel) : channel_(std::move(channel)) {}
  void queued(const SpeechUtterance& utterance) const { record("queued", utterance); }
  void event(const SpeechUtterance& utterance, SpeechEvent event) const { record(toString(event), utterance); }
  static std::string recordText(std::string_view channel, std::string_view event, const SpeechUtterance& utterance);

 private:
  void record(std::string_view event, const SpeechUtterance& utterance) const;
  std::string channel_;
};

class V3AccountVoiceAnnouncer {
 public:
  static constexpr double repeatGuardSeconds = 8.0;

  V3AccountVoiceAnnouncer(std::unique_ptr<SpeechPort> speech, kit::Clock& clock);

  void announceManualAssistance();
  void announceVerificationNeeded(std::string_view accountName);
  void announceRecovered(std::string_view accountName);
  void announceAssistance(std::string_view accountName);
  void announceDisconnected(std::string_view accountName);
  void announceRecoveryStarted(std::string_view accountName, bool wasDisconnected);
  void announceRecoveryFailed(std::string_view accountName);

  // "账号 " + the name spelled out (blanks dropped, ASCII digits read in Chinese, one space between
  // characters; a blank name is "未知账号") + " " + suffix.
  static std::string accountAnnouncementText(std::string_view accountName, std::string_view suffix);
  void enqueueText(const std::string& text);
  static bool shouldEnqueue(const std::string& text, const std::map<std::string, kit::Clock::TimePoint>& recent,
                            kit::Clock::TimePoint now, double guardSeconds = repeatGuardSeconds);
  // The installed Chinese voice by preferred name, else the first "zh-CN", else the first "zh…".
  static std::optional<SpeechVoice> chineseVoice(const std::vector<SpeechVoice>& installed);

 private:
  void speakAccount(std::string_view prefix, std::string_view name, std::string_view suffix);

  std::shared_ptr<const V3SpeechLifecycleObserver> speechAudit_ =
      std::make_shared<V3SpeechLifecycleObserver>("shared-account-and-assistance");
  std::unique_ptr<SpeechPort> speech_;
  kit::Clock& clock_;
  std::map<std::string, kit::Clock::TimePoint> recentTexts_;
  std::uint64_t nextUtterance_ = 1;
};

// When a standing request for manual assistance is spoken again: at once, then every interval.
class V3AssistanceVoiceTracker {
 public:
  explicit V3AssistanceVoiceTracker(double repeatInterval = 60) : repeatInterval_(repeatInterval) {}
  std::vector<std::string> due(const std::map<std::string, std::string>& current, kit::Clock::TimePoint now);
  void reset() { spoken_.clear(); }
  double repeatInterval() const { return repeatInterval_; }

 private:
  std::map<std::string, kit::Clock::TimePoint> spoken_;
  double repeatInterval_;
};

}  // namespace orv::browser
