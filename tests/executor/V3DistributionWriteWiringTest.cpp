#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserErrors.h"
#include "distribution/UnifiedSchedulerFixtures.h"
#include "executor/V3DistributionWriteWiring.h"
#include "kit/VirtualClock.h"

namespace orv::executor {
namespace {

namespace ff = distribution::facts_fixtures;
using distribution::DistributionCycleID;
using distribution::LedgerAttemptState;
using distribution::scheduler_fixtures::SchedulerFixture;
using foundation::AccountPlatformWriteResult;
using platform::V3PlatformSubmissionRequest;
using platform::V3PlatformSubmissionResult;
using Wiring = V3DistributionWriteWiring;

// What the account page was asked and what it answers, step by step.
struct WiringPageScript {
  struct Step {
    Step(std::optional<V3PlatformSubmissionResult> r = std::nullopt, std::exception_ptr before = nullptr)
        : result(std::move(r)), beforeArm(std::move(before)) {}
    std::optional<V3PlatformSubmissionResult> result;  // none: an exact receipt of the request
    std::exception_ptr beforeArm;
  };
  std::vector<Step> steps;
  std::vector<V3PlatformSubmissionRequest> requests;
  int sent = 0;  // requests that crossed the boundary and reached the platform
};

V3PlatformSubmissionResult exactReceiptOf(const V3PlatformSubmissionRequest& request, std::string period, int firstNumber) {
  V3PlatformSubmissionResult result;
  result.sendInvoked = result.transportOK = result.recognized = result.accepted = true;
  result.status = 200;
  result.responsePeriod = std::move(period);
  for (const auto& row : request.rows) result.receiptItems.push_back({"N" + std::to_string(firstNumber++), row.odds});
  result.reason = "accepted_receipt";
  return result;
}

class WriteWiringTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    signIn(a1_);
    context_ = freeze(kTarget, a1_);
    currentCycle_ = context_.cycleID;
    seal_ = V3SealInfo{clock_.now().plus(65.4), 60, "正常"};
  }

  V3WritePortHost host() {
    V3WritePortHost h;
    h.owner = owner_;
    h.strand = strand_;
    h.clock = &clock_;
    h.ledger = ledger_;
    h.notes = notes_;
    h.platformSubmitter = [this](foundation::AccountID, V3PlatformSubmissionRequest request,
                                 V3DistributionCenterPorts::BoundaryCallback arm,
                                 V3DistributionCenterPorts::BoundaryCallback started) {
      return page(std::move(request), std::move(arm), std::move(started));
    };
    h.assignedPlansOnly = [this] { return assignedOnly_; };
    h.currentCycleID = [this] { return currentCycle_; };
    h.sealInfo = [this]() -> asio::awaitable<V3SealInfo> {
      ++sealReads_;
      if (onSealRead_) onSealRead_();
      co_return seal_;
    };
    h.currentMarketPeriod = [this]() -> asio::awaitable<std::optional<std::string>> { co_return market_; };
    return h;
  }

  asio::awaitable<V3PlatformSubmissionResult> page(V3PlatformSubmissionRequest request,
                                                   V3DistributionCenterPorts::BoundaryCallback arm,
                                                   V3DistributionCenterPorts::BoundaryCallback started) {
    page_.requests.push_back(request);
    auto step = page_.steps.empty() ? WiringPageScript::Step{} : page_.steps.front();
    if (!page_.steps.empty()) page_.steps.erase(page_.steps.begin());
    if (step.beforeArm) std::rethrow_exception(step.beforeArm);
    try {
      co_await arm(clock_.now());
    } catch (...) {
      V3PlatformSubmissionResult refused;
      refused.reason = "arm_rejected";
      co_return refused;
    }
    co_await started(clock_.now());
    ++page_.sent;
    if (step.result) co_return *step.result;
    co_return exactReceiptOf(request, request.period, 1001);
  }

