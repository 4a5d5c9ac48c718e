#include "SchedulerCommandPathFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerGateTest = SchedulerCommandPathFixture;
using SchedulerExecutionTest = SchedulerCommandPathFixture;
using SchedulerOddsPromptTest = SchedulerCommandPathFixture;
using Kind = SchedulerError::Kind;
namespace State = SchedulerBatchState;

V3LocalAccountRecord sexecTestAccount(std::optional<std::string> closeBefore) {
  auto record = V3LocalAccountRecord::make(V3LocalAccountRecord{kSmodelUser, kSmodelA, "甲号", "orvane28", false,
                                                                config::V3ConfiguredAccountLifecycle::active, std::nullopt,
                                                                std::nullopt, 1, std::nullopt, std::nullopt});
  if (closeBefore) {
    config::V3LocalAccountSettings settings;
    settings.closeBeforeSeconds = *closeBefore;
    record.settings = settings;
  }
  return record;
}

// The deadline is the draw minus the lead: at the deadline the gate is closed, one millisecond
// earlier it is open. Embedded the lead is the seal (36 without one); on its own the account's
// decimal text, else the seal, else 0.
TEST_F(SchedulerGateTest, TheDeadlineIsTheDrawMinusTheLead) {
  struct Case {
    bool embedded;
    std::optional<int> seal;
    std::optional<std::string> closeBefore;
    double lead;
  };
  const Case cases[] = {
      {true, std::nullopt, std::nullopt, 36},  {true, 50, std::string("30"), 50},
      {false, 50, std::string("30"), 30},      {false, 50, std::string("abc"), 50},
      {false, 50, std::string("-600"), 50},    {false, std::nullopt, std::string("1e3"), 0},
      {false, std::nullopt, std::nullopt, 0},  {false, 50, std::string(""), 50},
      {false, 50, std::string("12.5"), 12.5},
  };
  start(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.embedded << " " << c.closeBefore.value_or("<none>"));
    model->embedded = c.embedded;
    timing.snapshot->sealSeconds = c.seal;
    const auto account = sexecTestAccount(c.closeBefore);
    timing.snapshot->scheduledOpenAt = clock.now().plus(c.lead);
    EXPECT_FALSE(run(model->maySubmit(kCmdPeriod, account)));
    timing.snapshot->scheduledOpenAt = clock.now().plus(c.lead + 0.001);
    EXPECT_TRUE(run(model->maySubmit(kCmdPeriod, account)));
  }
}

TEST_F(SchedulerGateTest, AnotherPeriodAPhaseOtherThanNormalOrNoClockClosesTheGate) {
  start(true);
  const auto account = sexecTestAccount(std::nullopt);
  EXPECT_TRUE(run(model->maySubmit(kCmdPeriod, account)));
  EXPECT_FALSE(run(model->maySubmit("3300002", account)));
  for (const char* phase : {"平台停盘", "平台预热", "时间配置异常"}) {
    timing.snapshot->marketPhase = phase;
    EXPECT_FALSE(run(model->maySubmit(kCmdPeriod, account))) << phase;
  }
  timing.snapshot->marketPhase = "正常";
  timing.snapshot->currentPeriod = std::nullopt;
  EXPECT_FALSE(run(model->maySubmit(kCmdPeriod, account)));
  timing.snapshot = std::nullopt;  // the read fails
  EXPECT_FALSE(run(model->maySubmit(kCmdPeriod, account)));
}

