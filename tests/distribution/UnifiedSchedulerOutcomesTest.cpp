// What the scheduler makes of a write port's answer: the staged response with its receipt lines, the
// boundary preservation for an unanswered send, the pause shown on the snapshot and the safe codes.

#include <gtest/gtest.h>

#include "UnifiedSchedulerFixtures.h"

namespace orv::distribution {
namespace {

using namespace scheduler_fixtures;

class UnifiedSchedulerOutcomesTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    signIn(session_);
    context_ = freeze("1001", session_);
    commands_ = run(ledger_->commandFacts(context_.cycleID));
  }

  foundation::AccountActionIdentity action() const { return {attempt_, session_, context_.targetPeriod}; }
  std::vector<FrozenDistributionCommand> frozenCommands() const {
    std::vector<FrozenDistributionCommand> out;
    for (const char* key : {"K1", "K2"}) {
      out.push_back(test::ledger::sampleCommand(context_, session_.accountID, session_.generation,
                                                session_.sessionInstanceID, key));
    }
    return out;
  }
  foundation::AccountSubmissionCommand outbound() const {
    foundation::AccountSubmissionCommand command{action(), std::nullopt, {}};
    for (const auto& c : frozenCommands()) {
      command.items.push_back({c.commandID.rawValue().lowerString(), c.productID, c.playID, ff::amount("200"),
                               ff::amount("1.95")});
    }
    return command;
  }
  // A successful answer whose lines name the items by `idOf` of the command identifier.
  foundation::AccountPlatformSubmissionResponse answer(std::function<std::string(const kit::Uuid&)> idOf) const {
    foundation::AccountPlatformSubmissionResponse response{action(), true, context_.targetPeriod, {}};
    int n = 0;
    for (const auto& c : frozenCommands()) {
      response.items.push_back({idOf(c.commandID.rawValue()), "NO" + std::to_string(++n), ff::amount("1.95")});
    }
    return response;
  }
  void persist(foundation::AccountPlatformSubmissionResponse response) {
    run(SchedulerAccess::persist(scheduler_, std::move(response), outbound(), frozenCommands(), attempt_));
  }
  std::optional<LedgerPlatformResponseFact> staged() {
    const auto facts = run(ledger_->platformResponseFacts(context_.cycleID));
    const auto found = facts.find(attempt_);
    if (found == facts.end()) return std::nullopt;
    return found->second;
  }

  const foundation::AccountSessionIdentity session_ = ff::session(1);
  const foundation::ActionID attempt_ = ff::actionNumber(1);
  FrozenDistributionCycleContext context_ = test::ledger::sampleContext("scheduler/1001", "1001");
  std::vector<LedgerCommandFact> commands_;
};

TEST_F(UnifiedSchedulerOutcomesTest, AReceiptNamingTheLowerCaseCommandsIsStagedAndSucceeds) {
  crossBoundary(attempt_, context_, session_);
  persist(answer([](const kit::Uuid& id) { return id.lowerString(); }));
  const auto fact = staged();
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->kind, LedgerResponseKind::success);
  EXPECT_EQ(run(ledger_->receiptFacts(attempt_)).size(), 2u);
  EXPECT_EQ(run(ledger_->classifyResponse(attempt_)), LedgerAttemptState::receiptSuccess);
}

TEST_F(UnifiedSchedulerOutcomesTest, UpperCaseLinesFailTheValidatorAndAreStagedAsInvalid) {
  crossBoundary(attempt_, context_, session_);
  persist(answer([](const kit::Uuid& id) { return id.upperString(); }));
  const auto fact = staged();
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->kind, LedgerResponseKind::invalid);
  EXPECT_EQ(run(ledger_->attemptFailureCode(attempt_)), "receipt_items_mismatch");
  EXPECT_EQ(run(ledger_->classifyResponse(attempt_)), LedgerAttemptState::pendingManual);
}

TEST_F(UnifiedSchedulerOutcomesTest, ALineTheValidatorTrimsButNoCommandHasExactlyStagesNothing) {
  crossBoundary(attempt_, context_, session_);
  expectSchedulerError<SchedulerError::FrozenFactsMismatch>(
      [&] { persist(answer([](const kit::Uuid& id) { return id.lowerString() + " "; })); });
  const auto fact = staged();
  EXPECT_FALSE(fact && fact->kind);
  EXPECT_EQ(run(ledger_->attemptFact(attempt_)).state, LedgerAttemptState::sendBoundaryCrossed);
  EXPECT_TRUE(run(ledger_->receiptFacts(attempt_)).empty());
}