  // Runs `op` to its end, moving the virtual clock to each sleeper's deadline in turn.
  template <class T>
  T drive(asio::awaitable<T> op) {
    if constexpr (!std::is_void_v<T> && !std::is_default_constructible_v<T>) {
      return *drive(distribution::detail::resultInOptional(std::move(op)));
    } else {
      return driveDefault(std::move(op));
    }
  }
  template <class T>
  T driveDefault(asio::awaitable<T> op) {
    auto outcome = test::spawn(io_.get_executor(), std::move(op));
    io_.restart();
    for (int i = 0; i < 10000 && !outcome->done; ++i) {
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

  // The command as the scheduler hands it to the port: the account's frozen commands of the cycle.
  foundation::AccountSubmissionCommand outbound(const foundation::ActionID& attempt,
                                                const foundation::AccountSessionIdentity& session) {
    foundation::AccountSubmissionCommand command{{attempt, session, context_.targetPeriod}, std::nullopt, {}};
    for (const auto& fact : run(ledger_->commandFacts(context_.cycleID))) {
      command.items.push_back({fact.commandID.rawValue().lowerString(), fact.productID, fact.playID,
                               foundation::DecimalAmount(kit::Decimal::fromText(fact.finalVirtual.rawValue())),
                               foundation::DecimalAmount(kit::Decimal::fromText(fact.frozenOdds.rawValue()))});
    }
    return command;
  }
  platform::V3PlatformWritePort portFor(const foundation::AccountSessionIdentity& session) {
    return Wiring::writePort(host(), session, Wiring::writeItemKeys(run(ledger_->commandFacts(context_.cycleID))),
                             context_.cycleID);
  }
  AccountPlatformWriteResult write(const platform::V3PlatformWritePort& port, const foundation::ActionID& attempt) {
    auto command = outbound(attempt, port.identity);
    foundation::AccountPlatformWritePort::BoundaryCallback boundary = [this](kit::Instant) -> asio::awaitable<void> {
      ++boundaries_;
      co_return;
    };
    return drive(port.submit(std::move(command), std::move(boundary)));
  }
  std::optional<std::string> gate(std::optional<DistributionCycleID> cycle = std::nullopt, const char* period = kTarget) {
    return run(Wiring::retryRejection(host(), cycle.value_or(context_.cycleID), ff::period(period)));
  }
  std::string note() { return notes_->take(ff::accountA()).value_or(""); }
  std::vector<std::string> diagnosticsOf(const foundation::ActionID& attempt) {
    auto& db = distribution::DistributionLedgerStoreTestAccess::connection(*ledger_);
    std::vector<std::string> codes;
    for (const auto& row : db.query("SELECT detail_code FROM runtime_events WHERE event_type = 'submission_diagnostic' "
                                    "AND attempt_id = ?1 ORDER BY rowid;",
                                    {distribution::LedgerSQLiteBinding::text(distribution::DistributionLedgerStore::id(attempt))})) {
      codes.push_back(row.text("detail_code"));
    }
    return codes;
  }

  static constexpr const char* kTarget = "3301";
  const foundation::AccountSessionIdentity a1_ = ff::session(1);
  distribution::FrozenDistributionCycleContext context_ = test::ledger::sampleContext("unset", kTarget);
  std::shared_ptr<int> owner_ = std::make_shared<int>(0);  // stands for the center
  asio::strand<asio::io_context::executor_type> strand_ = asio::make_strand(io_);
  std::shared_ptr<platform::V3PlatformSubmissionNotes> notes_ = std::make_shared<platform::V3PlatformSubmissionNotes>();
  std::optional<DistributionCycleID> currentCycle_;
  bool assignedOnly_ = false;
  V3SealInfo seal_;
  std::optional<std::string> market_ = std::string(kTarget);
  int sealReads_ = 0;
  std::function<void()> onSealRead_;
  WiringPageScript page_;
  int boundaries_ = 0;
};

TEST_F(WriteWiringTest, WriteTimeOutIsTheTimeLeftToTheSealLessOneSecond) {
  // Instants with a fraction of a second, where the doubles' rounding shows.
  const kit::Instant now = clock_.now().plus(0.123);
  struct Case {
    std::optional<double> openIn;
    int expected;
  } cases[] = {{65.4, 4400}, {30.5, 1000}, {200, 20000}, {std::nullopt, 1000}, {61.9995, 1000},
               {62.001, 1001}, {81, 20000}, {-5, 1000}};
  for (const auto& c : cases) {
    const V3SealInfo seal{c.openIn ? std::optional(now.plus(*c.openIn)) : std::nullopt, 60, "正常"};
    EXPECT_EQ(Wiring::submissionTimeoutMilliseconds(seal, now), c.expected) << c.openIn.value_or(-1);
  }

  // Asked per attempt: a time-out of loading before the boundary is retried 300 ms later, and the
  // second request carries the time left then.
  page_.steps = {{std::nullopt,
                  std::make_exception_ptr(browser::WebViewScriptError(browser::WebViewScriptError::Domain::urlLoading,
                                                                      browser::WebViewScriptError::urlTimedOut))},
                 {}};
  const auto result = write(portFor(a1_), ff::actionNumber(1));
  ASSERT_TRUE(result.getIf<AccountPlatformWriteResult::Response>());
  ASSERT_EQ(page_.requests.size(), 2U);
  EXPECT_EQ(page_.requests[0].timeoutMilliseconds, 4400);
  EXPECT_EQ(page_.requests[1].timeoutMilliseconds, 4100);
  EXPECT_EQ(page_.requests[0].cacheBuster, "s-" + ff::actionNumber(1).rawValue().lowerString());
  EXPECT_EQ(page_.requests[1].cacheBuster, page_.requests[0].cacheBuster);
  EXPECT_EQ(page_.sent, 1);
  EXPECT_EQ(sealReads_, 4);  // the gate and the time-out, on each attempt
  EXPECT_EQ(note(), "平台回执成功，2 张订单");

  // Once the center is gone: 1000 ms.
  owner_.reset();
  EXPECT_EQ(run(Wiring::submissionTimeoutMilliseconds(host())), 1000);
}

TEST_F(WriteWiringTest, SendGateChecksInOrder) {
  const auto now = clock_.now();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> expected;
  } cases[] = {
      {"all well", [] {}, std::nullopt},
      {"seal 1 s ahead", [&] { seal_.scheduledOpenAt = now.plus(61); }, std::nullopt},
      {"seal exactly now", [&] { seal_.scheduledOpenAt = now.plus(60); }, "locally_sealed"},
      {"seal passed", [&] { seal_.scheduledOpenAt = now.plus(59.5); }, "locally_sealed"},
      {"no open time", [&] { seal_.scheduledOpenAt.reset(); }, "locally_sealed"},
      {"warm-up", [&] { seal_.marketPhase = "平台预热"; }, "market_not_open"},
      {"sealed and stopped", [&] { seal_ = {now.plus(30), 60, "平台停盘"}; }, "locally_sealed"},
      {"market on another period", [&] { market_ = "3302"; }, "period_changed"},
      {"market period unknown", [&] { market_.reset(); }, "period_changed"},
      {"another cycle current", [&] { currentCycle_ = DistributionCycleID(ff::filledUuid(0x77)); }, "period_changed"},
      {"no cycle current", [&] { currentCycle_.reset(); }, "period_changed"},
      {"another cycle current, assigned plans",
       [&] {
         currentCycle_ = DistributionCycleID(ff::filledUuid(0x77));
         assignedOnly_ = true;
       },
       std::nullopt},
      {"cycle replaced while the seal is read",
       [&] { onSealRead_ = [&] { currentCycle_ = DistributionCycleID(ff::filledUuid(0x78)); }; }, "period_changed"},
  };
  for (const auto& c : cases) {
    seal_ = V3SealInfo{now.plus(65.4), 60, "正常"};
    market_ = kTarget;
    currentCycle_ = context_.cycleID;
    assignedOnly_ = false;
    onSealRead_ = nullptr;
    c.arrange();
    EXPECT_EQ(gate(), c.expected) << c.name;
  }

  // The ledger must hold the cycle frozen for the period asked.
  seal_ = V3SealInfo{now.plus(65.4), 60, "正常"};
  market_ = kTarget;
  currentCycle_ = context_.cycleID;
  assignedOnly_ = true;
  EXPECT_EQ(gate(DistributionCycleID(ff::filledUuid(0x79))), "period_changed");  // unknown to the ledger
  market_ = "3302";
  EXPECT_EQ(gate(std::nullopt, "3302"), "period_changed");  // frozen for 3301

  // A cycle the ledger has archived or set aside for attention.
  market_ = kTarget;
  auto& db = distribution::DistributionLedgerStoreTestAccess::connection(*ledger_);
  for (const char* state : {"archived", "needs_attention"}) {
    db.execute("UPDATE period_cycles SET state = ?1 WHERE cycle_id = ?2;",
               {distribution::LedgerSQLiteBinding::text(state),
                distribution::LedgerSQLiteBinding::text(distribution::DistributionLedgerStore::id(context_.cycleID))});
    EXPECT_EQ(gate(), "period_changed") << state;
  }

  owner_.reset();
  EXPECT_EQ(gate(), "session_unavailable");
}

TEST_F(WriteWiringTest, AtTheSealNothingReachesThePage) {
  seal_.scheduledOpenAt = clock_.now().plus(60);  // the local seal is now
  const auto result = write(portFor(a1_), ff::actionNumber(2));
  const auto* notSent = result.getIf<AccountPlatformWriteResult::DefinitelyNotSent>();
  ASSERT_TRUE(notSent);
  EXPECT_EQ(notSent->reasonCode, "locally_sealed");
  EXPECT_EQ(note(), "未发出：locally_sealed");
  EXPECT_TRUE(page_.requests.empty());
  EXPECT_EQ(boundaries_, 0);

  owner_.reset();
  const auto gone = write(portFor(a1_), ff::actionNumber(3));
  EXPECT_EQ(gone.getIf<AccountPlatformWriteResult::DefinitelyNotSent>()->reasonCode, "session_unavailable");
  EXPECT_EQ(note(), "未发出：session_unavailable");
  EXPECT_TRUE(page_.requests.empty());
}

TEST_F(WriteWiringTest, DiagnosticsAreRecordedInTheLedgerAndTheirFailureChangesNothing) {
  V3PlatformSubmissionResult badGateway;
  badGateway.sendInvoked = true;
  badGateway.status = 502;
  badGateway.reason = "response_unknown";
  page_.steps = {{badGateway}, {badGateway}};

  const auto attempt = ff::actionNumber(4);
  run(ledger_->recordSubmissionIntent(attempt, context_.cycleID, ff::accountA(), commandIDs(context_)));
  const auto result = write(portFor(a1_), attempt);
  ASSERT_TRUE(result.getIf<AccountPlatformWriteResult::OutcomeUnknown>());
  EXPECT_EQ(note(), "平台响应异常（HTTP 502），提交结果未知，待人工核对");
  EXPECT_EQ(diagnosticsOf(attempt), (std::vector<std::string>{"http_502", "armed_true", "send_invoked_true",
                                                              "recognized_false", "accepted_false"}));

  // An attempt the ledger does not know refuses the diagnostics: the outcome is the same.
  const auto unknown = write(portFor(a1_), ff::actionNumber(5));
  ASSERT_TRUE(unknown.getIf<AccountPlatformWriteResult::OutcomeUnknown>());
  EXPECT_EQ(unknown.getIf<AccountPlatformWriteResult::OutcomeUnknown>()->reasonCode, "response_unknown");
  EXPECT_TRUE(diagnosticsOf(ff::actionNumber(5)).empty());
}

TEST_F(WriteWiringTest, WritesThroughTheSchedulerCrossTheLedgersBoundary) {
  run(scheduler().start());
  distribution::PreparedUnifiedDistributionCycle cycle{
      context_,
      distribution::DistributionAllocatorOutput{context_.targetPeriod, context_.strategyID, context_.strategyInstanceID,
                                                std::nullopt, std::nullopt, {}},
      {}};
  for (const char* key : {"K1", "K2"}) {  // as the fixture froze them
    cycle.commands.push_back(
        test::ledger::sampleCommand(context_, ff::accountA(), a1_.generation, a1_.sessionInstanceID, key));
  }
  distribution::UnifiedDistributionSchedulerTestAccess::addFrozenCycle(scheduler(), cycle);
  distribution::UnifiedDistributionSchedulerTestAccess::setPhase(scheduler(),
                                                                 distribution::UnifiedSchedulerPhase::frozen(context_.targetPeriod));

  const auto report = drive(scheduler().submitFrozenCycle({{ff::accountA(), portFor(a1_).port()}},
                                                          {{ff::accountA(), ff::actionNumber(6)}}, ff::accountA(),
                                                          context_.cycleID));
  EXPECT_EQ(report.states.at(ff::accountA()), LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(page_.sent, 1);
  EXPECT_TRUE(run(ledger_->attemptFact(ff::actionNumber(6))).sendBoundaryCrossed);
  const auto receipts = run(ledger_->receiptFacts(ff::actionNumber(6)));
  ASSERT_EQ(receipts.size(), 2U);
  EXPECT_EQ(note(), "平台回执成功，2 张订单");
}

// ---- The manual retry

class RetryWritePortTest : public WriteWiringTest {
 protected:
  std::optional<foundation::AccountPlatformWritePort> retryPort(std::optional<DistributionCycleID> cycle,
                                                                 foundation::AccountID account = ff::accountA()) {
    return run(Wiring::retryWritePort(host(), store_, account, cycle));
  }
};

TEST_F(RetryWritePortTest, PortsOnlyForAnAccountWithCommandsInACycle) {
  currentCycle_.reset();
  EXPECT_FALSE(retryPort(std::nullopt));  // no cycle given, none current
  EXPECT_FALSE(retryPort(context_.cycleID, ff::accountB()));  // no snapshot
  signIn(ff::sessionOf(ff::accountB(), 1));
  EXPECT_FALSE(retryPort(context_.cycleID, ff::accountB()));  // no command in the cycle
  EXPECT_FALSE(retryPort(DistributionCycleID(ff::filledUuid(0x79))));  // a cycle the ledger does not hold

  // A cycle that is not the current one gets a port; its gate refuses unless plans are assigned.
  currentCycle_ = DistributionCycleID(ff::filledUuid(0x77));
  const auto port = retryPort(context_.cycleID);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->identity, a1_);
  const auto refused = drive(port->submit(outbound(ff::actionNumber(7), a1_), nullptr));
  EXPECT_EQ(refused.getIf<AccountPlatformWriteResult::DefinitelyNotSent>()->reasonCode, "period_changed");
  assignedOnly_ = true;
  const auto sent = drive(port->submit(outbound(ff::actionNumber(8), a1_), nullptr));
  EXPECT_TRUE(sent.getIf<AccountPlatformWriteResult::Response>());

  // Without a cycle given, the current one.
  currentCycle_ = context_.cycleID;
  EXPECT_TRUE(retryPort(std::nullopt));
}

TEST_F(RetryWritePortTest, ARetryAfterTheAccountLoggedInAgainReachesThePageOnce) {
  run(scheduler().start());
  const auto original = ff::actionNumber(12);
  pendingManual(original, context_, a1_);
  run(scheduler().synchronizeResolvedManualProjections());

  // The account logs in again: a new session in the ledger and the snapshots.
  const auto a2 = ff::session(2);
  signIn(a2);
  run(scheduler().synchronizeResolvedManualProjections());

  const auto port = retryPort(std::nullopt);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->identity, a2);
  const distribution::LedgerRetryRequest retry{ff::actionNumber(300), ff::actionNumber(13), original, ff::accountA(),
                                               context_.cycleID, context_.targetPeriod,
                                               run(ledger_->attemptCommandIDs(original)), std::nullopt};
  const auto report = drive(scheduler().resolveManualAction(
      {distribution::UnifiedSchedulerManualCommand::RetryAll{retry}}, port));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->states.at(ff::accountA()), LedgerAttemptState::receiptSuccess);
  EXPECT_EQ(page_.sent, 1);
  EXPECT_EQ(page_.requests.size(), 1U);
  EXPECT_EQ(note(), "平台回执成功，2 张订单");
}

