// The scheduler's shared values: the bounded event recorder, the cut of event and reason texts, the
// run phase, the submission report and the plan source adapters.

#include <gtest/gtest.h>

#include "AccountFactsFixtures.h"
#include "distribution/UnifiedSchedulerModels.h"
#include "kit/AsyncTestSupport.h"

namespace orv::distribution {
namespace {

using facts_fixtures::kStart;
foundation::PeriodID modelPeriod(std::string_view text) { return facts_fixtures::period(text); }

class UnifiedSchedulerRecorderTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> op) {
    return test::runUntilIdle(io_, clock_, std::move(op));
  }
  static UnifiedSchedulerEvent numbered(int n) {
    return UnifiedSchedulerEvent("event_" + std::to_string(n), "detail", kStart.plus(n));
  }

  asio::io_context io_;
  kit::VirtualClock clock_{io_};
};

TEST_F(UnifiedSchedulerRecorderTest, CapacityIsClampedToOneThroughFourThousandNinetySix) {
  const struct {
    std::optional<std::int64_t> asked;
    std::int64_t kept;
  } cases[] = {{0, 1}, {-1, 1}, {5000, 4096}, {4096, 4096}, {std::nullopt, 512}};
  for (const auto& c : cases) {
    auto recorder = c.asked ? std::make_shared<BoundedUnifiedSchedulerEventRecorder>(io_.get_executor(), *c.asked)
                            : std::make_shared<BoundedUnifiedSchedulerEventRecorder>(io_.get_executor());
    EXPECT_EQ(recorder->capacity(), c.kept);
    for (std::int64_t i = 0; i < c.kept + 3; ++i) run(recorder->record(numbered(static_cast<int>(i))));
    EXPECT_EQ(static_cast<std::int64_t>(run(recorder->events()).size()), c.kept);
  }
}

TEST_F(UnifiedSchedulerRecorderTest, TheOldestEventsGoFirst) {
  auto recorder = std::make_shared<BoundedUnifiedSchedulerEventRecorder>(io_.get_executor());
  for (int n = 1; n <= 513; ++n) run(recorder->record(numbered(n)));
  const auto events = run(recorder->events());
  ASSERT_EQ(events.size(), 512u);
  for (int i = 0; i < 512; ++i) EXPECT_EQ(events[i], numbered(i + 2));
}

TEST(UnifiedSchedulerEventTest, TextsAreCutToSixtyFourCharactersNeverInsideOne) {
  const std::string seventy(70, 'c');
  const UnifiedSchedulerEvent event(seventy, seventy + "d", kStart);
  EXPECT_EQ(event.code, std::string(64, 'c'));
  EXPECT_EQ(event.detailCode, std::string(64, 'c'));

  std::string chinese;
  for (int i = 0; i < 70; ++i) chinese += "调";
  const UnifiedSchedulerEvent wide(chinese, "e\u0301", kStart);
  EXPECT_EQ(wide.code.size(), 64u * 3);  // 64 whole characters of three bytes
  EXPECT_EQ(wide.detailCode, "e\u0301");  // one character of two code points stays whole

  const LedgerUnresolvedAssistanceProjectionTask task(facts_fixtures::actionNumber(1), facts_fixtures::accountA(),
                                                      DistributionCycleID(facts_fixtures::filledUuid(9)), modelPeriod("1"), 1,
                                                      foundation::SessionInstanceID(facts_fixtures::filledUuid(8)),
                                                      std::string(65, 'r'));
  EXPECT_EQ(task.reasonCode, std::string(64, 'r'));
}

TEST(UnifiedSchedulerPhaseTest, PhasesCompareByCaseAndPeriod) {
  using P = UnifiedSchedulerPhase;
  EXPECT_EQ(P::collecting(), P::collecting(std::nullopt));
  EXPECT_NE(P::collecting(), P::collecting(modelPeriod("1001")));
  EXPECT_NE(P::collecting(), P::paused());
  EXPECT_NE(P::frozen(modelPeriod("1001")), P::frozen(modelPeriod("1002")));
  EXPECT_EQ(P(), P::stopped());
  EXPECT_EQ(toString(P::collecting()), "collecting(nil)");
  EXPECT_EQ(toString(P::frozen(modelPeriod("1001"))), "frozen(1001)");
  EXPECT_EQ(toString(P::paused(modelPeriod("7"))), "paused(7)");
  EXPECT_EQ(toString(P::stopped()), "stopped");
}

TEST(UnifiedSchedulerReportTest, ANewReportHoldsFourEmptyMaps) {
  const UnifiedSchedulerSubmissionReport report;
  EXPECT_TRUE(report.states.empty() && report.failureCodes.empty() && report.attemptsByAccount.empty() &&
              report.statesByAttempt.empty());
  const UnifiedSchedulerSubmissionReport withStates({{facts_fixtures::accountA(), LedgerAttemptState::receiptSuccess}});
  EXPECT_NE(withStates, report);
  EXPECT_TRUE(withStates.attemptsByAccount.empty());
}

// A strategy runtime as a plan source: its descriptor, its plans and its errors pass unchanged.
struct FakeStrategyRuntime {
  strategy::StrategyDescriptor descriptor() const {
    return strategy::StrategyDescriptor(foundation::StrategyID(facts_fixtures::filledUuid(5)), 1, "fake",
                                        {facts_fixtures::product("orvane20")});
  }
  asio::awaitable<std::optional<strategy::StrategyPlan>> makePlan(strategy::DrawFact draw) const {
    if (draw.period.rawValue() == "bad") throw kit::Error("runtimeFailed");
    if (draw.period.rawValue() == "none") co_return std::nullopt;
    co_return strategy::StrategyPlan{descriptor().strategyID(),
                                     foundation::StrategyInstanceID(facts_fixtures::filledUuid(6)), draw.period, {}};
  }
};

TEST_F(UnifiedSchedulerRecorderTest, PlanSourcesForwardTheRuntimeAndDisconnectedOnesFail) {
  StrategyRuntimePlanSource<FakeStrategyRuntime> adapter(std::make_shared<FakeStrategyRuntime>());
  const auto port = adapter.port();
  EXPECT_EQ(port.descriptor, FakeStrategyRuntime().descriptor());
  const auto draw = [](std::string_view p) { return strategy::DrawFact{modelPeriod(p), kStart, {1, 2, 3}}; };
  const auto plan = run(port.makePlan(draw("1001")));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->targetPeriod, modelPeriod("1001"));
  EXPECT_FALSE(run(adapter.makePlan(draw("none"))));
  try {
    run(port.makePlan(draw("bad")));
    ADD_FAILURE() << "no error";
  } catch (const kit::Error& error) {
    EXPECT_EQ(error.code(), "runtimeFailed");
  }
  const auto disconnected = StrategyPlanSource::disconnected(FakeStrategyRuntime().descriptor());
  EXPECT_THROW(run(disconnected.makePlan(draw("1001"))), kit::ClosurePortError);
}

}  // namespace
}  // namespace orv::distribution
