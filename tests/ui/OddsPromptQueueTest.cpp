#include "ui/OddsPromptQueue.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <vector>

#include "kit/VirtualClock.h"

namespace orv::ui {
namespace {

using executor::V3OddsCheckOutcome;
using executor::V3OddsCheckPrompt;
using Decision = V3OddsCheckPrompt::Decision;

class OpqFakePresenter : public OddsPromptPresenter {
 public:
  HostState state = HostState::ready;
  int revives = 0;
  bool attached = false;
  std::vector<V3OddsCheckPrompt> shown;
  Ended ended;

  void reviveProviderWindow() override { ++revives; }
  HostState hostState() override { return state; }
  void show(const V3OddsCheckPrompt& prompt, Ended e) override {
    shown.push_back(prompt);
    ended = std::move(e);
    attached = true;
  }
  bool sheetAttached() override { return attached; }
  void closeSheet() override { click(0, {}); }
  std::string hostDiagnostics() override { return "provider=nil window=nil main=false key=false"; }

  void click(int code, std::vector<std::string> keys) {
    attached = false;
    auto e = std::move(ended);
    if (e) e(code, std::move(keys));
  }
};

struct OpqAnswers {
  std::vector<std::optional<V3OddsCheckOutcome>> outcomes;
  std::vector<int> calls;
  OddsPromptQueue::Answer slot() {
    const std::size_t index = outcomes.size();
    outcomes.emplace_back();
    calls.push_back(0);
    return [this, index](V3OddsCheckOutcome outcome) {
      ++calls[index];
      outcomes[index] = std::move(outcome);
    };
  }
};

V3OddsCheckPrompt opqPrompt(std::string name, std::string period, bool isPre, kit::Uuid account = kit::Uuid()) {
  V3OddsCheckPrompt p;
  p.accountID = account;
  p.accountName = std::move(name);
  p.strategyName = "策略";
  p.period = std::move(period);
  p.isPre = isPre;
  p.items.push_back({"orvane20|大", "大", kit::Decimal::fromText("2.00"), kit::Decimal::fromText("1.95"), "10"});
  p.items.push_back({"orvane20|小", "小", kit::Decimal::fromText("2.00"), std::nullopt, "10"});
  return p;
}

kit::Uuid opqAccount(std::uint8_t n) {
  kit::Uuid::Bytes bytes{};
  bytes[15] = n;
  return kit::Uuid(bytes);
}

class OddsPromptQueueTest : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  OpqFakePresenter presenter;
  std::vector<std::pair<double, std::string>> logs;
  std::vector<std::pair<double, std::string>> voices;
  kit::Clock::TimePoint start = clock.monotonicNow();
  OpqAnswers answers;  // before the queue: its release answers what is still open
  OddsPromptQueue queue{io.get_executor(), clock, presenter,
                        [this](std::string_view m) { logs.emplace_back(elapsed(), std::string(m)); },
                        [this](const std::string& t) { voices.emplace_back(elapsed(), t); }};

  double elapsed() const { return kit::toSeconds(clock.monotonicNow() - start); }
  void advance(double seconds) { clock.advance(kit::durationFromSeconds(seconds)); }
  std::size_t countLogs(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& [t, m] : logs) n += m.starts_with(prefix) ? 1 : 0;
    return n;
  }
};

