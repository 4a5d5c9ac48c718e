#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "distribution/UnifiedSchedulerFixtures.h"
#include "executor/V3OddsDecisions.h"
#include "kit/VirtualClock.h"

namespace orv::executor {
namespace {

namespace ff = distribution::facts_fixtures;
using distribution::scheduler_fixtures::SchedulerFixture;
using Decision = V3OddsCheckPrompt::Decision;

TEST(V3OddsDeviationCounterTest, ConsecutivePeriodsCountOneTwoThreeThree) {
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(1005, 1004, 2), 3);
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(1005, 1004, 3), 3);
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(1005, 1003, 2), 1);
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(1005, std::nullopt, 0), 1);
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(0, UINT64_MAX, 2), 1);
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(101, 100, 0), 1);
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(101, 101, 2), 1);  // the same period again
  EXPECT_EQ(V3OddsDeviationCounter::nextConsecutiveCount(100, 101, 2), 1);  // an earlier period

  V3OddsDeviationCounter counter;
  std::vector<int> numbers;
  for (const char* period : {"1001", "1002", "1003", "1004"}) {
    EXPECT_TRUE(counter.advance(period));
    numbers.push_back(counter.number);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 3}));
  EXPECT_FALSE(counter.advance("1004"));  // a period counts once, whichever account finds it
  EXPECT_FALSE(counter.advance("abc"));
  EXPECT_FALSE(counter.advance(""));
  EXPECT_EQ(counter, (V3OddsDeviationCounter{3, 1004}));
  EXPECT_TRUE(counter.advance("1006"));  // 1005 had none
  EXPECT_EQ(counter.number, 1);

  // The reset of a decision that lets the write go on: only above 2.
  counter = {2, 1006};
  counter.resetAboveTwo();
  EXPECT_EQ(counter, (V3OddsDeviationCounter{2, 1006}));
  counter = {3, 1006};
  counter.resetAboveTwo();
  EXPECT_EQ(counter, V3OddsDeviationCounter{});
  EXPECT_TRUE(counter.advance("1007"));
  EXPECT_EQ(counter.number, 1);

  V3OddsCheckState state;
  for (const char* period : {"1001", "1002", "1003", "1004"}) state.recordDeviation(ff::accountA(), {period, {}});
  ASSERT_EQ(state.deviationHistory.at(ff::accountA()).size(), 3U);
  EXPECT_EQ(state.deviationHistory.at(ff::accountA()).front().period, "1002");
}

// The prompt port as the prompt centre serves it, scripted: answers after a delay, or never.
struct DecisionPromptScript {
  std::optional<V3OddsCheckOutcome> answer;  // none: never answers (not within the test)
  std::chrono::seconds delay{0};
  bool fails = false;
  std::vector<V3OddsCheckPrompt> asked;
  std::vector<std::set<kit::Uuid>> cancelled;
  std::vector<std::string> failureNotices;
};

class OddsDecisionsTest : public SchedulerFixture {
 protected:
  V3OddsDecisionHost host() {
    V3OddsDecisionHost h;
    h.clock = &clock_;
    h.prompts.requestDecision = [this](V3OddsCheckPrompt prompt) -> asio::awaitable<V3OddsCheckOutcome> {
      script_.asked.push_back(prompt);
      if (script_.fails) throw std::runtime_error("oddsPromptsDisconnected");
      if (!script_.answer) co_await clock_.sleepFor(std::chrono::hours(100000));  // in effect never
      if (script_.delay.count() > 0) co_await clock_.sleepFor(script_.delay);
      co_return *script_.answer;
    };
    h.prompts.cancelPrompts = [this](std::set<kit::Uuid> accounts) -> asio::awaitable<void> {
      script_.cancelled.push_back(std::move(accounts));
      co_return;
    };
    h.prompts.reportAccountDisableFailure = [this](std::string name) -> asio::awaitable<void> {
      script_.failureNotices.push_back(std::move(name));
      co_return;
    };
    h.onCycleChanged = [this]() -> asio::awaitable<void> {
      ++cycleChanges_;
      co_return;
    };
    h.isExecutionCurrent = [scheduler = scheduler_](std::uint64_t epoch) { return scheduler->isExecutionCurrent(epoch); };
    h.log = [this](std::string_view line) { logLines_.emplace_back(line); };
    if (disableWorks_) {
      h.disableAccount = [this](foundation::AccountID account) -> asio::awaitable<void> {
        disabled_.push_back(account);
        if (!*disableWorks_) throw std::runtime_error("refused");
        co_return;
      };
    }
    return h;
  }

  V3OddsCheckPrompt prompt(bool isPre, std::optional<double> expiresIn) const {
    V3OddsCheckPrompt p;
    p.accountID = ff::accountA().rawValue();
    p.accountName = "甲账号";
    p.period = "1004";
    p.isPre = isPre;
    if (expiresIn) p.expiresAt = clock_.now().plus(*expiresIn);
    return p;
  }