TEST_F(SchedulerGateTest, ArmMarksOnceAndRefusesADisabledAccountOrANewSession) {
  start(true);
  const auto account = model->accounts.get()[0];
  ASSERT_EQ(account.accountID, kSmodelA);
  const auto epoch = model->epoch();

  auto first = freezeA();
  run(model->arm(first.id, kCmdPeriod, account, sessionA, epoch));
  auto marked = stored(first.id);
  EXPECT_TRUE(marked.crossedBoundary);
  EXPECT_EQ(marked.state, State::pendingManual);
  EXPECT_EQ(kindOf([&] { run(model->arm(first.id, kCmdPeriod, account, sessionA, epoch)); }), Kind::alreadySent);
  EXPECT_EQ(stored(first.id), marked);

  // Not allowed for the group (embedded), another epoch, an old session: expired, nothing marked.
  auto second = freezeA();
  allowed = false;
  EXPECT_EQ(kindOf([&] { run(model->arm(second.id, kCmdPeriod, account, sessionA, epoch)); }), Kind::expired);
  allowed = true;
  EXPECT_EQ(kindOf([&] { run(model->arm(second.id, kCmdPeriod, account, sessionA, kit::Uuid::random())); }), Kind::expired);
  EXPECT_EQ(kindOf([&] { run(model->arm(second.id, kCmdPeriod, account, identity(kSmodelA, 7), epoch)); }), Kind::expired);
  EXPECT_FALSE(stored(second.id).crossedBoundary);

  // A re-login while the gate reads the clock: unavailable, nothing marked.
  timing.delay = std::chrono::milliseconds(50);
  asio::co_spawn(io, model->arm(second.id, kCmdPeriod, account, sessionA, epoch), [&](std::exception_ptr e) {
    ASSERT_TRUE(e);
    try {
      std::rethrow_exception(e);
    } catch (const SchedulerError& error) {
      EXPECT_EQ(error.kind(), Kind::accountUnavailable);
    }
  });
  io.poll();
  const auto relogin = identity(kSmodelA, 2);
  timing.delay = {};
  reportOnline(relogin);
  advance(0.1);
  EXPECT_FALSE(stored(second.id).crossedBoundary);

  // Disabled by the user after the run started: expired.
  run(model->setEnabled(model->accounts.get()[0], false));
  EXPECT_EQ(kindOf([&] { run(model->arm(second.id, kCmdPeriod, account, relogin, epoch)); }), Kind::expired);
  EXPECT_FALSE(stored(second.id).crossedBoundary);
}

// The outcome of each page answer: state, message, receipt items, and the announcement when a person
// must check.
TEST_F(SchedulerExecutionTest, EachPageAnswerEndsInItsState) {
  struct Case {
    const char* name;
    CmdPageStep step;
    std::string_view state;
    std::string messagePrefix;
    bool crossed;
    bool logged;
  };
  auto wrongPeriod = cmdExactResult();
  wrongPeriod.responsePeriod = "3300009";
  const Case cases[] = {
      {"receipt", {CmdPageStep::Kind::answer, cmdExactResult()}, State::receiptSuccess, "平台回执成功，1 张订单", true, true},
      {"refused", {CmdPageStep::Kind::answer, cmdRefusedResult()}, State::explicitFailure, "平台明确拒绝：余额不足", true, true},
      {"other period", {CmdPageStep::Kind::answer, wrongPeriod}, State::pendingManual, "", true, true},
      {"fails before", {CmdPageStep::Kind::failBeforeBoundary, {}}, State::notSent, "未发出：", false, false},
      {"fails after", {CmdPageStep::Kind::failAfterBoundary, {}}, State::pendingManual, "提交过程异常，结果未知，待人工核对（", true, true},
  };
  start(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests.clear();
    receipts.clear();
    announcements = 0;
    page = {c.step};
    const auto batch = freezeA();
    run(model->execute(batch.id, model->epoch()));
    const auto after = stored(batch.id);
    EXPECT_EQ(after.state, c.state);
    EXPECT_EQ(after.message.rfind(c.messagePrefix, 0), 0u) << after.message;
    EXPECT_EQ(after.crossedBoundary, c.crossed);
    EXPECT_EQ(requests.size(), c.logged ? 1u : 0u);
    EXPECT_EQ(announcements, c.state == State::pendingManual ? 1 : 0);
    EXPECT_FALSE(after.receiptPending);  // delivered to the hook
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].data.at("state"), hub::JSONValue(std::string(c.state)));
    if (c.state == State::receiptSuccess) {
      ASSERT_EQ(after.receiptItems.size(), 1u);
      EXPECT_EQ(after.receiptItems[0]["actual_odds"], hub::JSONValue("1.95"));
      EXPECT_TRUE(after.receiptItems[0]["odd_no"]);
    }
    // A marked batch never runs again.
    if (after.crossedBoundary) {
      run(model->execute(batch.id, model->epoch()));
      EXPECT_EQ(stored(batch.id), after);
    }
    EXPECT_TRUE(model->runningAccounts.empty());
  }
}

TEST_F(SchedulerExecutionTest, AStaleEpochOrABatchSettledBeforeItsRunWritesNothing) {
  start(true);
  const auto batch = freezeA();
  run(model->execute(batch.id, kit::Uuid::random()));
  EXPECT_EQ(stored(batch.id).state, State::frozen);
  // Abandoned before the account's task first ran: not sent, the abandonment kept.
  model->ledger()->finish(batch.id, std::string(State::abandoned), "人工选择本期放弃");
  run(model->execute(batch.id, model->epoch()));
  EXPECT_EQ(stored(batch.id).state, State::abandoned);
  EXPECT_TRUE(requests.empty());
}

