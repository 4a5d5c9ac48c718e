#include "distribution/AccountInitialFactsCoordinator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ScriptedReadPort.h"
#include "SnapshotStoreHarness.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;
using namespace std::chrono_literals;
using foundation::AccountPlatformReadError;
using foundation::AccountPlatformReadFailure;

constexpr auto kLimit = 45s;

struct CoordinatorHarness : SnapshotStoreHarness {
  CoordinatorHarness() {
    coordinator = AccountInitialFactsCoordinator::create(io.get_executor(), store, [this] {
      return requestNumber(++issuedRequests);
    });
  }
  // Reads left in flight wait inside their scripted ports: releasing the coordinator cancels them,
  // and they unwind here.
  ~CoordinatorHarness() {
    coordinator.reset();
    io.restart();
    clock.runUntilIdle();
  }

  bool loginWith(ScriptedReadPort& port) {
    return run(coordinator->handleLoginSucceeded({port.port()->identity, now()}, port.port(), kLimit));
  }
  std::shared_ptr<test::Outcome<void>> startWaiting(const AccountID& account,
                                                    std::optional<AccountFactsRequestKind> kind = std::nullopt) {
    auto outcome = test::spawn(io.get_executor(), coordinator->waitForRefresh(account, std::move(kind)));
    io.restart();
    clock.runUntilIdle();
    return outcome;
  }
  std::size_t countOf(const std::string& outcome) {
    std::size_t n = 0;
    for (const auto& o : outcomes()) n += o == outcome;
    return n;
  }

  std::uint64_t issuedRequests = 0;
  std::shared_ptr<AccountInitialFactsCoordinator> coordinator;
};

TEST(AccountInitialFactsCoordinatorTest, LoginStartsTheFirstDisplayReadAndItsAnswerIsStored) {
  CoordinatorHarness h;
  ScriptedReadPort other(session(1, 2));
  EXPECT_FALSE(h.run(h.coordinator->handleLoginSucceeded({session(1), h.now()}, other.port(), kLimit)));
  EXPECT_FALSE(h.run(h.store->snapshot(accountA())));  // the store saw no login

  ScriptedReadPort port(session(1));
  ASSERT_TRUE(h.loginWith(port));
  ASSERT_EQ(port.reads().size(), 1u);
  EXPECT_EQ(port.reads()[0].kind, AccountFactsRequestKind::initialDisplay());
  EXPECT_TRUE(h.loginWith(port));  // the same session again: no second read
  EXPECT_EQ(port.reads().size(), 1u);

  auto waiter = h.startWaiting(accountA());
  EXPECT_FALSE(waiter->done);
  h.advance(1);
  port.answerLast(h.now());
  h.clock.runUntilIdle();
  EXPECT_TRUE(waiter->done);
  EXPECT_TRUE(h.snapshotOf(accountA()).hasValidatedDisplayFacts());

  // The waiter cleared the entry and its sleeping time limit: nothing reports at 45 s.
  h.advance(60);
  EXPECT_EQ(h.countOf("timeout"), 0u);
  EXPECT_EQ(h.countOf("rejected_stale_failure"), 0u);
  EXPECT_EQ(h.clock.sleeperCount(), 0u);
}

TEST(AccountInitialFactsCoordinatorTest, QuickAnswerWithoutWaiterLeavesAStaleTimeoutForTheStoreToRefuse) {
  CoordinatorHarness h;
  ScriptedReadPort port(session(1));
  port.setAutoAnswer([&](const AccountFactsRequest& r) { return ScriptedReadPort::envelopeFor(r, h.now()); });
  ASSERT_TRUE(h.loginWith(port));
  EXPECT_EQ(h.countOf("succeeded"), 1u);
  h.advance(45);
  EXPECT_EQ(h.countOf("rejected_stale_failure"), 1u);
  EXPECT_TRUE(port.cancels().empty());  // a refused timeout asks the port for nothing
}

