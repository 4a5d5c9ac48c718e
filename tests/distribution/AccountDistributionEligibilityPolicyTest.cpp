#include "distribution/AccountDistributionEligibilityPolicy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AccountFactsFixtures.h"
#include "distribution/DistributionRuntimeBoundary.h"
#include "distribution/DistributionRuntimeSnapshot.h"
#include "distribution/ManualAssistanceService.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;
using Decision = AccountParticipationDecision;

// An online, enabled account of generation 2 holding a lease for "1001", read at 10 s, fresh until
// 130 s.
AccountDistributionSnapshot leasedSnapshot() {
  auto snapshot = onlineSnapshot(session(2));
  auto read = succeededExecutionRead(session(2), period("1001"), at(9), at(10));
  snapshot.executionRequest = read.state;
  snapshot.executionFacts = read.lease;
  return snapshot;
}

const DistributionFreezeBoundary kCollecting1001{period("1001"), DistributionFreezeState::collecting};
const DistributionFreezeBoundary kFrozen1001{period("1001"), DistributionFreezeState::frozen};

struct DecisionCase {
  const char* name;
  std::function<void(AccountDistributionSnapshot&)> change;
  DistributionFreezeBoundary boundary;
  double now;
  Decision expected;
};

TEST(AccountDistributionEligibilityPolicyTest, DecidesByTheFirstMatchingRule) {
  const std::vector<DecisionCase> cases = {
      {"leased and collecting", [](auto&) {}, kCollecting1001, 20, Decision::eligibleCurrentPeriod(period("1001"))},
      {"disconnected", [](auto& s) { s.connection = AccountConnectionState::disconnected; }, kCollecting1001, 20,
       Decision::excludedLoggedOut()},
      {"logged out and disabled",
       [](auto& s) {
         s.connection = AccountConnectionState::loggedOut;
         s.userParticipation = UserParticipationState::disabled;
       },
       kCollecting1001, 20, Decision::excludedLoggedOut()},
      {"online, disabled and paused",
       [](auto& s) {
         s.userParticipation = UserParticipationState::disabled;
         s.manualAssistance = pauseOf(s.identity, "1001", at(5));
       },
       kCollecting1001, 20, Decision::excludedByUser()},
      {"paused under a frozen boundary", [](auto& s) { s.manualAssistance = pauseOf(s.identity, "1001", at(5)); },
       kFrozen1001, 20, Decision::excludedForManualAssistance()},
      {"paused for another period", [](auto& s) { s.manualAssistance = pauseOf(s.identity, "0999", at(5)); },
       kCollecting1001, 20, Decision::excludedForManualAssistance()},
      {"frozen without a lease", [](auto& s) { s.executionFacts.reset(); }, kFrozen1001, 20,
       Decision::eligibleFromNextPeriod()},
      {"frozen with a lease", [](auto&) {}, kFrozen1001, 20, Decision::eligibleFromNextPeriod()},
      {"collecting without a lease", [](auto& s) { s.executionFacts.reset(); }, kCollecting1001, 20,
       Decision::missingExecutionFacts(period("1001"))},
      {"lease for another period", [](auto&) {},
       DistributionFreezeBoundary{period("1002"), DistributionFreezeState::collecting}, 20,
       Decision::missingExecutionFacts(period("1002"))},
      {"lease of an earlier generation",
       [](auto& s) {
         auto read = succeededExecutionRead(session(1), period("1001"), at(9), at(10));
         s.executionRequest = read.state;
         s.executionFacts = read.lease;
       },
       kCollecting1001, 20, Decision::missingExecutionFacts(period("1001"))},
      {"lease no longer the current request",
       [](auto& s) { s.executionRequest->request.requestID = requestNumber(2); }, kCollecting1001, 20,
       Decision::missingExecutionFacts(period("1001"))},
      {"lease valid until exactly now", [](auto&) {}, kCollecting1001, 130,
       Decision::eligibleCurrentPeriod(period("1001"))},
      {"one microsecond after the lease", [](auto&) {}, kCollecting1001, 130.000001,
       Decision::missingExecutionFacts(period("1001"))},
  };
  for (const auto& c : cases) {
    auto snapshot = leasedSnapshot();
    c.change(snapshot);
    EXPECT_EQ(AccountDistributionEligibilityPolicy::decide(snapshot, c.boundary, at(c.now)), c.expected) << c.name;
  }
}

