#include "executor/V3OddsDecisions.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "kit/AsyncNotifier.h"

namespace orv::executor {
namespace {

using Decision = V3OddsCheckPrompt::Decision;

std::optional<std::uint64_t> unsignedPeriod(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One decision request racing its expiry. Everything runs on the requesting coroutine's executor.
struct DecisionRace {
  kit::AsyncNotifier changed;
  std::optional<V3OddsCheckOutcome> answer;
  bool expired = false;
  asio::cancellation_signal stopExpiry;
};

asio::awaitable<void> awaitAnswer(std::shared_ptr<DecisionRace> race,
                                  std::function<asio::awaitable<V3OddsCheckOutcome>(V3OddsCheckPrompt)> ask,
                                  V3OddsCheckPrompt prompt) {
  V3OddsCheckOutcome outcome = automaticOutcome(prompt);
  try {
    if (ask) outcome = co_await ask(prompt);
  } catch (...) {
    outcome = automaticOutcome(prompt);  // a failing port decides nothing of its own
  }
  if (!race->answer && !race->expired) {
    race->answer = std::move(outcome);
    race->changed.notifyAll();
  }
}

asio::awaitable<void> awaitExpiry(std::shared_ptr<DecisionRace> race, kit::Clock& clock, kit::Clock::TimePoint deadline) {
  try {
    co_await clock.sleepUntil(deadline);
  } catch (...) {
    co_return;  // the answer came first, or the request was given up
  }
  if (!race->answer) {
    race->expired = true;
    race->changed.notifyAll();
  }
}

// Ends the expiry sleep on every way out of the request.
struct StopExpiry {
  std::shared_ptr<DecisionRace> race;
  bool armed = false;
  ~StopExpiry() {
    if (armed) race->stopExpiry.emit(asio::cancellation_type::terminal);
  }
};

std::string lastSix(const kit::Uuid& id) {
  const auto text = id.upperString();
  return text.substr(text.size() - 6);
}

}  // namespace

int V3OddsDeviationCounter::nextConsecutiveCount(std::uint64_t current, std::optional<std::uint64_t> last, int count) {
  if (last && *last != std::numeric_limits<std::uint64_t>::max() && current == *last + 1) return std::min(3, count + 1);
  return 1;
}

bool V3OddsDeviationCounter::advance(std::string_view period) {
  const auto current = unsignedPeriod(period);
  if (!current || lastPeriod == current) return false;
  number = nextConsecutiveCount(*current, lastPeriod, number);
  lastPeriod = current;
  return true;
}

void V3OddsDeviationCounter::resetAboveTwo() {
  if (number > 2) {
    number = 0;
    lastPeriod.reset();
  }
}

void V3OddsCheckState::recordDeviation(const foundation::AccountID& account, V3OddsCheckPrompt::History entry) {
  auto& entries = deviationHistory[account];
  entries.push_back(std::move(entry));
  if (entries.size() > 3) entries.erase(entries.begin(), entries.end() - 3);
}

asio::awaitable<V3OddsCheckOutcome> V3OddsDecisions::requestOddsDecision(V3OddsDecisionHost host,
                                                                        V3OddsCheckPrompt prompt) {
  kit::Clock& clock = host.clock ? *host.clock : kit::SystemClock::instance();
  const auto automatic = automaticOutcome(prompt);
  std::optional<kit::Clock::TimePoint> deadline;
  if (prompt.expiresAt) {
    const double left = prompt.expiresAt->secondsSince(clock.now());
    if (!(left > 0)) co_return automatic;  // expired before it could be shown
    deadline = clock.monotonicNow() + kit::durationFromSeconds(std::min(left, 1e7));
  } else if (prompt.isPre) {
    co_return automatic;  // no seal known: nobody could answer in time
  }

  auto race = std::make_shared<DecisionRace>();
  const auto executor = co_await asio::this_coro::executor;
  auto ask = host.oddsDecision ? host.oddsDecision : host.prompts.requestDecision;
  asio::co_spawn(executor, awaitAnswer(race, std::move(ask), prompt), asio::detached);
  StopExpiry stop{race};
  if (deadline) {
    asio::co_spawn(executor, awaitExpiry(race, clock, *deadline),
                   asio::bind_cancellation_slot(race->stopExpiry.slot(), asio::detached));
    stop.armed = true;
  }

  for (;;) {
    const auto seen = race->changed.generation();
    if (race->answer) co_return *race->answer;
    if (race->expired) break;
    co_await race->changed.waitChange(seen);
  }
  if (host.prompts.cancelPrompts) {
    try {
      co_await host.prompts.cancelPrompts({prompt.accountID});
    } catch (...) {
    }
  }
  co_return automatic;
}

asio::awaitable<bool> V3OddsDecisions::disablePromptAccount(V3OddsDecisionHost host, V3OddsCheckPrompt prompt) {
  const foundation::AccountID account(prompt.accountID);
  bool disabled = false;
  if (host.disableAccount) {
    try {
      co_await host.disableAccount(account);
      disabled = true;
    } catch (...) {
      disabled = false;
    }
  }
  if (disabled) {
    if (host.prompts.cancelPrompts) {
      try {
        co_await host.prompts.cancelPrompts({prompt.accountID});
      } catch (...) {
      }
    }
    if (host.onCycleChanged) co_await host.onCycleChanged();
    co_return true;
  }
  if (host.log) host.log("核对弹窗停用账号失败：" + lastSix(prompt.accountID));
  if (host.prompts.reportAccountDisableFailure) {
    try {
      co_await host.prompts.reportAccountDisableFailure(prompt.accountName);
    } catch (...) {
    }
  }
  co_return false;
}

asio::awaitable<void> V3OddsDecisions::finishPostCheck(V3OddsDecisionHost host, std::weak_ptr<V3OddsCheckState> state,
                                                       V3OddsCheckPrompt prompt, foundation::AccountID accountID,
                                                       std::uint64_t execution) {
  // Every way out takes the account out of the waiting set, while the center lives.
  struct Leave {
    std::weak_ptr<V3OddsCheckState> state;
    foundation::AccountID accountID;
    ~Leave() {
      if (auto held = state.lock()) held->postPromptAccounts.erase(accountID);
    }
  } leave{state, accountID};

  const auto isCurrent = [&]() -> asio::awaitable<bool> {
    if (state.expired() || !host.isExecutionCurrent) co_return false;
    try {
      co_return co_await host.isExecutionCurrent(execution);
    } catch (const std::exception&) {
      co_return false;
    }
  };

  if (!co_await isCurrent()) co_return;
  const auto outcome = co_await requestOddsDecision(host, prompt);
  if (!co_await isCurrent()) co_return;  // the run is over: the answer is dropped

  if (outcome.decision == Decision::disableAccount) {
    (void)co_await disablePromptAccount(host, prompt);
  } else if (outcome.decision == Decision::continuePlan) {
    if (auto held = state.lock()) held->post.resetAboveTwo();
  }
  if (state.expired()) co_return;
  if (host.onCycleChanged) co_await host.onCycleChanged();
}

}  // namespace orv::executor