TEST(AccountInitialFactsCoordinatorTest, SilentPortTimesOutAtTheLimitThenIsCancelled) {
  CoordinatorHarness h;
  ScriptedReadPort port(session(1));
  ASSERT_TRUE(h.loginWith(port));
  auto waiter = h.startWaiting(accountA(), AccountFactsRequestKind::initialDisplay());
  h.advance(44.999);
  EXPECT_FALSE(waiter->done);
  EXPECT_EQ(h.countOf("timeout"), 0u);
  h.advance(0.001);
  EXPECT_TRUE(waiter->done);
  EXPECT_EQ(h.countOf("timeout"), 1u);
  EXPECT_EQ(port.cancels(), std::vector{requestNumber(1)});
  EXPECT_EQ(h.snapshotOf(accountA()).initialDisplayRequest->phase, AccountFactsRequestPhase::timedOut());

  // The waiter's clean-up stopped the read: a late answer finds nobody to report it.
  port.answerLast(h.now());
  h.clock.runUntilIdle();
  EXPECT_FALSE(h.snapshotOf(accountA()).displayProjection);

  // Without a waiter the read runs on past its limit, and its late display answer is still taken.
  ScriptedReadPort unwatched(sessionOf(accountB(), 1));
  ASSERT_TRUE(h.loginWith(unwatched));
  h.advance(45);
  EXPECT_EQ(h.snapshotOf(accountB()).initialDisplayRequest->phase, AccountFactsRequestPhase::timedOut());
  unwatched.answerLast(h.now());
  h.clock.runUntilIdle();
  EXPECT_TRUE(h.snapshotOf(accountB()).hasValidatedDisplayFacts());
}

TEST(AccountInitialFactsCoordinatorTest, SupersededReadReleasesItsWaitersAndReportsNothing) {
  CoordinatorHarness h;
  ScriptedReadPort port(session(1));
  ASSERT_TRUE(h.loginWith(port));
  auto waiter = h.startWaiting(accountA());
  const auto eventsBefore = h.events().size();

  ASSERT_TRUE(h.run(h.coordinator->refreshExecutionFacts(session(1), port.port(), period("1001"), requirements(), kLimit)));
  EXPECT_TRUE(waiter->done);
  EXPECT_EQ(port.cancels(), std::vector{requestNumber(1)});
  const auto events = h.events();
  ASSERT_EQ(events.size(), eventsBefore + 1);  // only the new read's start
  EXPECT_EQ(events.back().kind, AccountSnapshotEventKind::executionRequest);
  EXPECT_EQ(events.back().outcomeCode, "started");

  // Another period is another kind: no wait.
  EXPECT_TRUE(h.startWaiting(accountA(), AccountFactsRequestKind::execution(period("1002")))->done);

  h.advance(1);
  port.answerLast(h.now());
  h.clock.runUntilIdle();
  const DistributionFreezeBoundary collecting{period("1001"), DistributionFreezeState::collecting};
  EXPECT_EQ(h.run(h.store->participationDecision(session(1), collecting)),
            AccountParticipationDecision::eligibleCurrentPeriod(period("1001")));
  EXPECT_EQ(h.rejected(), 0);
}