TEST(AccountDistributionEligibilityPolicyTest, SnapshotValuesKeepTheirVocabulary) {
  auto snapshot = onlineSnapshot(session(3));
  EXPECT_EQ(snapshot.connectionRevision, 0u);
  EXPECT_EQ(snapshot.updatedAt, kDistantPast);
  EXPECT_TRUE(snapshot.retainsParticipationIdentity());
  snapshot.connection = AccountConnectionState::disconnected;
  EXPECT_FALSE(snapshot.retainsParticipationIdentity());

  EXPECT_EQ(parseAccountConnectionState("offline"), std::nullopt);
  EXPECT_EQ(parseAccountConnectionState("loggedOut"), AccountConnectionState::loggedOut);
  EXPECT_EQ(toString(AccountDisplayFactsProjectionStatus::lastKnownStale), "last_known_stale");
  EXPECT_EQ(parseDistributionFreezeState("frozen"), DistributionFreezeState::frozen);
  EXPECT_EQ(parseUserParticipationState("Enabled"), std::nullopt);
  EXPECT_EQ(parseDistributionRuntimeState("needs_attention"), std::nullopt);
  EXPECT_EQ(parseDistributionRuntimeState("needsAttention"), DistributionRuntimeState::needsAttention);

  const std::string hundred(100, 'r');
  EXPECT_EQ(pauseOf(session(3), "1001", at(0)).reasonCode, "submission_pending_manual");
  EXPECT_EQ(ManualAssistancePause(AccountActionIdentity{actionNumber(1), session(3), period("1001")}, hundred, at(0))
                .reasonCode,
            std::string(64, 'r'));
  // Characters, not bytes: 70 three-byte characters keep 64 of them.
  std::string wide;
  for (int i = 0; i < 70; ++i) wide += "暂";
  EXPECT_EQ(ManualAssistancePause(AccountActionIdentity{actionNumber(1), session(3), period("1001")}, wide, at(0))
                .reasonCode.size(),
            64u * 3);

  const auto boundary = orvane28DistributionRuntimeBoundary();
  EXPECT_EQ(boundary.module, foundation::V3ModuleName::distributionRuntime);
  EXPECT_EQ(boundary.directDependencies,
            (std::set{foundation::V3ModuleName::foundation, foundation::V3ModuleName::accountRuntime,
                      foundation::V3ModuleName::strategyRuntime}));
}

TEST(AccountDistributionEligibilityPolicyTest, ValidatedDisplayFactsBelongToThisSessionsFirstRead) {
  auto snapshot = onlineSnapshot(session(4));
  EXPECT_FALSE(snapshot.hasValidatedDisplayFacts());
  snapshot.displayProjection = displayProjectionOf(session(4), requestNumber(1), at(0), at(1));
  EXPECT_TRUE(snapshot.hasValidatedDisplayFacts());

  auto stale = snapshot;
  stale.displayProjection = snapshot.displayProjection->markedStale();
  EXPECT_FALSE(stale.hasValidatedDisplayFacts());
  EXPECT_EQ(stale.displayProjection->markedStale(), *stale.displayProjection);

  auto earlier = snapshot;
  earlier.displayProjection->sourceIdentity = session(3);
  EXPECT_FALSE(earlier.hasValidatedDisplayFacts());

  auto fromExecution = snapshot;
  fromExecution.displayProjection->requestKind = AccountFactsRequestKind::execution(period("1001"));
  EXPECT_FALSE(fromExecution.hasValidatedDisplayFacts());
}

// --- manual assistance clearance ------------------------------------------------------------------

TEST(AccountDistributionEligibilityPolicyTest, ClearanceNamesTheFirstMismatch) {
  using enum ManualAssistanceClearFailure;
  const auto paused = [] {
    auto s = onlineSnapshot(session(4));
    s.manualAssistance = pauseOf(session(4), "1001", at(1), 7);
    s.manualAssistanceRevision = 3;
    return s;
  }();
  const AccountActionIdentity completion{actionNumber(7), session(4), period("1001")};

  struct Case {
    const char* name;
    AccountDistributionSnapshot snapshot;
    AccountActionIdentity completion;
    DistributionFreezeBoundary boundary;
    ManualAssistanceClearFailure expected;
  };
  auto unpaused = paused;
  unpaused.manualAssistance.reset();
  auto olderPause = paused;
  olderPause.manualAssistance = pauseOf(session(3), "1001", at(1), 7);
  const std::vector<Case> cases = {
      {"no pause", unpaused, completion, kCollecting1001, noActivePause},
      {"pause of generation 3 on generation 4", olderPause, completion, kCollecting1001, snapshotIdentityMismatch},
      {"completion of another session", paused, AccountActionIdentity{actionNumber(7), session(5), period("1001")},
       kCollecting1001, completionIdentityMismatch},
      {"another action", paused, AccountActionIdentity{actionNumber(8), session(4), period("1001")}, kCollecting1001,
       actionMismatch},
      {"another period", paused, AccountActionIdentity{actionNumber(7), session(4), period("1002")}, kCollecting1001,
       periodMismatch},
      {"boundary of another period", paused, completion,
       DistributionFreezeBoundary{period("1002"), DistributionFreezeState::collecting}, boundaryPeriodMismatch},
  };
  for (const auto& c : cases) {
    try {
      ManualAssistanceService::complete(c.snapshot, c.completion, c.boundary);
      ADD_FAILURE() << c.name << ": cleared";
    } catch (const ManualAssistanceClearError& error) {
      EXPECT_EQ(error.failure(), c.expected) << c.name;
    }
  }

  for (const auto& [boundary, effect] :
       {std::pair{kCollecting1001, ManualAssistanceFreezeEffect::clearedBeforeFreeze},
        std::pair{kFrozen1001, ManualAssistanceFreezeEffect::clearedAfterFreeze}}) {
    const auto clearance = ManualAssistanceService::complete(paused, completion, boundary);
    EXPECT_EQ(clearance.freezeEffect, effect);
    auto expected = paused;
    expected.manualAssistance.reset();
    EXPECT_EQ(clearance.snapshot, expected);  // revisions and updatedAt untouched
  }
}

}  // namespace
}  // namespace orv::distribution
