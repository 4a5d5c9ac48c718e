#pragma once

// Voice notifications of the assistant core: an account dropped off line, or it needs a person to take
// over (its light turned yellow). The event, its Chinese sentence, the sinks that take events (an
// off-line one that records them, and the speech port that sounds them one after another through a
// synthesizer), the tracker of online transitions, and the system synthesizer: one speech engine on the
// main thread over the platform's speech backend, silent in automated runs.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "foundation/RawValueEnum.h"
#include "kit/Actor.h"
#include "kit/AsyncNotifier.h"
#include "kit/Task.h"

namespace orv::assistant {

using foundation::fromJson;
using foundation::toJson;

enum class VoiceNotificationKind { accountDisconnected, manualTakeover };

struct VoiceNotificationEvent {
  VoiceNotificationKind kind;
  foundation::AccountInstanceID accountInstanceID;  // decides de-duplication, never spoken
  std::string redactedAccountLabel;                 // the only account text ever spoken
  friend bool operator==(const VoiceNotificationEvent&, const VoiceNotificationEvent&) = default;
};

struct VoiceNotificationTextFormatter {
  static constexpr std::array<std::string_view, 10> digits{"零", "一", "二", "三", "四",
                                                           "五", "六", "七", "八", "九"};
  // The label character by character (user-perceived characters): white space dropped, the ASCII
  // digits read as Chinese numerals, the rest kept, joined by one space; "未知账号" when nothing is left.
  static std::string spell(std::string_view label);
  // "账号 <spelled> 已掉线" or "账号 <spelled> 黄灯，请人工协助".
  static std::string text(VoiceNotificationKind kind, std::string_view accountLabel);
};

// Takes voice notification events from any task.
class VoiceNotificationEventSink {
 public:
  virtual ~VoiceNotificationEventSink() = default;
  virtual asio::awaitable<void> enqueue(VoiceNotificationEvent event) = 0;
};

// A sink that records the accepted events and sounds nothing. A takeover event is accepted once per
// account until its takeover is cleared; disconnections always.
class OfflineVoiceNotificationEventPort final : public kit::Actor,
                                                public VoiceNotificationEventSink,
                                                public std::enable_shared_from_this<OfflineVoiceNotificationEventPort> {
 public:
  static std::shared_ptr<OfflineVoiceNotificationEventPort> create(asio::any_io_executor executor);

  asio::awaitable<void> enqueue(VoiceNotificationEvent event) override;
  asio::awaitable<void> clearManualTakeover(foundation::AccountInstanceID accountID);
  asio::awaitable<std::vector<VoiceNotificationEvent>> snapshot();

 private:
  explicit OfflineVoiceNotificationEventPort(asio::any_io_executor executor) : Actor(std::move(executor)) {}
  static asio::awaitable<void> accept(std::shared_ptr<OfflineVoiceNotificationEventPort> port,
                                      VoiceNotificationEvent event);
  static asio::awaitable<void> clear(std::shared_ptr<OfflineVoiceNotificationEventPort> port,
                                     foundation::AccountInstanceID accountID);
  static asio::awaitable<std::vector<VoiceNotificationEvent>> copyEvents(
      std::shared_ptr<OfflineVoiceNotificationEventPort> port);

  std::vector<VoiceNotificationEvent> events_;
  std::set<foundation::AccountInstanceID> activeTakeovers_;
};

enum class AccountVoiceOnlineTransition { cameOnline, wentOffline, unchanged };

// Online/offline observations to transitions; an account never seen counts as offline. Its owner
// serialises access.
class AccountVoiceOnlineTransitionTracker {
 public:
  AccountVoiceOnlineTransition transition(const foundation::AccountInstanceID& accountID, bool isOnline);
  void forget(const foundation::AccountInstanceID& accountID);
  friend bool operator==(const AccountVoiceOnlineTransitionTracker&,
                         const AccountVoiceOnlineTransitionTracker&) = default;