  // Runs `op` to its end, moving the virtual clock to each sleeper's deadline in turn.
  template <class T>
  T drive(asio::awaitable<T> op) {
    auto outcome = test::spawn(io_.get_executor(), std::move(op));
    io_.restart();
    for (int i = 0; i < 1000 && !outcome->done; ++i) {
      clock_.runUntilIdle();
      if (outcome->done) break;
      const auto next = clock_.nextDueTime();
      if (!next) break;
      clock_.advanceTo(*next);
    }
    if (!outcome->done) throw std::logic_error("the operation did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }
  V3OddsCheckOutcome decide(V3OddsDecisionHost h, V3OddsCheckPrompt p) {
    return drive(V3OddsDecisions::requestOddsDecision(std::move(h), std::move(p)));
  }

  DecisionPromptScript script_;
  int cycleChanges_ = 0;
  std::vector<std::string> logLines_;
  std::optional<bool> disableWorks_;  // none: no disable action connected
  std::vector<foundation::AccountID> disabled_;
};

const V3OddsCheckOutcome kStopAutomatically{Decision::stopPeriod, {}, true};

TEST_F(OddsDecisionsTest, ThePortsAnswerWithinTheExpiry) {
  // The center's decision port, when connected, decides alone.
  auto withPort = host();
  withPort.oddsDecision = [](V3OddsCheckPrompt) -> asio::awaitable<V3OddsCheckOutcome> {
    co_return V3OddsCheckOutcome{Decision::pauseStrategy, {}, false};
  };
  EXPECT_EQ(decide(withPort, prompt(true, 30)).decision, Decision::pauseStrategy);
  EXPECT_TRUE(script_.asked.empty());

  // The prompt port's answer before the seal.
  script_.answer = V3OddsCheckOutcome{Decision::submitThenDisable, {"orvane20|13"}, false};
  script_.delay = std::chrono::seconds(5);
  const auto start = clock_.now();
  EXPECT_EQ(decide(host(), prompt(true, 30)), *script_.answer);
  EXPECT_EQ(clock_.now(), start.plus(5));
  EXPECT_EQ(script_.asked.size(), 1U);
  EXPECT_TRUE(script_.cancelled.empty());
  EXPECT_EQ(clock_.sleeperCount(), 0U);  // the expiry no longer waits

  // A prompt after the write has no expiry: it waits as long as the answer takes.
  script_.answer = V3OddsCheckOutcome{Decision::disableAccount, {}, false};
  script_.delay = std::chrono::hours(5);
  EXPECT_EQ(decide(host(), prompt(false, std::nullopt)).decision, Decision::disableAccount);

  // A failing port decides nothing of its own.
  script_.fails = true;
  EXPECT_EQ(decide(host(), prompt(true, 30)), kStopAutomatically);
  EXPECT_EQ(decide(host(), prompt(false, std::nullopt)), (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
}

TEST_F(OddsDecisionsTest, ABeforeTheWritePromptNeverHoldsTheRunPastTheSeal) {
  // No open time known: nobody is asked, the period stops.
  EXPECT_EQ(decide(host(), prompt(true, std::nullopt)), kStopAutomatically);
  // The seal has come already.
  EXPECT_EQ(decide(host(), prompt(true, 0)), kStopAutomatically);
  EXPECT_TRUE(script_.asked.empty());
  EXPECT_TRUE(script_.cancelled.empty());

  // A port that never answers: at the seal the period stops and the account's prompts are settled.
  const auto p = prompt(true, 42.5);
  EXPECT_EQ(decide(host(), p), kStopAutomatically);
  EXPECT_EQ(clock_.now(), *p.expiresAt);
  EXPECT_EQ(script_.asked.size(), 1U);
  ASSERT_EQ(script_.cancelled.size(), 1U);
  EXPECT_EQ(script_.cancelled[0], std::set<kit::Uuid>{ff::accountA().rawValue()});

  // An answer that comes after the seal is dropped.
  script_.answer = V3OddsCheckOutcome{Decision::continuePlan, {"orvane20|13"}, false};
  script_.delay = std::chrono::seconds(50);
  EXPECT_EQ(decide(host(), prompt(true, 20)), kStopAutomatically);
  clock_.advance(std::chrono::seconds(60));
  clock_.runUntilIdle();  // the late answer arrives and changes nothing
  EXPECT_EQ(script_.cancelled.size(), 2U);
}

TEST_F(OddsDecisionsTest, DisablingFromAPrompt) {
  // No disable action: a log line naming the account's last 6 characters and a notice.
  EXPECT_FALSE(drive(V3OddsDecisions::disablePromptAccount(host(), prompt(false, std::nullopt))));
  const auto tail = ff::accountA().rawValue().upperString().substr(30);
  EXPECT_EQ(logLines_, std::vector<std::string>{"核对弹窗停用账号失败：" + tail});
  EXPECT_EQ(script_.failureNotices, std::vector<std::string>{"甲账号"});
  EXPECT_EQ(cycleChanges_, 0);

  // The action fails: the same.
  disableWorks_ = false;
  EXPECT_FALSE(drive(V3OddsDecisions::disablePromptAccount(host(), prompt(false, std::nullopt))));
  EXPECT_EQ(logLines_.size(), 2U);
  EXPECT_EQ(script_.failureNotices.size(), 2U);
  EXPECT_TRUE(script_.cancelled.empty());

  // It succeeds: the account's other prompts are settled and the windows told.
  disableWorks_ = true;
  EXPECT_TRUE(drive(V3OddsDecisions::disablePromptAccount(host(), prompt(false, std::nullopt))));
  EXPECT_EQ(disabled_.back(), ff::accountA());
  EXPECT_EQ(script_.cancelled, (std::vector<std::set<kit::Uuid>>{{ff::accountA().rawValue()}}));
  EXPECT_EQ(cycleChanges_, 1);
  EXPECT_EQ(logLines_.size(), 2U);
}

TEST_F(OddsDecisionsTest, TheEndOfTheCheckAfterTheWrite) {
  run(scheduler().start());
  disableWorks_ = true;
  struct Case {
    int counter;
    Decision decision;
    V3OddsDeviationCounter expected;
    bool disables;
  } cases[] = {{3, Decision::continuePlan, {}, false},
               {2, Decision::continuePlan, {2, 1003}, false},
               {3, Decision::stopPeriod, {3, 1003}, false},
               {3, Decision::disableAccount, {3, 1003}, true}};
  for (const auto& c : cases) {
    auto state = std::make_shared<V3OddsCheckState>();
    state->post = {c.counter, 1003};
    state->postPromptAccounts.insert(ff::accountA());
    script_.answer = V3OddsCheckOutcome{c.decision, {}, false};
    disabled_.clear();
    cycleChanges_ = 0;
    drive(V3OddsDecisions::finishPostCheck(host(), state, prompt(false, std::nullopt), ff::accountA(), epoch()));
    EXPECT_EQ(state->post, c.expected) << c.counter;
    EXPECT_EQ(disabled_.size(), c.disables ? 1U : 0U);
    EXPECT_EQ(cycleChanges_, c.disables ? 2 : 1);  // the disabling tells the windows too
    EXPECT_TRUE(state->postPromptAccounts.empty());
  }
}

TEST_F(OddsDecisionsTest, AnAnswerAfterTheRunEndedIsDropped) {
  disableWorks_ = true;
  script_.answer = V3OddsCheckOutcome{Decision::continuePlan, {}, false};
  script_.delay = std::chrono::seconds(10);
  const auto ask = [&](std::function<void()> whileOpen) {
    auto state = std::make_shared<V3OddsCheckState>();
    state->post = {3, 1003};
    state->postPromptAccounts.insert(ff::accountA());
    cycleChanges_ = 0;
    const auto asked = script_.asked.size();
    auto finished = test::spawn(io_.get_executor(), V3OddsDecisions::finishPostCheck(host(), state, prompt(false, std::nullopt),
                                                                                     ff::accountA(), epoch()));
    io_.restart();
    clock_.runUntilIdle();
    EXPECT_EQ(script_.asked.size(), asked + 1);
    whileOpen();
    clock_.advance(std::chrono::seconds(10));
    clock_.runUntilIdle();
    EXPECT_TRUE(finished->done);
    return state;
  };

  // The scheduler restarts while the prompt is open.
  run(scheduler().start());
  auto state = ask([&] {
    run(scheduler().stop());
    run(scheduler().start());
  });
  EXPECT_EQ(state->post, (V3OddsDeviationCounter{3, 1003}));
  EXPECT_EQ(cycleChanges_, 0);
  EXPECT_TRUE(state->postPromptAccounts.empty());

  // It is paused.
  state = ask([&] { run(scheduler().pause()); });
  EXPECT_EQ(state->post, (V3OddsDeviationCounter{3, 1003}));
  EXPECT_EQ(cycleChanges_, 0);
  EXPECT_TRUE(state->postPromptAccounts.empty());
  run(scheduler().resume());

  // The center goes away: nothing more happens.
  script_.answer = V3OddsCheckOutcome{Decision::disableAccount, {}, false};
  disabled_.clear();
  {
    auto gone = std::make_shared<V3OddsCheckState>();
    auto finished = test::spawn(io_.get_executor(), V3OddsDecisions::finishPostCheck(host(), gone, prompt(false, std::nullopt),
                                                                                     ff::accountA(), epoch()));
    io_.restart();
    clock_.runUntilIdle();
    gone.reset();
    cycleChanges_ = 0;
    clock_.advance(std::chrono::seconds(10));
    clock_.runUntilIdle();
    EXPECT_TRUE(finished->done);
  }
  EXPECT_TRUE(disabled_.empty());
  EXPECT_EQ(cycleChanges_, 0);

  // A run that is over before the check begins asks nothing.
  const auto asked = script_.asked.size();
  const auto stale = epoch();
  run(scheduler().stop());
  auto state2 = std::make_shared<V3OddsCheckState>();
  state2->postPromptAccounts.insert(ff::accountA());
  drive(V3OddsDecisions::finishPostCheck(host(), state2, prompt(false, std::nullopt), ff::accountA(), stale));
  EXPECT_EQ(script_.asked.size(), asked);
  EXPECT_TRUE(state2->postPromptAccounts.empty());
}

}  // namespace
}  // namespace orv::executor
