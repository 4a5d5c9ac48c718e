#include "distribution/AccountSnapshotRecovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "AccountFactsFixtures.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;

// Restores run at 1000 s; display facts live 300 s.
const kit::Instant kRestoreNow = at(1000);

AccountSnapshotRecoveryValidator validator(double skew = 5) {
  return AccountSnapshotRecoveryValidator(theUser(), contract(), AccountExecutionFreshnessPolicy{300, skew});
}

// A record of generation 5 whose first display read (request 1) ran from 900 s to 901 s.
AccountSnapshotRecoveryRecord goodRecord() {
  const auto identity = session(5);
  AccountSnapshotRecoveryRecord record{identity,     AccountConnectionState::online,
                                       2,            UserParticipationState::enabled,
                                       1,            std::nullopt,
                                       0,            std::nullopt,
                                       std::nullopt, at(950)};
  record.initialDisplayRequest =
      AccountFactsRequestState{displayRequest(requestNumber(1), identity, at(900)), AccountFactsRequestPhase::succeeded(),
                               at(901)};
  record.displayProjection = displayProjectionOf(identity, requestNumber(1), at(900), at(901));
  return record;
}

struct RecordCase {
  const char* name;
  std::function<void(AccountSnapshotRecoveryRecord&)> change;
  bool accepted;
  double skew = 5;
};

TEST(AccountSnapshotRecoveryTest, RecordsAreJudgedStepByStep) {
  const auto failedRequest = [](AccountSnapshotRecoveryRecord& r) {
    r.initialDisplayRequest->phase = AccountFactsRequestPhase::failed("unavailable");
  };
  const std::vector<RecordCase> cases = {
      {"good", [](auto&) {}, true},
      {"updated 1 s ahead, skew 2 s", [](auto& r) { r.updatedAt = kRestoreNow.plus(1); }, true, 2},
      {"updated 1 s ahead, skew 0.5 s", [](auto& r) { r.updatedAt = kRestoreNow.plus(1); }, false, 0.5},
      {"updated before its own pause",
       [](auto& r) {
         r.manualAssistance = pauseOf(r.identity, "1001", at(960));
         r.manualAssistanceRevision = 1;
       },
       false},
      {"another user", [](auto& r) { r.identity.userID = otherUser(); }, false},
      {"generation 0", [](auto& r) { r.identity.generation = 0; }, false},
      {"pause of another session instance",
       [](auto& r) {
         r.manualAssistance = pauseOf(session(5, 2), "1001", at(940));
         r.manualAssistanceRevision = 1;
       },
       false},
      {"pause with revision 0", [](auto& r) { r.manualAssistance = pauseOf(r.identity, "1001", at(940)); }, false},
      {"no pause, revision 7", [](auto& r) { r.manualAssistanceRevision = 7; }, true},
      {"execution request as display request",
       [](auto& r) { r.initialDisplayRequest->request.kind = AccountFactsRequestKind::execution(period("1001")); },
       false},
      {"in flight with a completion",
       [](auto& r) { r.initialDisplayRequest->phase = AccountFactsRequestPhase::inFlight(); }, false},
      {"timed out without a completion",
       [](auto& r) {
         r.initialDisplayRequest->phase = AccountFactsRequestPhase::timedOut();
         r.initialDisplayRequest->completedAt.reset();
       },
       false},
      {"succeeded without projection", [](auto& r) { r.displayProjection.reset(); }, false},
      {"failed without projection",
       [&](auto& r) {
         failedRequest(r);
         r.displayProjection.reset();
       },
       true},
      {"projection written under another ttl",
       [](auto& r) { r.displayProjection->validUntil = r.displayProjection->factsObservedAt.plus(120); }, false},
      {"current projection of another request", [](auto& r) { r.displayProjection->requestID = requestNumber(2); },
       false},
      {"stale projection of another request beside a failed read",
       [&](auto& r) {
         failedRequest(r);
         r.displayProjection->requestID = requestNumber(2);
         r.displayProjection = r.displayProjection->markedStale();
       },
       true},
      {"stale projection of generation 3 in generation 5",
       [&](auto& r) {
         failedRequest(r);
         r.displayProjection = displayProjectionOf(session(3), requestNumber(2), at(800), at(801)).markedStale();
       },
       true},
      {"stale projection of generation 3 beside a succeeded read",
       [](auto& r) {
         r.displayProjection = displayProjectionOf(session(3), requestNumber(2), at(800), at(801)).markedStale();
       },
       false},
      {"stale projection of generation 6 in generation 5",
       [&](auto& r) {
         failedRequest(r);
         r.displayProjection = displayProjectionOf(session(6), requestNumber(2), at(800), at(801)).markedStale();
       },
       false},
      {"stale projection of another instance of generation 5",
       [&](auto& r) {
         failedRequest(r);
         r.displayProjection = displayProjectionOf(session(5, 2), requestNumber(2), at(800), at(801)).markedStale();
       },
       false},
  };
  for (const auto& c : cases) {
    auto record = goodRecord();
    c.change(record);
    EXPECT_EQ(validator(c.skew).normalize(record, kRestoreNow).has_value(), c.accepted) << c.name;
  }
}

TEST(AccountSnapshotRecoveryTest, ExpiredCurrentProjectionComesBackStale) {
  auto record = goodRecord();  // fresh until 1201 s
  const auto fresh = validator().normalize(record, at(1201));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->projection, record.displayProjection);
  EXPECT_EQ(fresh->request, record.initialDisplayRequest);

  const auto expired = validator().normalize(record, at(1201.5));
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->projection, record.displayProjection->markedStale());
}

TEST(AccountSnapshotRecoveryTest, DetachedCasesMustKeepTheirTimesInOrder) {
  const auto pause = pauseOf(session(2), "1001", at(100));
  const auto v = validator();
  EXPECT_TRUE(v.detachedCaseIsValid({pause, at(200), at(300)}, kRestoreNow));
  EXPECT_TRUE(v.detachedCaseIsValid({pause, at(200), std::nullopt}, kRestoreNow));
  EXPECT_FALSE(v.detachedCaseIsValid({pause, at(99), std::nullopt}, kRestoreNow));    // detached before paused
  EXPECT_FALSE(v.detachedCaseIsValid({pause, at(200), at(199)}, kRestoreNow));        // resolved before detached
  EXPECT_FALSE(v.detachedCaseIsValid({pause, at(200), at(1005.5)}, kRestoreNow));     // resolved beyond the skew
  EXPECT_FALSE(v.detachedCaseIsValid({pauseOf(sessionOf(accountA(), 2, 1, otherUser()), "1001", at(100)), at(200),
                                      std::nullopt},
                                     kRestoreNow));
}

}  // namespace
}  // namespace orv::distribution