TEST_F(RetryWritePortTest, ARetryAfterTheSealSendsNothing) {
  run(scheduler().start());
  const auto original = ff::actionNumber(12);
  pendingManual(original, context_, a1_);
  run(scheduler().synchronizeResolvedManualProjections());
  seal_.scheduledOpenAt = clock_.now().plus(59);

  const distribution::LedgerRetryRequest retry{ff::actionNumber(301), ff::actionNumber(14), original, ff::accountA(),
                                               context_.cycleID, context_.targetPeriod,
                                               run(ledger_->attemptCommandIDs(original)), std::nullopt};
  const auto report = drive(scheduler().resolveManualAction({distribution::UnifiedSchedulerManualCommand::RetryAll{retry}},
                                                            retryPort(context_.cycleID)));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->states.at(ff::accountA()), LedgerAttemptState::interruptedBeforeSend);
  EXPECT_TRUE(page_.requests.empty());
  EXPECT_FALSE(run(ledger_->attemptFact(ff::actionNumber(14))).sendBoundaryCrossed);
  EXPECT_EQ(run(ledger_->attemptFailureCode(ff::actionNumber(14))), "locally_sealed");
  EXPECT_EQ(note(), "未发出：locally_sealed");
}

// ---- Odds rows, receipts and report texts