TEST_F(UnifiedSchedulerOutcomesTest, ARefusalIsStagedAsAFailureWithItsCode) {
  crossBoundary(attempt_, context_, session_);
  auto refused = answer([](const kit::Uuid& id) { return id.lowerString(); });
  refused.platformReportedSuccess = false;
  refused.items.clear();
  persist(refused);
  ASSERT_TRUE(staged());
  EXPECT_EQ(staged()->kind, LedgerResponseKind::failure);
  EXPECT_EQ(run(ledger_->attemptFailureCode(attempt_)), "platform_failure");
  EXPECT_EQ(run(ledger_->classifyResponse(attempt_)), LedgerAttemptState::explicitFailure);
}

TEST(UnifiedSchedulerSafeCodeTest, EveryScalarOutsideTheSafeSetBecomesAnUnderscore) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b:c", "a_b:c"},
      {"boundary_timed-out:7", "boundary_timed-out:7"},
      {std::string(100, 'x'), std::string(64, 'x')},
      {"", "unclassified"},
      {"平台明确拒绝", "______"},
      {"e\u0301/.", "e___"},  // a composed character gives one underscore per scalar
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(UnifiedDistributionScheduler::safeCode(text), code) << text;
}

TEST_F(UnifiedSchedulerOutcomesTest, PreservationKeepsTheAttemptForAPersonAndPausesTheAccount) {
  run(ledger_->recordSubmissionIntent(attempt_, context_.cycleID, session_.accountID,
                                      {commands_[0].commandID, commands_[1].commandID}));
  EXPECT_EQ(run(SchedulerAccess::preserve(scheduler_, session_, action(), attempt_, "boundary_timed_out")),
            LedgerAttemptState::pendingManual);
  const auto attempt = run(ledger_->attemptFact(attempt_));
  EXPECT_EQ(attempt.state, LedgerAttemptState::pendingManual);
  EXPECT_TRUE(attempt.sendBoundaryCrossed);
  EXPECT_TRUE(run(ledger_->accountFact(session_.accountID)).assistancePaused);
  const auto pause = shownPause(session_.accountID);
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->identity, action());
  EXPECT_EQ(pause->reasonCode, "submission_pending_manual");
  EXPECT_EQ(events(), (std::vector<Event>{{"submission_pending_manual", "boundary_timed_out"}}));
}

TEST_F(UnifiedSchedulerOutcomesTest, PreservationWithAShutLedgerStillPausesAndRecords) {
  run(ledger_->shutdown());
  EXPECT_EQ(run(SchedulerAccess::preserve(scheduler_, session_, action(), attempt_, "page_gone")),
            LedgerAttemptState::pendingManual);
  EXPECT_TRUE(shownPause(session_.accountID));
  EXPECT_EQ(events(), (std::vector<Event>{{"submission_pending_manual", "page_gone"}}));
}

TEST_F(UnifiedSchedulerOutcomesTest, APauseIsShownOnlyOnTheSameSessionAndNeverOverAnother) {
  // Another session of the account: nothing.
  run(SchedulerAccess::project(scheduler_, ff::session(1, 2), action(), LedgerAttemptState::explicitFailure));
  EXPECT_FALSE(shownPause(session_.accountID));

  run(SchedulerAccess::project(scheduler_, session_, action(), LedgerAttemptState::explicitFailure));
  const auto snapshot = run(store_->snapshot(session_.accountID));
  ASSERT_TRUE(snapshot && snapshot->manualAssistance);
  EXPECT_EQ(snapshot->manualAssistance->reasonCode, "submission_explicit_failure");
  EXPECT_EQ(snapshot->manualAssistance->identity, action());
  EXPECT_EQ(snapshot->manualAssistanceRevision, 1u);

  // A pause already shown stays.
  const foundation::AccountActionIdentity other{ff::actionNumber(2), session_, context_.targetPeriod};
  run(SchedulerAccess::project(scheduler_, session_, other, LedgerAttemptState::pendingManual));
  EXPECT_EQ(shownPause(session_.accountID)->identity, action());
  EXPECT_EQ(run(store_->snapshot(session_.accountID))->manualAssistanceRevision, 1u);
}

}  // namespace
}  // namespace orv::distribution
