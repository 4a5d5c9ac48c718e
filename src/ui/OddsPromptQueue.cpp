#include "ui/OddsPromptQueue.h"

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <string>
#include <utility>

#include "browser/V3AccountVoiceAnnouncer.h"

namespace orv::ui {

using executor::V3OddsCheckOutcome;
using executor::V3OddsCheckPrompt;
using Decision = V3OddsCheckPrompt::Decision;

namespace {
double oddsPromptSecondsBetween(kit::Clock::TimePoint later, kit::Clock::TimePoint earlier) {
  return kit::toSeconds(later - earlier);
}
}  // namespace

OddsPromptQueue::OddsPromptQueue(asio::any_io_executor executor, kit::Clock& clock, OddsPromptPresenter& presenter,
                                 LogSink log, Speaker speak)
    : executor_(std::move(executor)),
      clock_(clock),
      presenter_(presenter),
      log_(std::move(log)),
      speak_(std::move(speak)) {}

OddsPromptQueue::~OddsPromptQueue() {
  lifeline_.end();
  // Nobody may be left waiting: whatever is still undecided gets its automatic answer.
  auto pending = undecided_;
  for (auto& [identity, entry] : pending) finish(entry, executor::automaticOutcome(entry->prompt));
}

void OddsPromptQueue::writeLogLine(std::string_view message) {
  std::string line = "[v3-prompt] ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void OddsPromptQueue::log(std::string_view message) const {
  if (log_) {
    log_(message);
  } else {
    writeLogLine(message);
  }
}

OddsPromptQueue::Identity OddsPromptQueue::identityOf(const V3OddsCheckPrompt& prompt) {
  return {prompt.accountID, prompt.period, prompt.isPre};
}

std::optional<V3OddsCheckPrompt> OddsPromptQueue::activePromptForValidation() const {
  if (!active_) return std::nullopt;
  return active_->prompt;
}

void OddsPromptQueue::request(V3OddsCheckPrompt prompt, Answer answer) {
  auto identity = identityOf(prompt);
  if (undecided_.contains(identity)) {
    // The same question is already open: it stays as it is, this caller goes on at once.
    answer(executor::automaticOutcome(prompt));
    return;
  }
  auto entry = std::make_shared<Entry>(Entry{std::move(prompt), identity, std::move(answer)});
  undecided_.emplace(identity, entry);
  queue_.push_back(entry);
  if (entry->prompt.expiresAt) {
    staleTasks_[identity] = kit::Task::start(executor_, expire(lifeline_.token(), clock_, identity, *entry->prompt.expiresAt),
                                              "prompt.expiry");
  }
  presentNextIfPossible();
}

asio::awaitable<V3OddsCheckOutcome> OddsPromptQueue::requestDecision(V3OddsCheckPrompt prompt) {
  // Not a coroutine: the queue's token and executor are taken now, so the returned awaitable may be
  // awaited after the queue has gone (it then gets the automatic answer).
  auto initiation = [self = this, token = lifeline_.token(), queueExecutor = executor_](auto handler,
                                                                                       V3OddsCheckPrompt p) {
    using Handler = decltype(handler);
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    struct Waiter {
      std::optional<Handler> handler;
      std::optional<decltype(work)> work;
    };
    auto waiter = std::make_shared<Waiter>();
    waiter->handler.emplace(std::move(handler));
    waiter->work.emplace(std::move(work));
    Answer answer = [waiter](V3OddsCheckOutcome outcome) {
      if (!waiter->handler) return;
      auto ex = waiter->work->get_executor();
      asio::post(ex, [h = std::move(*waiter->handler), outcome = std::move(outcome)]() mutable {
        std::move(h)(std::move(outcome));
      });
      waiter->handler.reset();
      waiter->work.reset();
    };
    asio::post(queueExecutor, [self, token, p = std::move(p), answer]() mutable {
      if (!token.alive()) {
        answer(executor::automaticOutcome(p));
        return;
      }
      self->request(std::move(p), std::move(answer));
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(V3OddsCheckOutcome)>(
      std::move(initiation), asio::use_awaitable, std::move(prompt));
}

void OddsPromptQueue::finish(const EntryPtr& entry, V3OddsCheckOutcome outcome) {
  if (entry->finished) return;
  entry->finished = true;
  undecided_.erase(entry->identity);
  if (auto it = staleTasks_.find(entry->identity); it != staleTasks_.end()) {
    it->second.cancel();
    staleTasks_.erase(it);
  }
  auto answer = std::move(entry->answer);
  if (answer) answer(std::move(outcome));
}

asio::awaitable<void> OddsPromptQueue::expire(kit::Lifeline::Token token, kit::Clock& clock, Identity identity,
                                              kit::Instant expiresAt) {
  // Sleeps on the monotonic clock, and again for as long as the wall clock (which the user may have
  // set back meanwhile) has not reached the expiry.
  for (double left = expiresAt.secondsSince(clock.now()); left > 0; left = expiresAt.secondsSince(clock.now())) {
    co_await clock.sleepFor(kit::durationFromSeconds(left));
    if (!token.alive()) co_return;
  }
  if (!token.alive()) co_return;
  // A past expiry is handled on the next turn, never inside request().
  co_await asio::post(asio::use_awaitable);
  if (!token.alive()) co_return;
  autoHandleStale(identity);
}

void OddsPromptQueue::autoHandleStale(const Identity& identity) {
  auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const EntryPtr& e) { return e->identity == identity; });
  if (queued != queue_.end()) {
    auto entry = *queued;
    queue_.erase(queued);
    finish(entry, executor::automaticOutcome(entry->prompt));
    return;
  }
  if (active_ && active_->identity == identity && !resolving_) {
    auto entry = std::move(active_);
    active_.reset();
    finish(entry, executor::automaticOutcome(entry->prompt));
    if (presenter_.sheetAttached()) presenter_.closeSheet();
    finishPrompt();
  }
}

void OddsPromptQueue::cancelPrompts(const std::set<kit::Uuid>& accountIDs) {
  std::vector<Identity> matching;
  for (const auto& [identity, entry] : undecided_) {
    if (accountIDs.contains(std::get<0>(identity))) matching.push_back(identity);
  }
  // Queued ones first, so that closing the shown sheet does not put up another of the same accounts.
  if (active_) {
    if (auto it = std::find(matching.begin(), matching.end(), active_->identity); it != matching.end()) {
      std::rotate(it, it + 1, matching.end());
    }
  }
  for (const auto& identity : matching) autoHandleStale(identity);
}

void OddsPromptQueue::presentNextIfPossible() {
  if (!lifeline_.alive()) return;
  recoverOrphanedPromptIfNeeded();
  if (promptIsVisible_ || queue_.empty()) return;
  presenter_.reviveProviderWindow();
  if (presenter_.hostState() != OddsPromptPresenter::HostState::ready) {
    announceWaiting();
    retryPresentation();
    return;
  }
  retry_.cancel();
  retry_ = kit::Task();
  auto entry = queue_.front();
  queue_.erase(queue_.begin());
  promptIsVisible_ = true;
  active_ = entry;
  presentedAt_ = clock_.monotonicNow();
  log("present " + entry->prompt.accountName + " " + entry->prompt.period + " " + (entry->prompt.isPre ? "pre" : "post"));
  const auto shownAt = clock_.monotonicNow();
  trackPromptWindow();
  presenter_.show(entry->prompt, [this, token = lifeline_.token(), weakEntry = std::weak_ptr<Entry>(entry), shownAt](
                                     int code, std::vector<std::string> keys) {
    auto entry = weakEntry.lock();
    if (!token.alive() || !entry) return;
    respond(entry, shownAt, code, std::move(keys));
  });
}

void OddsPromptQueue::respond(const EntryPtr& entry, kit::Clock::TimePoint shownAt, int code,
                              std::vector<std::string> keys) {
  // Answered automatically meanwhile (expiry, cancellation): the sheet's end means nothing.
  if (entry->finished) return;
  watchdog_.cancel();
  watchdog_ = kit::Task();
  const std::vector<Decision> decisions{Decision::continuePlan,
                                        entry->prompt.isPre ? Decision::submitThenDisable : Decision::disableAccount};
  const int index = code - 1000;
  // The click guard runs on the monotonic clock: a wall clock set meanwhile neither opens nor shuts it.
  if (index >= 0 && index < static_cast<int>(decisions.size()) &&
      oddsPromptSecondsBetween(clock_.monotonicNow(), shownAt) > clickGuardSeconds) {
    resolving_ = true;
    const Decision decision = decisions[static_cast<std::size_t>(index)];
    std::sort(keys.begin(), keys.end());
    log("decided " + entry->prompt.accountName + " " + entry->prompt.period + ": " +
        std::string(executor::rawValue(decision)) + " selected=" + std::to_string(keys.size()));
    if (active_ == entry) active_.reset();
    finish(entry, {decision, std::move(keys), false});
    resolving_ = false;
    finishPrompt();
    return;
  }
  log("sheet dismissed without decision (response " + std::to_string(code) + ") → requeue " +
      entry->prompt.accountName);
  promptIsVisible_ = false;
  if (active_ == entry) active_.reset();
  queue_.insert(queue_.begin(), entry);
  retryPresentation();
}

void OddsPromptQueue::finishPrompt() {
  watchdog_.cancel();
  watchdog_ = kit::Task();
  promptIsVisible_ = false;
  active_.reset();
  presentNextIfPossible();
}

void OddsPromptQueue::trackPromptWindow() {
  watchdog_.cancel();
  watchdog_ = kit::Task::start(executor_, watch(lifeline_.token(), clock_), "prompt.watchdog");
}

asio::awaitable<void> OddsPromptQueue::watch(kit::Lifeline::Token token, kit::Clock& clock) {
  for (;;) {
    co_await clock.sleepFor(kit::durationFromSeconds(watchdogSeconds));
    if (!token.alive() || !promptIsVisible_) co_return;
    if (recoverOrphanedPromptIfNeeded()) {
      presentNextIfPossible();
      co_return;
    }
  }
}

bool OddsPromptQueue::recoverOrphanedPromptIfNeeded() {
  if (resolving_ || !promptIsVisible_ || presenter_.sheetAttached()) return false;
  // Not watchdog_.cancel() here: the watchdog itself may be the caller, and it stops on its own.
  promptIsVisible_ = false;
  if (active_) {
    queue_.insert(queue_.begin(), active_);
    active_.reset();
  }
  return true;
}

void OddsPromptQueue::retryPresentation() {
  if (retry_.valid() && retry_.isRunning()) return;
  const auto now = clock_.monotonicNow();
  if (!queue_.empty() && (!presentedAt_ || oddsPromptSecondsBetween(now, *presentedAt_) > waitingLogSeconds)) {
    log("waiting for host window (" + std::to_string(queue_.size()) + " queued) " + presenter_.hostDiagnostics());
    presentedAt_ = now;
  }
  retry_ = kit::Task::start(executor_, retryAfterDelay(lifeline_.token(), clock_), "prompt.retry");
}

asio::awaitable<void> OddsPromptQueue::retryAfterDelay(kit::Lifeline::Token token, kit::Clock& clock) {
  if (!token.alive()) co_return;
  co_await clock.sleepFor(kit::durationFromSeconds(retryDelaySeconds));
  if (!token.alive()) co_return;
  // Detach this task's handle before presenting, so that a new retry can be scheduled from inside.
  auto self = std::move(retry_);
  (void)self;
  presentNextIfPossible();
}

void OddsPromptQueue::announceWaiting() {
  const auto now = clock_.monotonicNow();
  std::erase_if(waitingAnnounced_, [&](const auto& item) { return !undecided_.contains(item.first); });
  for (const auto& entry : queue_) {
    auto it = waitingAnnounced_.find(entry->identity);
    if (it != waitingAnnounced_.end() && oddsPromptSecondsBetween(now, it->second) < voiceReminderSeconds) continue;
    waitingAnnounced_[entry->identity] = now;
    if (speak_) {
      speak_(browser::V3AccountVoiceAnnouncer::accountAnnouncementText(entry->prompt.accountName, "赔率核对待处理"));
    }
  }
}

}  // namespace orv::ui