distribution::FrozenDistributionCommand commandWith(const char* key, const char* odds, const char* virtualAmount = "200",
                                                    const char* play = "sum.13") {
  const auto context = test::ledger::sampleContext("rows", "1004");
  auto command = test::ledger::sampleCommand(context, ff::accountA(), 1, ff::session(1).sessionInstanceID, key, play);
  command.frozenOdds = test::ledger::dec(odds);
  command.finalVirtual = test::ledger::dec(virtualAmount);
  return command;
}

TEST(V3DistributionWriteWiringRows, DeviationIsOnlyALowerActualOdds) {
  const auto locked = commandWith("13", "1.96");
  EXPECT_EQ(Wiring::oddsItemKey(locked), "orvane20|13");
  struct Case {
    const char* actual;
    bool deviates;
  } cases[] = {{"1.95", true}, {"1.96", false}, {"1.960", false}, {"2.10", false}, {nullptr, false}};
  for (const auto& c : cases) {
    std::map<std::string, kit::Decimal> read;
    if (c.actual) read.emplace("orvane20|13", kit::Decimal::fromText(c.actual));
    const auto row = Wiring::rowBeforeWrite(locked, read);
    EXPECT_EQ(Wiring::deviates(row), c.deviates) << (c.actual ? c.actual : "none");
    EXPECT_EQ(row.lockedOdds, kit::Decimal::fromText("1.96"));
    EXPECT_EQ(row.virtualAmount, "200");
  }

  // After the write: the receipt's odds text, read whole.
  distribution::LedgerReceiptFact fact{ff::actionNumber(1), locked.commandID, "N1", test::ledger::dec("1.95")};
  EXPECT_TRUE(Wiring::deviates(Wiring::rowAfterWrite(locked, Wiring::receiptFactMap({fact}))));
  EXPECT_FALSE(Wiring::deviates(Wiring::rowAfterWrite(locked, {})));
  EXPECT_EQ(Wiring::rowAfterWrite(locked, {}).actualOdds, std::nullopt);
  // Of two facts of one command the first stays.
  auto second = fact;
  second.actualOdds = test::ledger::dec("2.5");
  EXPECT_EQ(Wiring::receiptFactMap({fact, second}).at(locked.commandID).oddNo, "N1");
  EXPECT_FALSE(Wiring::decimal("1.95x"));
  EXPECT_FALSE(Wiring::decimal(" 1.95"));
  EXPECT_FALSE(Wiring::decimal(""));

  // A play the catalog does not know is titled by its identifier.
  EXPECT_EQ(Wiring::rowBeforeWrite(commandWith("x", "2", "1", "no.such.play"), {}).displayName, "no.such.play");
}