TEST_F(OddsPromptQueueTest, DuplicateIsAnsweredAutomaticallyAndTheOpenPromptStays) {
  queue.request(opqPrompt("甲", "100", true), answers.slot());
  queue.request(opqPrompt("甲", "100", true), answers.slot());
  queue.request(opqPrompt("甲", "100", false), answers.slot());  // post-submit: another prompt
  queue.request(opqPrompt("甲", "100", false), answers.slot());
  EXPECT_EQ(answers.outcomes[1], (V3OddsCheckOutcome{Decision::stopPeriod, {}, true}));
  EXPECT_EQ(answers.outcomes[3], (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
  EXPECT_FALSE(answers.outcomes[0]);
  EXPECT_FALSE(answers.outcomes[2]);
  ASSERT_EQ(presenter.shown.size(), 1u);
  advance(1);
  presenter.click(1001, {"b", "a"});
  EXPECT_EQ(answers.outcomes[0], (V3OddsCheckOutcome{Decision::submitThenDisable, {"a", "b"}, false}));
  ASSERT_EQ(presenter.shown.size(), 2u);  // the post-submit prompt follows at once
  EXPECT_FALSE(presenter.shown[1].isPre);
  advance(1);
  presenter.click(1001, {});
  EXPECT_EQ(answers.outcomes[2], (V3OddsCheckOutcome{Decision::disableAccount, {}, false}));
  for (int calls : answers.calls) EXPECT_EQ(calls, 1);
  EXPECT_EQ(countLogs("decided 甲 100: 提交停用 selected=2"), 1u);
}

TEST_F(OddsPromptQueueTest, WaitsForAHostWithThrottledLogAndVoiceThenShowsInRequestOrder) {
  presenter.state = OddsPromptPresenter::HostState::none;
  queue.request(opqPrompt("甲", "1", true, opqAccount(1)), answers.slot());
  queue.request(opqPrompt("乙", "1", true, opqAccount(2)), answers.slot());
  queue.request(opqPrompt("丙", "1", true, opqAccount(3)), answers.slot());
  const int revivesAtStart = presenter.revives;
  advance(3.0);
  EXPECT_NEAR(presenter.revives - revivesAtStart, 10, 1);  // one attempt every 300 ms
  advance(28.0);
  EXPECT_TRUE(presenter.shown.empty());

  std::vector<double> waitingTimes;
  for (const auto& [t, m] : logs) {
    if (m.starts_with("waiting for host window (")) waitingTimes.push_back(t);
  }
  ASSERT_GE(waitingTimes.size(), 6u);
  EXPECT_EQ(logs.front().second, "waiting for host window (1 queued) provider=nil window=nil main=false key=false");
  for (std::size_t i = 1; i < waitingTimes.size(); ++i) EXPECT_GE(waitingTimes[i] - waitingTimes[i - 1], 5.0);

  // Each prompt spoken at once and again only after 30 seconds.
  ASSERT_EQ(voices.size(), 6u);
  EXPECT_EQ(voices[0].second, "账号 甲 赔率核对待处理");
  EXPECT_EQ(voices[1].second, "账号 乙 赔率核对待处理");
  for (std::size_t i = 3; i < 6; ++i) EXPECT_GE(voices[i].first - voices[i - 3].first, 30.0);

  presenter.state = OddsPromptPresenter::HostState::busy;  // another sheet is up: still waiting
  advance(0.6);
  EXPECT_TRUE(presenter.shown.empty());
  presenter.state = OddsPromptPresenter::HostState::ready;
  advance(0.3);
  for (const char* name : {"甲", "乙", "丙"}) {
    ASSERT_FALSE(presenter.shown.empty());
    EXPECT_EQ(presenter.shown.back().accountName, name);
    advance(0.5);
    presenter.click(1000, {"k"});
  }
  for (const auto& o : answers.outcomes) EXPECT_EQ(o, (V3OddsCheckOutcome{Decision::continuePlan, {"k"}, false}));
}

TEST_F(OddsPromptQueueTest, ExpiryAnswersQueuedAndShownPromptsAutomatically) {
  auto past = opqPrompt("甲", "1", true, opqAccount(1));
  past.expiresAt = clock.now().plus(-1);
  queue.request(past, answers.slot());
  ASSERT_EQ(presenter.shown.size(), 1u);  // put up before the next turn
  clock.runUntilIdle();
  EXPECT_EQ(answers.outcomes[0], (V3OddsCheckOutcome{Decision::stopPeriod, {}, true}));
  EXPECT_FALSE(presenter.attached);  // and closed again

  auto soon = opqPrompt("乙", "2", true, opqAccount(2));
  soon.expiresAt = clock.now().plus(10);
  auto later = opqPrompt("丙", "2", false, opqAccount(3));
  later.expiresAt = clock.now().plus(20);
  queue.request(soon, answers.slot());
  queue.request(later, answers.slot());
  ASSERT_EQ(presenter.shown.back().accountName, "乙");
  advance(9.9);
  EXPECT_FALSE(answers.outcomes[1]);
  advance(0.1);
  EXPECT_EQ(answers.outcomes[1], (V3OddsCheckOutcome{Decision::stopPeriod, {}, true}));
  ASSERT_EQ(presenter.shown.back().accountName, "丙");  // the next one is shown
  advance(10);
  EXPECT_EQ(answers.outcomes[2], (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
  for (int calls : answers.calls) EXPECT_EQ(calls, 1);
}

TEST_F(OddsPromptQueueTest, WallClockSetBackDoesNotFireExpiryEarly) {
  auto prompt = opqPrompt("甲", "1", true);
  prompt.expiresAt = clock.now().plus(10);
  presenter.state = OddsPromptPresenter::HostState::none;
  queue.request(prompt, answers.slot());
  clock.setWallTime(clock.now().plus(-5));
  advance(14.7);
  EXPECT_FALSE(answers.outcomes[0]);
  advance(0.6);
  EXPECT_EQ(answers.outcomes[0], (V3OddsCheckOutcome{Decision::stopPeriod, {}, true}));
}

TEST_F(OddsPromptQueueTest, EarlyClickRequeuesAndALaterClickIsTaken) {
  queue.request(opqPrompt("甲", "7", false), answers.slot());
  advance(0.2);
  clock.setWallTime(clock.now().plus(60));  // the guard ignores the wall clock
  presenter.click(1000, {"x"});
  EXPECT_FALSE(answers.outcomes[0]);
  EXPECT_EQ(countLogs("sheet dismissed without decision (response 1000) → requeue 甲"), 1u);
  EXPECT_EQ(presenter.shown.size(), 1u);
  advance(0.3);
  ASSERT_EQ(presenter.shown.size(), 2u);
  advance(0.31);
  presenter.click(1000, {"x"});
  EXPECT_EQ(answers.outcomes[0], (V3OddsCheckOutcome{Decision::continuePlan, {"x"}, false}));

  // A code that names no button requeues as well.
  queue.request(opqPrompt("乙", "7", false), answers.slot());
  advance(1);
  presenter.click(1005, {});
  EXPECT_FALSE(answers.outcomes[1]);
  advance(0.3);
  EXPECT_EQ(presenter.shown.size(), 4u);
}

TEST_F(OddsPromptQueueTest, CancelAnswersQueuedAndShownPromptsOfTheAccounts) {
  queue.request(opqPrompt("甲", "1", true, opqAccount(1)), answers.slot());
  queue.request(opqPrompt("甲", "2", false, opqAccount(1)), answers.slot());
  queue.request(opqPrompt("乙", "1", true, opqAccount(2)), answers.slot());
  queue.cancelPrompts({});
  EXPECT_FALSE(answers.outcomes[0]);
  queue.cancelPrompts({opqAccount(1)});
  EXPECT_EQ(answers.outcomes[0], (V3OddsCheckOutcome{Decision::stopPeriod, {}, true}));
  EXPECT_EQ(answers.outcomes[1], (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
  EXPECT_FALSE(answers.outcomes[2]);
  ASSERT_EQ(presenter.shown.size(), 2u);
  EXPECT_EQ(presenter.shown.back().accountName, "乙");
  EXPECT_TRUE(presenter.attached);
}

TEST_F(OddsPromptQueueTest, VanishedSheetIsShownAgainByTheWatchdog) {
  queue.request(opqPrompt("甲", "1", true), answers.slot());
  presenter.attached = false;  // the sheet went without calling back
  presenter.ended = nullptr;
  advance(1.0);
  ASSERT_EQ(presenter.shown.size(), 2u);
  advance(0.5);
  presenter.click(1000, {});
  EXPECT_EQ(answers.outcomes[0], (V3OddsCheckOutcome{Decision::continuePlan, {}, false}));
}

TEST_F(OddsPromptQueueTest, AwaitingCallerResumesOnceAndReleaseAnswersTheRest) {
  std::vector<V3OddsCheckOutcome> got;
  auto waiter = [&](V3OddsCheckPrompt p) -> asio::awaitable<void> { got.push_back(co_await queue.requestDecision(p)); };
  asio::co_spawn(io, waiter(opqPrompt("甲", "1", true)), asio::detached);
  clock.runUntilIdle();
  ASSERT_EQ(presenter.shown.size(), 1u);
  advance(1);
  presenter.click(1000, {"b", "a"});
  clock.runUntilIdle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (V3OddsCheckOutcome{Decision::continuePlan, {"a", "b"}, false}));

  auto other = std::make_unique<OddsPromptQueue>(io.get_executor(), clock, presenter, [](std::string_view) {});
  OpqAnswers released;
  presenter.state = OddsPromptPresenter::HostState::none;
  other->request(opqPrompt("乙", "1", false), released.slot());
  other.reset();
  clock.runUntilIdle();
  EXPECT_EQ(released.outcomes[0], (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
}

}  // namespace
}  // namespace orv::ui