 private:
  std::set<foundation::AccountInstanceID> onlineAccounts_;
};

// Speaks a sentence; returns once the synthesizer has taken it, not when the sound has ended.
class VoiceSpeechSynthesizing {
 public:
  virtual ~VoiceSpeechSynthesizing() = default;
  virtual asio::awaitable<void> speak(std::string text) = 0;
};

class SilentVoiceSpeechSynthesizer final : public VoiceSpeechSynthesizing {
 public:
  asio::awaitable<void> speak(std::string text) override;
};

// ---- The system voice -----------------------------------------------------------------------------

struct SystemSpeechVoice {
  std::string name;
  std::string language;  // "zh-CN"
  friend bool operator==(const SystemSpeechVoice&, const SystemSpeechVoice&) = default;
};

// The platform's speech synthesis, used on the main thread only. `speak` queues the text behind what
// is queued and returns at once; rates are in words per minute.
class SystemSpeechBackend {
 public:
  virtual ~SystemSpeechBackend() = default;
  virtual std::vector<SystemSpeechVoice> installedVoices() = 0;
  virtual void speak(std::string text, std::optional<SystemSpeechVoice> voice, double wordsPerMinute) = 0;
  virtual double defaultRate() const = 0;
  virtual double minimumRate() const = 0;
  virtual double maximumRate() const = 0;
};

// One engine per backend, main thread only: a Chinese voice chosen on first use and kept (also when
// none was found: the backend's default voice speaks), and a slowed-down rate computed on first use.
class SystemSpeechEngine {
 public:
  static constexpr std::array<std::string_view, 6> voicePriority{"Tingting", "Ting-Ting", "Meijia",
                                                                 "Mei-Jia",  "Sinji",     "Sin-Ji"};
  static constexpr float legacyWordsPerMinute = 145;
  static constexpr float defaultWordsPerMinute = 175;

  explicit SystemSpeechEngine(std::shared_ptr<SystemSpeechBackend> backend);

  // The text trimmed; a blank text speaks nothing. Never stops or interrupts what is queued.
  void speak(std::string_view text);

  // Among the voices whose language begins "zh": the first priority name that matches (ignoring "-",
  // spaces and letter case), else the first "zh-CN", else the first; none without a Chinese voice.
  static std::optional<SystemSpeechVoice> chooseVoice(const std::vector<SystemSpeechVoice>& installed);
  // The default rate × 145 ÷ 175, kept within the backend's minimum and maximum.
  static double slowedRate(double defaultRate, double minimumRate, double maximumRate);

  // The program's engine, made over the backend of its one voice by whoever owns that backend (main
  // thread). Until then there is none and the system synthesizer speaks nothing.
  static void installShared(std::shared_ptr<SystemSpeechBackend> backend);
  static SystemSpeechEngine* shared();

 private:
  std::shared_ptr<SystemSpeechBackend> backend_;
  std::optional<std::optional<SystemSpeechVoice>> voice_;  // chosen on first use
  std::optional<double> rate_;                             // computed on first use
};

// Whether the process is an automated run, in which speech stays silent: "ORVANE28_TEST_RUN_ID" in the
// environment (any value), a program name ending "Tests", ".xctest" or "_tests" (this project's test
// programs), or an argument holding ".xctest". `environment` holds "NAME=value" entries.
bool runningUnderTests(std::span<const std::string> environment, std::string_view programName,
                       std::span<const std::string> arguments);
// The same for this process, computed once.
bool processRunningUnderTests();

// Speaks through the shared engine on the main thread, or, when silenced, not at all.
class SystemVoiceSpeechSynthesizer final : public VoiceSpeechSynthesizing {
 public:
  SystemVoiceSpeechSynthesizer();  // silenced when processRunningUnderTests()
  // A given engine (main thread only) and silence, for tests.
  SystemVoiceSpeechSynthesizer(SystemSpeechEngine* engine, bool silenced) : engine_(engine), silenced_(silenced) {}