TEST(V3DistributionWriteWiringRows, HistoryRunsWithoutAGapUpToThePeriodBefore) {
  const auto entries = [](std::vector<const char*> periods) {
    std::vector<V3OddsCheckPrompt::History> history;
    for (const auto* p : periods) history.push_back({p, {}});
    return history;
  };
  const auto periodsOf = [](const std::vector<V3OddsCheckPrompt::History>& history) {
    std::vector<std::string> periods;
    for (const auto& h : history) periods.push_back(h.period);
    return periods;
  };
  using P = std::vector<std::string>;
  EXPECT_EQ(periodsOf(Wiring::consecutiveHistory(entries({"1001", "1002", "1003"}), "1004")), (P{"1002", "1003"}));
  EXPECT_EQ(periodsOf(Wiring::consecutiveHistory(entries({"1001", "1003"}), "1004")), (P{"1003"}));
  EXPECT_EQ(periodsOf(Wiring::consecutiveHistory(entries({"1002"}), "1004")), P{});
  EXPECT_EQ(periodsOf(Wiring::consecutiveHistory(entries({"1003"}), "abc")), P{});
  EXPECT_EQ(periodsOf(Wiring::consecutiveHistory(entries({"1002", "1003", "1004"}), "1005")), (P{"1003", "1004"}));
  EXPECT_EQ(periodsOf(Wiring::consecutiveHistory(entries({"x", "1004"}), "1005")), (P{"1004"}));
  EXPECT_EQ(periodsOf(Wiring::consecutiveHistory(entries({"18446744073709551615"}), "0")), P{});

  // Rows with the same key: the later pair wins.
  const auto a = Wiring::rowBeforeWrite(commandWith("13", "1.96"), {{"orvane20|13", kit::Decimal::fromText("1.9")}});
  const auto b = Wiring::rowBeforeWrite(commandWith("13", "2.00"), {});
  const auto entry = Wiring::historyEntry("1004", {a, b});
  EXPECT_EQ(entry.odds.at("orvane20|13").locked, kit::Decimal::fromText("2"));
  EXPECT_EQ(entry.odds.at("orvane20|13").actual, std::nullopt);
}