TEST_F(SchedulerExecutionTest, ASecondRunOfTheSameAccountIsRefusedAndTheFirstGoesOn) {
  start(true);
  page = {{CmdPageStep::Kind::hang, {}}};
  const auto first = freezeA();
  const auto second = freezeA();
  asio::co_spawn(io, model->execute(first.id, model->epoch()), asio::detached);
  io.poll();
  EXPECT_EQ(model->runningAccounts.count(kSmodelA.rawValue().lowerString()), 1u);
  run(model->execute(second.id, model->epoch()));
  EXPECT_EQ(stored(second.id).state, State::notSent);
  EXPECT_EQ(stored(second.id).message, "账号正在处理另一笔命令，未发送");
  EXPECT_EQ(model->runningAccounts.size(), 1u);
  EXPECT_EQ(kindOf([&] { run(model->logout()); }), Kind::busy);
  advance(10);
  EXPECT_EQ(stored(first.id).state, State::receiptSuccess);
  EXPECT_TRUE(model->runningAccounts.empty());
}

// Locked 1.95: current 1.95 passes without a question, 1.949 or an unread page asks (no window: no).
TEST_F(SchedulerExecutionTest, OddsBelowTheLockedOnesAreAskedBeforeTheWrite) {
  start(true);
  model->executionOddsCheck = "提交前核对";
  struct Case {
    std::optional<std::map<std::string, std::string>> odds;
    bool sent;
  };
  const Case cases[] = {
      {std::map<std::string, std::string>{{"sum_5", "1.95"}}, true},
      {std::map<std::string, std::string>{{"5", "1.960"}}, true},
      {std::map<std::string, std::string>{{"sum_5", "1.949"}}, false},
      {std::map<std::string, std::string>{{"sum_6", "9"}}, false},
      {std::map<std::string, std::string>{{"sum_5", "abc"}}, false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    requests.clear();
    pageOdds = c.odds;
    const auto batch = freezeA();
    run(model->execute(batch.id, model->epoch()));
    EXPECT_EQ(requests.size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_EQ(stored(batch.id).state, State::notSent);
      EXPECT_EQ(stored(batch.id).message, "提交前赔率核对未继续，本期未发送");
    }
  }
}

TEST_F(SchedulerExecutionTest, AfterTheReceiptLowOddsAreReported) {
  start(true);
  model->executionOddsCheck = "提交后核对";
  auto low = cmdExactResult();
  low.receiptItems = {{"N-1", "1.90"}};
  page = {{CmdPageStep::Kind::answer, low}};
  const auto batch = freezeA();
  run(model->execute(batch.id, model->epoch()));
  EXPECT_EQ(stored(batch.id).state, State::receiptSuccess);
  EXPECT_EQ(model->notice.get(), "甲号：本次已取得回执，但实际赔率低于调度机预设。请核对，必要时停用账号。");
}

TEST_F(SchedulerExecutionTest, TheGateClosingBetweenTheChecksAndTheWriteStopsTheRequest) {
  start(true);
  // Reads: the pacing, the first gate, the second gate, then the write's own check, which finds the seal.
  const int before = timing.reads;
  timing.onRead = [&](int read) {
    if (read == before + 4) timing.snapshot->marketPhase = "平台停盘";
  };
  const auto batch = freezeA();
  run(model->execute(batch.id, model->epoch()));
  EXPECT_EQ(stored(batch.id).state, State::notSent);
  EXPECT_EQ(stored(batch.id).message, "未发出：period_or_close_changed");
  EXPECT_FALSE(stored(batch.id).crossedBoundary);
  EXPECT_TRUE(requests.empty());

  // Missing session or user: not sent with the unavailable text.
  timing.onRead = nullptr;
  timing.snapshot->marketPhase = "正常";
  reportOffline(sessionA);
  const auto offline = freezeA();
  run(model->execute(offline.id, model->epoch()));
  EXPECT_EQ(stored(offline.id).message, "账号尚未登录或配置不可用。");
}

// ---- Odds prompts ----

struct SexecPrompt {
  bool window = true;
  bool sheet = false;
  int shown = 0;
  std::optional<int> response;
  std::vector<std::string> texts;
  std::vector<std::string> buttons;
};

void sexecBindPrompt(SchedulerModel& model, SexecPrompt& prompt, kit::VirtualClock& clock) {
  model.oddsPrompt.windowPresent = [&prompt] { return prompt.window; };
  model.oddsPrompt.sheetShowing = [&prompt] { return prompt.sheet; };
  model.oddsPrompt.show = [&prompt, &clock](std::string message, std::string informative,
                                            std::vector<std::string> buttons) -> asio::awaitable<int> {
    ++prompt.shown;
    prompt.sheet = true;
    prompt.texts = {message, informative};
    prompt.buttons = buttons;
    prompt.response.reset();
    while (!prompt.response) co_await clock.sleepFor(std::chrono::milliseconds(10));
    prompt.sheet = false;
    co_return *prompt.response;
  };
  model.oddsPrompt.end = [&prompt](int response) { prompt.response = response; };
}

TEST_F(SchedulerOddsPromptTest, TheSealClosesThePromptAsStopWithin200Milliseconds) {
  start(true);
  SexecPrompt prompt;
  sexecBindPrompt(*model, prompt, clock);
  model->executionOddsCheck = "提交前核对";
  pageOdds = std::map<std::string, std::string>{{"sum_5", "1.5"}};
  timing.snapshot->sealSeconds = 0;
  timing.snapshot->scheduledOpenAt = clock.now().plus(1);
  const auto batch = freezeA();
  asio::co_spawn(io, model->execute(batch.id, model->epoch()), asio::detached);
  io.poll();
  ASSERT_EQ(prompt.shown, 1);
  EXPECT_EQ(prompt.texts[0], "提交前赔率核对");
  EXPECT_EQ(prompt.texts[1], "甲号 的实际赔率低于调度机预设，或暂未取得赔率。是否继续本账号这笔命令？封盘后自动停止本期。");
  EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"停止本期", "继续提交", "停用账号"}));
  advance(0.99);
  EXPECT_FALSE(prompt.response);
  advance(0.21);  // the seal came at 1.0
  EXPECT_EQ(prompt.response, 1000);
  advance(0.1);
  EXPECT_EQ(stored(batch.id).state, State::notSent);
  EXPECT_EQ(stored(batch.id).message, "提交前赔率核对未继续，本期未发送");
}

