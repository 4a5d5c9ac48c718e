#pragma once
// The queue behind the odds check prompts: one question at a time, exactly one answer per request.
// It decides by itself on duplicates, expiry and cancellation, keeps retrying while no window can
// carry the sheet, reminds the user by voice, and puts a sheet that vanished without an answer back in
// front. It runs on one executor (the main thread's in the program) and knows no widget: a presenter
// shows the sheet. Time comes from a kit::Clock.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include "executor/V3OddsCheckPrompt.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"

namespace orv::ui {

// Shows one prompt's sheet over a host window.
class OddsPromptPresenter {
 public:
  enum class HostState { none, busy, ready };  // busy: the host already carries a sheet
  using Ended = std::function<void(int code, std::vector<std::string> selectedItemKeys)>;

  virtual ~OddsPromptPresenter() = default;
  // Brings the provider's window back on screen where it was hidden or minimized.
  virtual void reviveProviderWindow() = 0;
  virtual HostState hostState() = 0;
  // Shows the sheet on the host; `ended` receives the code (1000 + button index) and the ticked item
  // keys, sorted, when the sheet ends however it ends.
  virtual void show(const executor::V3OddsCheckPrompt& prompt, Ended ended) = 0;
  // Whether the sheet of the shown prompt is still attached to its window.
  virtual bool sheetAttached() = 0;
  // Ends the shown sheet with code 0.
  virtual void closeSheet() = 0;
  virtual std::string hostDiagnostics() = 0;
};

class OddsPromptQueue {
 public:
  using Answer = std::function<void(executor::V3OddsCheckOutcome)>;
  using LogSink = std::function<void(std::string_view message)>;
  using Speaker = std::function<void(const std::string& text)>;

  static constexpr double retryDelaySeconds = 0.3;
  static constexpr double clickGuardSeconds = 0.3;
  static constexpr double waitingLogSeconds = 5.0;
  static constexpr double voiceReminderSeconds = 30.0;
  static constexpr double watchdogSeconds = 1.0;

  // `log` receives messages without their prefix (the default writes "[v3-prompt] " lines to
  // standard error); `speak` receives the voice reminder texts.
  OddsPromptQueue(asio::any_io_executor executor, kit::Clock& clock, OddsPromptPresenter& presenter,
                  LogSink log = {}, Speaker speak = {});
  // Answers every undecided prompt automatically.
  ~OddsPromptQueue();
  OddsPromptQueue(const OddsPromptQueue&) = delete;
  OddsPromptQueue& operator=(const OddsPromptQueue&) = delete;

  // On the queue's executor: queues the prompt; `answer` runs exactly once, on this executor.
  void request(executor::V3OddsCheckPrompt prompt, Answer answer);
  // From any executor: waits for the one answer and resumes on the caller's own executor. Cancelling
  // the caller does not end the wait.
  asio::awaitable<executor::V3OddsCheckOutcome> requestDecision(executor::V3OddsCheckPrompt prompt);
  // On the queue's executor: answers every undecided prompt of these accounts automatically.
  void cancelPrompts(const std::set<kit::Uuid>& accountIDs);
  // On the queue's executor: tries to show the next prompt (after a host window has appeared).
  void presentNextIfPossible();

  const asio::any_io_executor& executor() const { return executor_; }
  std::size_t queuedCountForValidation() const { return queue_.size(); }
  bool promptIsVisibleForValidation() const { return promptIsVisible_; }
  std::optional<executor::V3OddsCheckPrompt> activePromptForValidation() const;

  static void writeLogLine(std::string_view message);

 private:
  using Identity = std::tuple<kit::Uuid, std::string, bool>;
  struct Entry {
    executor::V3OddsCheckPrompt prompt;
    Identity identity;
    Answer answer;
    bool finished = false;
  };
  using EntryPtr = std::shared_ptr<Entry>;

  static Identity identityOf(const executor::V3OddsCheckPrompt& prompt);
  void finish(const EntryPtr& entry, executor::V3OddsCheckOutcome outcome);
  void autoHandleStale(const Identity& identity);
  void respond(const EntryPtr& entry, kit::Clock::TimePoint shownAt, int code, std::vector<std::string> keys);
  void finishPrompt();
  bool recoverOrphanedPromptIfNeeded();
  void retryPresentation();
  void announceWaiting();
  void trackPromptWindow();
  void log(std::string_view message) const;

  // The bodies of the queue's tasks. They may first run after the queue is gone, so they get the token
  // and the clock as arguments and reach the queue only after checking the token.
  asio::awaitable<void> expire(kit::Lifeline::Token token, kit::Clock& clock, Identity identity, kit::Instant expiresAt);
  asio::awaitable<void> retryAfterDelay(kit::Lifeline::Token token, kit::Clock& clock);
  asio::awaitable<void> watch(kit::Lifeline::Token token, kit::Clock& clock);

  asio::any_io_executor executor_;
  kit::Clock& clock_;
  OddsPromptPresenter& presenter_;
  LogSink log_;
  Speaker speak_;

  std::vector<EntryPtr> queue_;
  std::map<Identity, EntryPtr> undecided_;  // queued or shown: a request with one of these is a duplicate
  EntryPtr active_;
  bool promptIsVisible_ = false;
  bool resolving_ = false;
  std::optional<kit::Clock::TimePoint> presentedAt_;
  std::map<Identity, kit::Clock::TimePoint> waitingAnnounced_;

  kit::Task watchdog_;
  kit::Task retry_;
  std::map<Identity, kit::Task> staleTasks_;
  kit::Lifeline lifeline_;  // last: ends first
};

}  // namespace orv::ui