TEST(AccountInitialFactsCoordinatorTest, ReadEndingsAreReportedAsTheirFailures) {
  struct Case {
    const char* name;
    std::function<void(ScriptedReadPort&, const AccountFactsRequest&)> answer;
    const char* outcome;
  };
  const std::vector<Case> cases = {
      {"page failure",
       [](auto& p, const auto& r) {
         p.answer(r.requestID, std::make_exception_ptr(AccountPlatformReadError(AccountPlatformReadFailure::sessionChanged)));
       },
       "session_changed"},
      {"aborted read",
       [](auto& p, const auto& r) {
         p.answer(r.requestID, std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)));
       },
       "cancelled"},
      {"any other error",
       [](auto& p, const auto& r) { p.answer(r.requestID, std::make_exception_ptr(std::runtime_error("boom"))); },
       "unavailable"},
      {"facts of another request",
       [](auto& p, const auto& r) {
         auto envelope = ScriptedReadPort::envelopeFor(r, kStart);
         envelope.requestID = requestNumber(77);
         p.answer(r.requestID, envelope);
       },
       "identity_mismatch"},
      {"facts of another kind",
       [](auto& p, const auto& r) {
         auto envelope = ScriptedReadPort::envelopeFor(r, kStart);
         envelope.kind = AccountFactsRequestKind::execution(period("1001"));
         p.answer(r.requestID, envelope);
       },
       "identity_mismatch"},
  };
  for (const auto& c : cases) {
    CoordinatorHarness h;
    ScriptedReadPort port(session(1));
    ASSERT_TRUE(h.loginWith(port));
    c.answer(port, port.reads().back());
    h.clock.runUntilIdle();
    EXPECT_EQ(h.lastOutcome(), c.outcome) << c.name;
  }
}

TEST(AccountInitialFactsCoordinatorTest, RefreshesNeedTheStoresSessionAndValidRequirements) {
  CoordinatorHarness h;
  ScriptedReadPort port(session(2));
  EXPECT_FALSE(h.run(h.coordinator->refreshInitialDisplay(session(2), port.port(), kLimit)));  // no snapshot
  ASSERT_TRUE(h.loginWith(port));
  ScriptedReadPort older(session(1));
  EXPECT_FALSE(h.run(h.coordinator->refreshInitialDisplay(session(1), older.port(), kLimit)));
  EXPECT_FALSE(h.run(h.coordinator->refreshInitialDisplay(session(1), port.port(), kLimit)));  // port of another session
  auto empty = requirements();
  empty.playsByProduct.clear();
  auto foreign = requirements();
  foreign.playsByProduct[product("orvane20")].insert(play("sum.27"));
  for (const auto& required : {empty, foreign, requirements(0.5)}) {
    EXPECT_FALSE(h.run(h.coordinator->refreshExecutionFacts(session(2), port.port(), period("1001"), required, kLimit)));
  }
  EXPECT_EQ(port.reads().size(), 1u);  // only the login's read started
}

TEST(AccountInitialFactsCoordinatorTest, CancelAndInvalidateEndTheReadWithTheirReport) {
  CoordinatorHarness h;
  ScriptedReadPort port(session(1));
  ASSERT_TRUE(h.loginWith(port));
  auto waiter = h.startWaiting(accountA());
  h.run(h.coordinator->cancelRefresh(accountA()));
  EXPECT_TRUE(waiter->done);
  EXPECT_EQ(h.lastOutcome(), "cancelled");
  EXPECT_EQ(port.cancels(), std::vector{requestNumber(1)});
  EXPECT_TRUE(h.startWaiting(accountA())->done);  // the entry stays, finished

  // A newer session's read goes on when an older session is invalidated.
  ScriptedReadPort newer(session(2));
  ASSERT_TRUE(h.loginWith(newer));
  h.run(h.coordinator->invalidateSession(session(1)));
  EXPECT_EQ(h.lastOutcome(), "rejected_session_invalidation");
  EXPECT_FALSE(h.startWaiting(accountA())->done);

  h.run(h.coordinator->invalidateSession(session(2), AccountConnectionState::disconnected));
  const auto snapshot = h.snapshotOf(accountA());
  EXPECT_EQ(snapshot.initialDisplayRequest->phase, AccountFactsRequestPhase::superseded());
  EXPECT_EQ(snapshot.connection, AccountConnectionState::disconnected);
  EXPECT_EQ(newer.cancels(), std::vector{requestNumber(2)});
  h.advance(60);
  EXPECT_EQ(h.countOf("timeout"), 0u);
}