TEST_F(SchedulerOddsPromptTest, ContinuingAfterTheSealIsStoppedByTheSecondGate) {
  start(true);
  SexecPrompt prompt;
  sexecBindPrompt(*model, prompt, clock);
  model->executionOddsCheck = "提交前核对";
  timing.snapshot->sealSeconds = 0;
  timing.snapshot->scheduledOpenAt = clock.now().plus(0.1);
  const auto batch = freezeA();
  asio::co_spawn(io, model->execute(batch.id, model->epoch()), asio::detached);
  io.poll();
  ASSERT_EQ(prompt.shown, 1);
  advance(0.15);  // sealed; the watch has not looked again yet
  prompt.response = 1001;
  advance(0.05);
  EXPECT_EQ(stored(batch.id).state, State::notSent);
  EXPECT_EQ(stored(batch.id).message, "期号不一致或已经封盘，未发送。");
  EXPECT_TRUE(requests.empty());
}

TEST_F(SchedulerOddsPromptTest, OneDecisionShowsAtATimeAndDisablingStopsTheBatch) {
  start(true);
  SexecPrompt prompt;
  sexecBindPrompt(*model, prompt, clock);
  const auto account = model->accounts.get()[0];
  std::vector<bool> answers;
  auto ask = [&](SchedulerBatch batch) {
    asio::co_spawn(io, model->oddsDecision(account, batch), [&](std::exception_ptr, bool answer) { answers.push_back(answer); });
  };
  ask(freezeA());
  ask(freezeA());
  io.poll();
  EXPECT_EQ(prompt.shown, 1);
  prompt.response = 1001;
  advance(0.01);
  EXPECT_EQ(answers, std::vector<bool>{true});
  advance(0.2);
  EXPECT_EQ(prompt.shown, 2);
  prompt.response = 1002;
  advance(0.01);
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  settle();
  EXPECT_TRUE(model->accounts.get()[0].userDisabled);

  prompt.window = false;
  EXPECT_FALSE(run(model->oddsDecision(account, freezeA())));
  EXPECT_EQ(prompt.shown, 2);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
