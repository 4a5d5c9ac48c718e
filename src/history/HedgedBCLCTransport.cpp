#include "history/HedgedBCLCTransport.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "history/Orvane2BCLCParsing.h"
#include "kit/CallOn.h"

namespace orv::history {

struct HedgedBCLCTransport::Shared {
  std::vector<std::shared_ptr<BCLCTransport>> nodes;
  double hedgeDelay = 0;
  Observer observer;
  RejectionObserver rejectionObserver;
  kit::Clock* clock = nullptr;
};

namespace {

using Strand = asio::strand<asio::any_io_executor>;

// What the attempts of one race report to; touched only on the race's strand.
struct HedgeRunTracker {
  HedgeRunTracker(const Strand& strand, std::size_t nodeCount)
      : wake(strand), signals(new asio::cancellation_signal[nodeCount]), remaining(nodeCount) {}

  asio::steady_timer wake;  // cancelled when the last attempt has ended
  std::unique_ptr<asio::cancellation_signal[]> signals;
  std::size_t remaining;
  std::optional<std::pair<int, std::string>> winner;

  bool backupStarted = false;
  std::set<int> failedIndexes;
  std::map<int, BCLCResponseValidationError> validationFailures;

  void markStarted(int index) {
    if (index > 0) backupStarted = true;
  }
  void markFailed(int index, std::exception_ptr error) {
    failedIndexes.insert(index);
    try {
      std::rethrow_exception(error);
    } catch (const BCLCResponseValidationError& validation) {
      validationFailures.insert_or_assign(index, validation);
    } catch (...) {
    }
  }
  // The error to throw when every failed node failed validation: invalidNumbers first, else the
  // failure of the lowest index.
  std::optional<BCLCResponseValidationError> allValidationFailure() const {
    if (failedIndexes.empty() || failedIndexes.size() != validationFailures.size()) return std::nullopt;
    for (const auto& [index, failure] : validationFailures) {
      if (failure.failureCase() == BCLCResponseValidationError::Case::invalidNumbers) return failure;
    }
    return validationFailures.begin()->second;
  }
};

struct RaceOutcome {
  std::optional<std::pair<int, std::string>> winner;
  bool callerCancelled = false;
  bool backupStarted = false;
  int failedCount = 0;
  std::optional<BCLCResponseValidationError> validationFailure;
};

asio::awaitable<std::optional<std::string>> runHedgeAttempt(std::shared_ptr<HedgeRunTracker> tracker,
                                                            std::shared_ptr<const HedgedBCLCTransport::Shared> shared,
                                                            int index, HedgedBCLCTransport::Attempt attempt) {
  if (index > 0) {
    const auto nanoseconds = static_cast<std::int64_t>(index * shared->hedgeDelay * 1e9);
    std::exception_ptr slept;
    try {
      co_await shared->clock->sleepFor(std::chrono::nanoseconds(nanoseconds));
    } catch (...) {
      slept = std::current_exception();
    }
    if (slept) co_return std::nullopt;
  }
  if (isCancelled(co_await asio::this_coro::cancellation_state)) co_return std::nullopt;
  tracker->markStarted(index);
  std::exception_ptr failure;
  try {
    co_return co_await attempt(shared->nodes[static_cast<std::size_t>(index)], index);
  } catch (...) {
    failure = std::current_exception();
  }
  if (isCancelled(co_await asio::this_coro::cancellation_state)) co_return std::nullopt;
  tracker->markFailed(index, failure);
  co_return std::nullopt;
}

asio::awaitable<RaceOutcome> runHedgeRace(std::shared_ptr<const HedgedBCLCTransport::Shared> shared, Strand strand,
                                          HedgedBCLCTransport::Attempt attempt) {
  co_await asio::this_coro::throw_if_cancelled(false);
  const std::size_t count = shared->nodes.size();
  auto tracker = std::make_shared<HedgeRunTracker>(strand, count);
  for (std::size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    auto onEnded = [tracker, index, count](std::exception_ptr, std::optional<std::string> answer) {
      if (answer && !tracker->winner) {
        tracker->winner.emplace(index, std::move(*answer));
        for (std::size_t j = 0; j < count; ++j) {
          if (j != static_cast<std::size_t>(index)) tracker->signals[j].emit(asio::cancellation_type::terminal);
        }
      }
      if (--tracker->remaining == 0) tracker->wake.cancel();
    };
    asio::co_spawn(strand, runHedgeAttempt(tracker, shared, index, attempt),
                   asio::bind_cancellation_slot(tracker->signals[i].slot(), asio::bind_executor(strand, onEnded)));
  }

  RaceOutcome outcome;
  while (tracker->remaining > 0) {
    tracker->wake.expires_at(asio::steady_timer::time_point::max());
    co_await tracker->wake.async_wait(asio::as_tuple(asio::use_awaitable));
    if (tracker->remaining > 0 && !outcome.callerCancelled && isCancelled(co_await asio::this_coro::cancellation_state)) {
      outcome.callerCancelled = true;
      for (std::size_t j = 0; j < count; ++j) tracker->signals[j].emit(asio::cancellation_type::terminal);
      co_await asio::this_coro::reset_cancellation_state();
      co_await asio::this_coro::throw_if_cancelled(false);
    }
  }
  outcome.winner = std::move(tracker->winner);
  outcome.backupStarted = tracker->backupStarted;
  outcome.failedCount = static_cast<int>(tracker->failedIndexes.size());
  outcome.validationFailure = tracker->allValidationFailure();
  co_return outcome;
}

asio::awaitable<void> warmUpNode(std::shared_ptr<BCLCTransport> node) {
  try {
    co_await node->warmUpConnection();
  } catch (...) {
  }
}

// --- the attempts of the operations -------------------------------------------------------------------

asio::awaitable<std::string> parsedNextDraw(std::shared_ptr<BCLCTransport> node) {
  std::string text = co_await node->nextDrawXML();
  Orvane2BCLCParsing::parseNextDraw(text);
  co_return text;
}

asio::awaitable<std::string> validatedNextDraw(std::shared_ptr<BCLCTransport> node, int index,
                                               std::int64_t minimumPeriod,
                                               HedgedBCLCTransport::RejectionObserver rejectionObserver) {
  try {
    co_return co_await node->nextDrawXML(minimumPeriod);
  } catch (const BCLCResponseValidationError& error) {
    if (rejectionObserver) rejectionObserver(index, error);
    throw;
  }
}

asio::awaitable<std::string> validatedPage(std::shared_ptr<BCLCTransport> node, int index, int count, int offset,
                                           std::int64_t containingPeriod,
                                           HedgedBCLCTransport::RejectionObserver rejectionObserver) {
  try {
    co_return co_await node->latestPageJSON(count, offset, containingPeriod);
  } catch (const BCLCResponseValidationError& error) {
    if (rejectionObserver) rejectionObserver(index, error);
    throw;
  }
}

}  // namespace

std::string_view toString(HedgeOperation operation) {
  return operation == HedgeOperation::realtime ? "realtime" : "backfill";
}

std::optional<HedgeOperation> parseHedgeOperation(std::string_view rawValue) {
  if (rawValue == "realtime") return HedgeOperation::realtime;
  if (rawValue == "backfill") return HedgeOperation::backfill;
  return std::nullopt;
}

std::string HedgeObservation::summary() const {
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.1f", elapsedSeconds);
  if (!succeeded) {
    return "全部失败·" + std::to_string(failedNodeCount) + "/" + std::to_string(nodeCount) + "节点·" + seconds + "s";
  }
  const std::string label = winnerIndex == 0 ? "主节点" : "备用" + std::to_string(winnerIndex);
  return label + "·" + seconds + (hedgeFired ? "s·对冲触发" : "s");
}

HedgedBCLCTransport::HedgedBCLCTransport(std::vector<std::shared_ptr<BCLCTransport>> nodes, double hedgeDelay,
                                         Observer observer, RejectionObserver rejectionObserver, kit::Clock& clock) {
  if (nodes.empty()) {
    std::fputs("对冲传输至少要 1 个节点\n", stderr);
    std::abort();
  }
  if (!std::isfinite(hedgeDelay) || hedgeDelay < 0) {
    std::fputs("对冲间隔必须是有限的非负数\n", stderr);
    std::abort();
  }
  auto shared = std::make_shared<Shared>();
  shared->nodes = std::move(nodes);
  shared->hedgeDelay = hedgeDelay;
  shared->observer = std::move(observer);
  shared->rejectionObserver = std::move(rejectionObserver);
  shared->clock = &clock;
  shared_ = std::move(shared);
}

std::size_t HedgedBCLCTransport::nodeCount() const { return shared_->nodes.size(); }

double HedgedBCLCTransport::hedgeDelay() const { return shared_->hedgeDelay; }

void HedgedBCLCTransport::report(const SharedRef& shared, HedgeOperation operation, bool succeeded,
                                 int winner, kit::Clock::TimePoint start, bool hedgeFired, int failed) {
  if (!shared->observer) return;
  HedgeObservation observation;
  observation.operation = operation;
  observation.succeeded = succeeded;
  observation.winnerIndex = winner;
  observation.elapsedSeconds = kit::toSeconds(shared->clock->monotonicNow() - start);
  observation.hedgeFired = hedgeFired;
  observation.nodeCount = static_cast<int>(shared->nodes.size());
  observation.failedNodeCount = failed;
  shared->observer(observation);
}

asio::awaitable<std::string> HedgedBCLCTransport::race(SharedRef shared, HedgeOperation operation,
                                                       Attempt attempt) {
  const auto start = shared->clock->monotonicNow();
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  RaceOutcome outcome =
      co_await kit::callOn(strand, runHedgeRace(shared, strand, std::move(attempt)));
  if (outcome.winner) {
    report(shared, operation, true, outcome.winner->first, start, outcome.backupStarted, outcome.failedCount);
    co_return std::move(outcome.winner->second);
  }
  if (outcome.callerCancelled || isCancelled(co_await asio::this_coro::cancellation_state)) throwCancellation();
  report(shared, operation, false, -1, start, outcome.backupStarted, outcome.failedCount);
  if (outcome.validationFailure) throw *outcome.validationFailure;
  throw BCLCURLError(BCLCURLErrorCode::cannotConnectToHost);
}

asio::awaitable<std::string> HedgedBCLCTransport::nextDrawXML() { return nextDrawBody(shared_); }

asio::awaitable<std::string> HedgedBCLCTransport::nextDrawBody(SharedRef shared) {
  if (shared->nodes.size() > 1) {
    co_return co_await race(shared, HedgeOperation::realtime, [](std::shared_ptr<BCLCTransport> node, int) {
      return parsedNextDraw(std::move(node));
    });
  }
  const auto start = shared->clock->monotonicNow();
  std::exception_ptr failure;
  try {
    std::string text = co_await parsedNextDraw(shared->nodes.front());
    report(shared, HedgeOperation::realtime, true, 0, start, false, 0);
    co_return text;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!(isCancelled(co_await asio::this_coro::cancellation_state)) && !isCancellation(failure)) {
    report(shared, HedgeOperation::realtime, false, -1, start, false, 1);
  }
  std::rethrow_exception(failure);
}

asio::awaitable<std::string> HedgedBCLCTransport::nextDrawXML(std::int64_t minimumPeriod) {
  return nextDrawBody(shared_, minimumPeriod);
}

asio::awaitable<std::string> HedgedBCLCTransport::nextDrawBody(SharedRef shared, std::int64_t minimumPeriod) {
  auto rejectionObserver = shared->rejectionObserver;
  co_return co_await race(shared, HedgeOperation::realtime,
                          [minimumPeriod, rejectionObserver](std::shared_ptr<BCLCTransport> node, int index) {
                            return validatedNextDraw(std::move(node), index, minimumPeriod, rejectionObserver);
                          });
}

asio::awaitable<std::string> HedgedBCLCTransport::latestPageJSON(int count, int offset, std::int64_t containingPeriod) {
  return pageBody(shared_, count, offset, containingPeriod);
}

asio::awaitable<std::string> HedgedBCLCTransport::pageBody(SharedRef shared, int count, int offset,
                                                           std::int64_t containingPeriod) {
  auto rejectionObserver = shared->rejectionObserver;
  co_return co_await race(
      shared, HedgeOperation::backfill,
      [count, offset, containingPeriod, rejectionObserver](std::shared_ptr<BCLCTransport> node, int index) {
        return validatedPage(std::move(node), index, count, offset, containingPeriod, rejectionObserver);
      });
}

asio::awaitable<std::string> HedgedBCLCTransport::latestPageJSON(int count, int offset) {
  return pageBody(shared_, count, offset);
}

asio::awaitable<std::string> HedgedBCLCTransport::pageBody(SharedRef shared, int count, int offset) {
  const auto start = shared->clock->monotonicNow();
  int failures = 0;
  std::exception_ptr lastError;
  for (std::size_t i = 0; i < shared->nodes.size(); ++i) {
    std::exception_ptr failure;
    try {
      std::string bytes = co_await shared->nodes[i]->latestPageJSON(count, offset);
      Orvane2BCLCParsing::parseLatestPage(bytes);
      report(shared, HedgeOperation::backfill, true, static_cast<int>(i), start, false, failures);
      co_return bytes;
    } catch (...) {
      failure = std::current_exception();
    }
    if (isCancellation(failure)) std::rethrow_exception(failure);
    ++failures;
    lastError = failure;
  }
  report(shared, HedgeOperation::backfill, false, -1, start, false, failures);
  if (lastError) std::rethrow_exception(lastError);
  throw BCLCURLError(BCLCURLErrorCode::cannotConnectToHost);
}

asio::awaitable<void> HedgedBCLCTransport::warmUpConnection() { return warmUpBody(shared_); }

asio::awaitable<void> HedgedBCLCTransport::warmUpBody(SharedRef shared) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto wake = std::make_shared<asio::steady_timer>(strand);
  auto remaining = std::make_shared<std::size_t>(shared->nodes.size());
  for (const auto& node : shared->nodes) {
    asio::co_spawn(strand, warmUpNode(node), asio::bind_executor(strand, [wake, remaining](std::exception_ptr) {
                     if (--*remaining == 0) wake->cancel();
                   }));
  }
  co_await asio::co_spawn(
      strand,
      [](std::shared_ptr<asio::steady_timer> timer, std::shared_ptr<std::size_t> left) -> asio::awaitable<void> {
        while (*left > 0) {
          timer->expires_at(asio::steady_timer::time_point::max());
          co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        }
      }(wake, remaining),
      asio::use_awaitable);
}

}  // namespace orv::history