  asio::awaitable<void> speak(std::string text) override;

 private:
  SystemSpeechEngine* engine_ = nullptr;  // none: the shared engine at the time of speaking
  bool silenced_ = false;
};

// Sounds events one after another in arrival order. A takeover is announced once per account until it
// is cleared or the account forgotten (repeats are counted); disconnections always. One drain task at a
// time hands the sentences to the synthesizer; it holds the port only weakly, so releasing the port
// ends it.
class VoiceNotificationSpeechPort final : public kit::Actor,
                                          public VoiceNotificationEventSink,
                                          public std::enable_shared_from_this<VoiceNotificationSpeechPort> {
 public:
  static std::shared_ptr<VoiceNotificationSpeechPort> create(asio::any_io_executor executor,
                                                             std::shared_ptr<VoiceSpeechSynthesizing> synthesizer);
  static std::shared_ptr<VoiceNotificationSpeechPort> system(asio::any_io_executor executor);
  ~VoiceNotificationSpeechPort() override;

  asio::awaitable<void> enqueue(VoiceNotificationEvent event) override;
  asio::awaitable<void> clearManualTakeover(foundation::AccountInstanceID accountID);
  asio::awaitable<void> forget(foundation::AccountInstanceID accountID);
  asio::awaitable<std::vector<std::string>> spokenSnapshot();
  asio::awaitable<std::int64_t> suppressedSnapshot();
  // Returns once the queue is empty and no drain runs (at once when idle).
  asio::awaitable<void> waitUntilIdle();

 private:
  using Weak = std::weak_ptr<VoiceNotificationSpeechPort>;
  VoiceNotificationSpeechPort(asio::any_io_executor executor, std::shared_ptr<VoiceSpeechSynthesizing> synthesizer)
      : Actor(std::move(executor)), synthesizer_(std::move(synthesizer)) {}

  static asio::awaitable<void> accept(std::shared_ptr<VoiceNotificationSpeechPort> port, VoiceNotificationEvent event);
  static asio::awaitable<void> removeTakeover(std::shared_ptr<VoiceNotificationSpeechPort> port,
                                              foundation::AccountInstanceID accountID);
  static asio::awaitable<std::vector<std::string>> copySpoken(std::shared_ptr<VoiceNotificationSpeechPort> port);
  static asio::awaitable<std::int64_t> copySuppressed(std::shared_ptr<VoiceNotificationSpeechPort> port);
  static asio::awaitable<void> idle(Weak weak);
  static asio::awaitable<void> drainLoop(Weak weak);
  void drain();  // on the strand

  std::shared_ptr<VoiceSpeechSynthesizing> synthesizer_;
  std::set<foundation::AccountInstanceID> activeTakeovers_;
  std::deque<VoiceNotificationEvent> queue_;
  bool draining_ = false;
  std::vector<std::string> spokenTexts_;
  std::int64_t suppressedCount_ = 0;
  std::shared_ptr<kit::AsyncNotifier> idleChanged_ = std::make_shared<kit::AsyncNotifier>();
  kit::Task drainTask_;
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::VoiceNotificationKind> {
  using E = assistant::VoiceNotificationKind;
  static constexpr RawValueTable<E, 2> table{
      {{{E::accountDisconnected, "accountDisconnected"}, {E::manualTakeover, "manualTakeover"}}},
      "VoiceNotificationKind"};
};
template <>
struct RawValues<assistant::AccountVoiceOnlineTransition> {
  using E = assistant::AccountVoiceOnlineTransition;
  static constexpr RawValueTable<E, 3> table{
      {{{E::cameOnline, "cameOnline"}, {E::wentOffline, "wentOffline"}, {E::unchanged, "unchanged"}}},
      "AccountVoiceOnlineTransition"};
};
}  // namespace orv::foundation