TEST(AccountInitialFactsCoordinatorTest, RestoreReleasesReadsInFlightWithoutReports) {
  CoordinatorHarness h;
  ScriptedReadPort a(session(1)), b(sessionOf(accountB(), 1));
  ASSERT_TRUE(h.loginWith(a));
  ASSERT_TRUE(h.loginWith(b));
  h.run(h.coordinator->setDistributionRunState(DistributionRuntimeState::running));
  auto waiterA = h.startWaiting(accountA());
  auto waiterAll = test::spawn(h.io.get_executor(), h.coordinator->waitForAllRefreshes());
  h.clock.runUntilIdle();
  const auto eventsBefore = h.events().size();

  const auto result = h.run(h.coordinator->restoreAtStartup({}, {}));
  EXPECT_EQ(result, AccountSnapshotRecoveryResult{});
  EXPECT_TRUE(waiterA->done);
  EXPECT_TRUE(waiterAll->done);
  EXPECT_EQ(a.cancels().size(), 1u);
  EXPECT_EQ(b.cancels().size(), 1u);
  EXPECT_EQ(h.events().size(), eventsBefore);
  EXPECT_EQ(h.run(h.coordinator->distributionRunState()), DistributionRuntimeState::stopped);
  h.advance(60);
  EXPECT_EQ(h.events().size(), eventsBefore);
  EXPECT_EQ(h.clock.sleeperCount(), 0u);
}

TEST(AccountInitialFactsCoordinatorTest, ReleasingTheCoordinatorWithReadsInFlightIsSafe) {
  CoordinatorHarness h;
  ScriptedReadPort port(session(1));
  ASSERT_TRUE(h.loginWith(port));
  h.coordinator.reset();  // its tasks are cancelled; they hold no reference to it
  h.clock.runUntilIdle();
  port.answerLast(h.now());
  h.advance(60);
  EXPECT_EQ(h.countOf("succeeded") + h.countOf("timeout"), 0u);
  EXPECT_EQ(h.clock.sleeperCount(), 0u);
}

// As the account facts hub would: a login, an execution read, the lease's life, then a pause and a
// newer login.
TEST(AccountInitialFactsCoordinatorTest, FactsHubRoadFromLoginToDetachedPause) {
  CoordinatorHarness h;
  ScriptedReadPort first(session(1));
  first.setAutoAnswer([&](const AccountFactsRequest& r) { return ScriptedReadPort::envelopeFor(r, h.now()); });
  ASSERT_TRUE(h.loginWith(first));
  ASSERT_TRUE(h.run(h.coordinator->refreshExecutionFacts(session(1), first.port(), period("1001"), requirements(120),
                                                         kLimit)));
  h.run(h.coordinator->waitForRefresh(accountA(), AccountFactsRequestKind::execution(period("1001"))));
  const DistributionFreezeBoundary collecting{period("1001"), DistributionFreezeState::collecting};
  EXPECT_EQ(h.run(h.store->participationDecision(session(1), collecting)),
            AccountParticipationDecision::eligibleCurrentPeriod(period("1001")));
  h.advance(120.001);
  EXPECT_EQ(h.run(h.store->participationDecision(session(1), collecting)),
            AccountParticipationDecision::missingExecutionFacts(period("1001")));

  ASSERT_TRUE(h.run(h.store->applyManualAssistance({session(1), pauseOf(session(1), "1001", h.now()), 1, h.now()})));
  ScriptedReadPort second(session(2));
  ASSERT_TRUE(h.loginWith(second));
  const auto snapshot = h.snapshotOf(accountA());
  EXPECT_EQ(snapshot.identity, session(2));
  EXPECT_FALSE(snapshot.manualAssistance);
  const auto cases = h.run(h.store->detachedManualAssistanceCases());
  ASSERT_EQ(cases.size(), 1u);
  EXPECT_EQ(cases[0].pause.identity.session, session(1));
  EXPECT_FALSE(cases[0].resolvedAt);
}

}  // namespace
}  // namespace orv::distribution