TEST(V3DistributionWriteWiringRows, ItemKeysSelectionsAndReportTexts) {
  auto first = commandWith("13", "1.96");
  auto twin = first;
  twin.itemKey = "14";
  const auto other = commandWith("大", "1.98");
  const auto keys = Wiring::writeItemKeys(std::vector{first, twin, other});
  EXPECT_EQ(keys.size(), 2U);
  EXPECT_EQ(keys.at(first.commandID.rawValue().lowerString()), "13");  // the first entry stays

  const auto [kept, skipped] =
      Wiring::selectedCommands({first, other}, {V3OddsCheckPrompt::Decision::continuePlan, {"orvane20|大"}, false});
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].itemKey, "大");
  ASSERT_EQ(skipped.size(), 1U);
  EXPECT_EQ(skipped[0].itemKey, "13");

  using S = LedgerAttemptState;
  const std::pair<S, const char*> texts[] = {
      {S::intentRecorded, "提交中"},  {S::interruptedBeforeSend, "未发出"}, {S::sendBoundaryCrossed, "提交中"},
      {S::responseStaged, "提交中"},  {S::receiptSuccess, "回执成功"},     {S::manualConfirmed, "人工确认成功"},
      {S::explicitFailure, "明确失败"}, {S::pendingManual, "待人工确认"},  {S::abandoned, "本期放弃"},
      {S::resolvedMixed, "部分处理"}};
  for (const auto& [state, text] : texts) EXPECT_EQ(Wiring::attemptStateText(state), text);
  EXPECT_EQ(Wiring::localFailureText("missing_write_port"), "本地失败：missing_write_port");

  // 2025-01-01T06:03:27.900Z is 14:03:27 in Beijing; 16:00:00Z is midnight there.
  EXPECT_EQ(Wiring::timestampText(kit::Instant::fromSecondsSince1970(1735711407.9)), "14:03:27（北京时间）");
  EXPECT_EQ(Wiring::timestampText(kit::Instant::fromSecondsSince1970(1735747200)), "00:00:00（北京时间）");

  EXPECT_EQ(Wiring::virtualTotal({commandWith("1", "2", "10.5"), commandWith("2", "2", "4.25")}),
            kit::Decimal::fromText("14.75"));
  EXPECT_EQ(Wiring::virtualTotal({}), kit::Decimal::zero());

  EXPECT_TRUE(Wiring::accountNameOrder("", "A"));
  EXPECT_TRUE(Wiring::accountNameOrder("A", "B"));
  const foundation::AccountID lower(*kit::Uuid::parse("0a000000-0000-0000-0000-000000000000"));
  const foundation::AccountID upper(*kit::Uuid::parse("0B000000-0000-0000-0000-000000000000"));
  EXPECT_TRUE(Wiring::accountBlockOrder(lower, upper));
  EXPECT_FALSE(Wiring::accountBlockOrder(upper, lower));
}

}  // namespace
}  // namespace orv::executor
