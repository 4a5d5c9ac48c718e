#include "assistant/VoiceNotification.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "kit/MainThread.h"
#include "kit/Text.h"

extern char** environ;

namespace orv::assistant {

// ---- Sentences ------------------------------------------------------------------------------------

namespace {

bool isWhiteSpaceCluster(std::string_view cluster) {
  const auto scalars = kit::text::decodeUtf8(cluster);
  return scalars && !scalars->empty() && kit::text::isTrimCharacter(scalars->front());
}

}  // namespace

std::string VoiceNotificationTextFormatter::spell(std::string_view label) {
  std::string spelled;
  for (const std::string_view cluster : kit::text::graphemeClusters(label)) {
    if (isWhiteSpaceCluster(cluster)) continue;
    if (!spelled.empty()) spelled += ' ';
    if (cluster.size() == 1 && cluster[0] >= '0' && cluster[0] <= '9') {
      spelled += digits[static_cast<std::size_t>(cluster[0] - '0')];
    } else {
      spelled += cluster;
    }
  }
  return spelled.empty() ? std::string("未知账号") : spelled;
}

std::string VoiceNotificationTextFormatter::text(VoiceNotificationKind kind, std::string_view accountLabel) {
  const std::string spelled = spell(accountLabel);
  switch (kind) {
    case VoiceNotificationKind::accountDisconnected:
      return "账号 " + spelled + " 已掉线";
    case VoiceNotificationKind::manualTakeover:
      break;
  }
  return "账号 " + spelled + " 黄灯，请人工协助";
}

// ---- Off-line sink --------------------------------------------------------------------------------

std::shared_ptr<OfflineVoiceNotificationEventPort> OfflineVoiceNotificationEventPort::create(
    asio::any_io_executor executor) {
  return std::shared_ptr<OfflineVoiceNotificationEventPort>(new OfflineVoiceNotificationEventPort(std::move(executor)));
}

asio::awaitable<void> OfflineVoiceNotificationEventPort::enqueue(VoiceNotificationEvent event) {
  return onStrand(accept(shared_from_this(), std::move(event)));
}

asio::awaitable<void> OfflineVoiceNotificationEventPort::clearManualTakeover(foundation::AccountInstanceID accountID) {
  return onStrand(clear(shared_from_this(), std::move(accountID)));
}

asio::awaitable<std::vector<VoiceNotificationEvent>> OfflineVoiceNotificationEventPort::snapshot() {
  return onStrand(copyEvents(shared_from_this()));
}

asio::awaitable<void> OfflineVoiceNotificationEventPort::accept(std::shared_ptr<OfflineVoiceNotificationEventPort> port,
                                                                VoiceNotificationEvent event) {
  if (event.kind == VoiceNotificationKind::manualTakeover &&
      !port->activeTakeovers_.insert(event.accountInstanceID).second) {
    co_return;
  }
  port->events_.push_back(std::move(event));
}

asio::awaitable<void> OfflineVoiceNotificationEventPort::clear(std::shared_ptr<OfflineVoiceNotificationEventPort> port,
                                                               foundation::AccountInstanceID accountID) {
  port->activeTakeovers_.erase(accountID);
  co_return;
}

asio::awaitable<std::vector<VoiceNotificationEvent>> OfflineVoiceNotificationEventPort::copyEvents(
    std::shared_ptr<OfflineVoiceNotificationEventPort> port) {
  co_return port->events_;
}

// ---- Online transitions ---------------------------------------------------------------------------

AccountVoiceOnlineTransition AccountVoiceOnlineTransitionTracker::transition(
    const foundation::AccountInstanceID& accountID, bool isOnline) {
  const bool wasOnline = onlineAccounts_.contains(accountID);
  if (wasOnline == isOnline) return AccountVoiceOnlineTransition::unchanged;
  if (wasOnline) {
    onlineAccounts_.erase(accountID);
    return AccountVoiceOnlineTransition::wentOffline;
  }
  onlineAccounts_.insert(accountID);
  return AccountVoiceOnlineTransition::cameOnline;
}

void AccountVoiceOnlineTransitionTracker::forget(const foundation::AccountInstanceID& accountID) {
  onlineAccounts_.erase(accountID);
}

asio::awaitable<void> SilentVoiceSpeechSynthesizer::speak(std::string) { co_return; }

// ---- System engine --------------------------------------------------------------------------------

namespace {

std::string normalizedVoiceName(std::string_view name) {
  std::string kept;
  for (const char c : name) {
    if (c != '-' && c != ' ') kept += c;
  }
  return kit::text::toLower(kept);
}

}  // namespace

SystemSpeechEngine::SystemSpeechEngine(std::shared_ptr<SystemSpeechBackend> backend) : backend_(std::move(backend)) {}

std::optional<SystemSpeechVoice> SystemSpeechEngine::chooseVoice(const std::vector<SystemSpeechVoice>& installed) {
  std::vector<const SystemSpeechVoice*> chinese;
  for (const auto& voice : installed) {
    if (voice.language.starts_with("zh")) chinese.push_back(&voice);
  }
  for (const std::string_view preferred : voicePriority) {
    const std::string wanted = normalizedVoiceName(preferred);
    for (const auto* voice : chinese) {
      if (normalizedVoiceName(voice->name) == wanted) return *voice;
    }
  }
  for (const auto* voice : chinese) {
    if (voice->language == "zh-CN") return *voice;
  }
  if (!chinese.empty()) return *chinese.front();
  return std::nullopt;
}

double SystemSpeechEngine::slowedRate(double defaultRate, double minimumRate, double maximumRate) {
  const double slowed =
      defaultRate * static_cast<double>(legacyWordsPerMinute) / static_cast<double>(defaultWordsPerMinute);
  if (slowed < minimumRate) return minimumRate;
  if (slowed > maximumRate) return maximumRate;
  return slowed;
}

void SystemSpeechEngine::speak(std::string_view text) {
  std::string trimmed = kit::text::trim(text);
  if (trimmed.empty()) return;
  if (!voice_) voice_ = chooseVoice(backend_->installedVoices());
  if (!rate_) rate_ = slowedRate(backend_->defaultRate(), backend_->minimumRate(), backend_->maximumRate());
  backend_->speak(std::move(trimmed), *voice_, *rate_);
}

namespace {
std::unique_ptr<SystemSpeechEngine>& sharedEngineSlot() {
  static std::unique_ptr<SystemSpeechEngine> engine;  // main thread only
  return engine;
}
}  // namespace

void SystemSpeechEngine::installShared(std::shared_ptr<SystemSpeechBackend> backend) {
  auto& slot = sharedEngineSlot();
  if (!slot) slot = std::make_unique<SystemSpeechEngine>(std::move(backend));
}

SystemSpeechEngine* SystemSpeechEngine::shared() { return sharedEngineSlot().get(); }

// ---- Automated runs -------------------------------------------------------------------------------

bool runningUnderTests(std::span<const std::string> environment, std::string_view programName,
                       std::span<const std::string> arguments) {
  constexpr std::string_view marker = "ORVANE28_TEST_RUN_ID";
  for (const auto& entry : environment) {
    if (entry.size() > marker.size() && entry.starts_with(marker) && entry[marker.size()] == '=') return true;
    if (entry == marker) return true;
  }
  if (programName.ends_with("Tests") || programName.ends_with(".xctest") || programName.ends_with("_tests")) {
    return true;
  }
  for (const auto& argument : arguments) {
    if (argument.find(".xctest") != std::string::npos) return true;
  }
  return false;
}

bool processRunningUnderTests() {
  static const bool value = [] {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
    std::vector<std::string> arguments;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < raw.size()) {
      const std::size_t end = raw.find('\0', start);
      arguments.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return runningUnderTests(environment, program_invocation_short_name, arguments);
  }();
  return value;
}

// ---- System synthesizer ---------------------------------------------------------------------------

SystemVoiceSpeechSynthesizer::SystemVoiceSpeechSynthesizer() : silenced_(processRunningUnderTests()) {}

namespace {
asio::awaitable<void> speakNothing() { co_return; }

asio::awaitable<void> speakOnMainThread(SystemSpeechEngine* engine, std::string text) {
  co_await kit::mainthread::run([engine, text = std::move(text)] {
    SystemSpeechEngine* target = engine ? engine : SystemSpeechEngine::shared();
    if (target) target->speak(text);
  });
}
}  // namespace

asio::awaitable<void> SystemVoiceSpeechSynthesizer::speak(std::string text) {
  if (silenced_) return speakNothing();
  return speakOnMainThread(engine_, std::move(text));
}

// ---- Speech port ----------------------------------------------------------------------------------

std::shared_ptr<VoiceNotificationSpeechPort> VoiceNotificationSpeechPort::create(
    asio::any_io_executor executor, std::shared_ptr<VoiceSpeechSynthesizing> synthesizer) {
  return std::shared_ptr<VoiceNotificationSpeechPort>(
      new VoiceNotificationSpeechPort(std::move(executor), std::move(synthesizer)));
}

std::shared_ptr<VoiceNotificationSpeechPort> VoiceNotificationSpeechPort::system(asio::any_io_executor executor) {
  return create(std::move(executor), std::make_shared<SystemVoiceSpeechSynthesizer>());
}

VoiceNotificationSpeechPort::~VoiceNotificationSpeechPort() {
  // A waiter for idleness finds the port gone and returns.
  idleChanged_->notifyAll();
}

asio::awaitable<void> VoiceNotificationSpeechPort::enqueue(VoiceNotificationEvent event) {
  return onStrand(accept(shared_from_this(), std::move(event)));
}

asio::awaitable<void> VoiceNotificationSpeechPort::clearManualTakeover(foundation::AccountInstanceID accountID) {
  return onStrand(removeTakeover(shared_from_this(), std::move(accountID)));
}

asio::awaitable<void> VoiceNotificationSpeechPort::forget(foundation::AccountInstanceID accountID) {
  return onStrand(removeTakeover(shared_from_this(), std::move(accountID)));
}

asio::awaitable<std::vector<std::string>> VoiceNotificationSpeechPort::spokenSnapshot() {
  return onStrand(copySpoken(shared_from_this()));
}

asio::awaitable<std::int64_t> VoiceNotificationSpeechPort::suppressedSnapshot() {
  return onStrand(copySuppressed(shared_from_this()));
}

asio::awaitable<void> VoiceNotificationSpeechPort::waitUntilIdle() { return onStrand(idle(weak_from_this())); }

asio::awaitable<void> VoiceNotificationSpeechPort::accept(std::shared_ptr<VoiceNotificationSpeechPort> port,
                                                          VoiceNotificationEvent event) {
  if (event.kind == VoiceNotificationKind::manualTakeover &&
      !port->activeTakeovers_.insert(event.accountInstanceID).second) {
    ++port->suppressedCount_;
    co_return;
  }
  port->queue_.push_back(std::move(event));
  port->drain();
}

asio::awaitable<void> VoiceNotificationSpeechPort::removeTakeover(std::shared_ptr<VoiceNotificationSpeechPort> port,
                                                                  foundation::AccountInstanceID accountID) {
  port->activeTakeovers_.erase(accountID);
  co_return;
}

asio::awaitable<std::vector<std::string>> VoiceNotificationSpeechPort::copySpoken(
    std::shared_ptr<VoiceNotificationSpeechPort> port) {
  co_return port->spokenTexts_;
}

asio::awaitable<std::int64_t> VoiceNotificationSpeechPort::copySuppressed(
    std::shared_ptr<VoiceNotificationSpeechPort> port) {
  co_return port->suppressedCount_;
}

void VoiceNotificationSpeechPort::drain() {
  if (draining_) return;  // the running drain takes the new event
  draining_ = true;
  drainTask_ = kit::Task::start(strand(), drainLoop(weak_from_this()), "assistant.voice.drain");
}

asio::awaitable<void> VoiceNotificationSpeechPort::drainLoop(Weak weak) {
  for (;;) {
    std::shared_ptr<VoiceSpeechSynthesizing> synthesizer;
    std::string sentence;
    {
      const auto port = weak.lock();
      if (!port) co_return;  // released: nothing more is spoken
      if (port->queue_.empty()) {
        port->draining_ = false;
        port->idleChanged_->notifyAll();
        co_return;
      }
      const VoiceNotificationEvent event = std::move(port->queue_.front());
      port->queue_.pop_front();
      sentence = VoiceNotificationTextFormatter::text(event.kind, event.redactedAccountLabel);
      port->spokenTexts_.push_back(sentence);
      synthesizer = port->synthesizer_;
    }
    co_await synthesizer->speak(std::move(sentence));
  }
}

asio::awaitable<void> VoiceNotificationSpeechPort::idle(Weak weak) {
  for (;;) {
    std::shared_ptr<kit::AsyncNotifier> notifier;
    std::uint64_t seen = 0;
    {
      const auto port = weak.lock();
      if (!port) co_return;
      notifier = port->idleChanged_;
      seen = notifier->generation();
      if (!port->draining_ && port->queue_.empty()) co_return;
    }
    co_await notifier->waitChange(seen);
  }
}

}  // namespace orv::assistant
