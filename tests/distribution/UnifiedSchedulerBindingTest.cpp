// The binding proof before a send: one row per check of the validator, in its order, and the cases
// that must still bind.

#include <gtest/gtest.h>

#include <functional>

#include "AccountFactsFixtures.h"
#include "LedgerTestSupport.h"
#include "distribution/UnifiedSchedulerBinding.h"

namespace orv::distribution {
namespace {

namespace ff = facts_fixtures;
using Binding = UnifiedSchedulerBindingError;

LedgerCommandFact bindingFactOf(const FrozenDistributionCommand& c, const DistributionCycleID& cycleID) {
  return {c.commandID,          cycleID,         c.accountID,     c.targetPeriod,          c.strategyID,
          c.strategyInstanceID, c.planIdentity,  c.replaySeedDigest, c.sessionGeneration, c.sessionInstanceID,
          c.productID,          c.playID,        c.itemKey,       c.originalReal,          c.targetReal,
          c.allocatedReal,      c.shareRatio,    c.allocationWeightPercent, c.inputAmountMode, c.virtualBeforeRounding,
          c.finalVirtual,       c.finalVirtualRounding, c.market, c.frozenOdds,            c.rebate,
          LedgerCommandState::ready};
}

// An account A whose two frozen commands bind in every respect, as a plain first submission.
UnifiedSchedulerBindingInputs boundInputs() {
  const auto session = ff::session(1);
  const auto context = test::ledger::sampleContext("binding", "1001");
  std::vector<FrozenDistributionCommand> commands;
  for (const char* key : {"K1", "K2"}) {
    commands.push_back(test::ledger::sampleCommand(context, session.accountID, session.generation,
                                                   session.sessionInstanceID, key));
  }
  std::vector<LedgerCommandFact> facts;
  for (const auto& c : commands) facts.push_back(bindingFactOf(c, context.cycleID));
  // A row of another account in the same cycle, which the proof ignores.
  const auto other = ff::sessionOf(ff::accountB(), 1);
  facts.push_back(bindingFactOf(
      test::ledger::sampleCommand(context, other.accountID, other.generation, other.sessionInstanceID, "K1"),
      context.cycleID));
  return {ff::theUser(),
          context,
          session.accountID,
          commands,
          ff::onlineSnapshot(session),
          LedgerAccountFact{session.accountID, session.generation, session.sessionInstanceID, true, false, false,
                            std::nullopt},
          LedgerCycleFact{context, LedgerCycleState::frozen},
          facts,
          session,
          std::nullopt,
          {}};
}

const foundation::ActionID kRetried = ff::actionNumber(7);
const foundation::ActionID kOtherAttempt = ff::actionNumber(8);

// The inputs turned into an authorised retry of kRetried on a newer session, with the account held for
// the pause of `pausedAttempt` and `batch` authorised.
void makeRetry(UnifiedSchedulerBindingInputs& in, foundation::ActionID pausedAttempt,
               std::unordered_set<foundation::ActionID> batch) {
  const auto newer = ff::session(2);
  auto snapshot = ff::onlineSnapshot(newer);
  snapshot.manualAssistance = ManualAssistancePause({pausedAttempt, newer, in.context.targetPeriod}, "x", ff::kStart);
  in.snapshot = snapshot;
  in.ledgerAccount.sessionGeneration = newer.generation;
  in.ledgerAccount.sessionInstanceID = newer.sessionInstanceID;
  in.ledgerAccount.assistancePaused = true;
  in.writePortIdentity = newer;
  in.authorizedRetryOriginalAttemptID = kRetried;
  in.authorizedBatchAttemptIDs = std::move(batch);
}

// A pause of `attempt` on the current session for `target`.
void holdFor(UnifiedSchedulerBindingInputs& in, foundation::ActionID attempt, std::string_view target = "1001") {
  in.snapshot->manualAssistance =
      ManualAssistancePause({attempt, in.snapshot->identity, ff::period(target)}, "x", ff::kStart);
}

struct BindingCase {
  const char* name;
  std::function<void(UnifiedSchedulerBindingInputs&)> change;
  std::optional<std::string_view> refusal;  // the case's code; none when it binds
};

TEST(UnifiedSchedulerBindingTest, EachCheckRefusesWhatItGuardsAndOnlyThat) {
  using Mixed = Binding::MixedCommandFacts;
  const BindingCase cases[] = {
      {"everything binds", [](auto&) {}, std::nullopt},
      // 1
      {"no commands, before the absent snapshot",
       [](auto& in) {
         in.commands.clear();
         in.snapshot.reset();
       },
       Binding::EmptyCommands::kCode},
      // 2
      {"a command of another account", [](auto& in) { in.commands[1].accountID = ff::accountB(); }, Mixed::kCode},
      {"the account argument differs from every command", [](auto& in) { in.accountID = ff::accountB(); }, Mixed::kCode},
      {"a command of another period", [](auto& in) { in.commands[1].targetPeriod = ff::period("1002"); }, Mixed::kCode},
      {"a command of another session generation", [](auto& in) { in.commands[1].sessionGeneration = 2; }, Mixed::kCode},
      // 3
      {"the ledger's cycle needs attention",
       [](auto& in) { in.ledgerCycle.state = LedgerCycleState::needsAttention; }, Binding::CycleMismatch::kCode},
      {"the ledger's cycle is archived", [](auto& in) { in.ledgerCycle.state = LedgerCycleState::archived; },
       Binding::CycleMismatch::kCode},
      {"the ledger's cycle is a draft", [](auto& in) { in.ledgerCycle.state = LedgerCycleState::draft; },
       Binding::CycleMismatch::kCode},
      {"the ledger's cycle has another context",
       [](auto& in) { in.ledgerCycle.context.targetPeriod = ff::period("1002"); }, Binding::CycleMismatch::kCode},
      {"the commands are of another plan",
       [](auto& in) {
         const auto other = test::ledger::sampleContext("binding/other", "1001");
         for (auto& c : in.commands) c.planIdentity = other.planIdentity;
       },
       Binding::CycleMismatch::kCode},
      // 4
      {"no snapshot", [](auto& in) { in.snapshot.reset(); }, Binding::SnapshotMismatch::kCode},
      {"a snapshot of another user", [](auto& in) { in.snapshot->identity.userID = ff::otherUser(); },
       Binding::SnapshotMismatch::kCode},
      {"a snapshot of another account", [](auto& in) { in.snapshot->identity.accountID = ff::accountB(); },
       Binding::SnapshotMismatch::kCode},
      {"logged in again after the freeze", [](auto& in) { in.snapshot = ff::onlineSnapshot(ff::session(2)); },
       Binding::SnapshotMismatch::kCode},
      {"a retry may run on the newer session", [](auto& in) { makeRetry(in, kRetried, {}); }, std::nullopt},
      // 5
      {"disconnected", [](auto& in) { in.snapshot->connection = AccountConnectionState::disconnected; },
       Binding::SnapshotIneligible::kCode},
      {"disabled by the user", [](auto& in) { in.snapshot->userParticipation = UserParticipationState::disabled; },
       Binding::SnapshotIneligible::kCode},
      {"held, submitted plainly without a batch", [](auto& in) { holdFor(in, kOtherAttempt); },
       Binding::SnapshotIneligible::kCode},
      {"held by an attempt of the batch",
       [](auto& in) {
         holdFor(in, kOtherAttempt);
         in.authorizedBatchAttemptIDs = {kOtherAttempt};
         in.ledgerAccount.assistancePaused = true;
       },
       std::nullopt},
      {"held by an attempt of the batch for another period",
       [](auto& in) {
         holdFor(in, kOtherAttempt, "999");
         in.authorizedBatchAttemptIDs = {kOtherAttempt};
       },
       Binding::SnapshotIneligible::kCode},
      {"a retry of an account that is not held",
       [](auto& in) {
         makeRetry(in, kRetried, {});
         in.snapshot->manualAssistance.reset();
       },
       Binding::SnapshotIneligible::kCode},
      {"a retry held by another attempt, both in the batch",
       [](auto& in) { makeRetry(in, kOtherAttempt, {kRetried, kOtherAttempt}); }, std::nullopt},
      {"a retry held by another attempt, only that one in the batch",
       [](auto& in) { makeRetry(in, kOtherAttempt, {kOtherAttempt}); }, Binding::SnapshotIneligible::kCode},
      {"a retry whose pause names an older session",
       [](auto& in) {
         makeRetry(in, kRetried, {});
         in.snapshot->manualAssistance->identity.session = ff::session(1);
       },
       Binding::SnapshotIneligible::kCode},
      // 6
      {"the ledger's row is of another account", [](auto& in) { in.ledgerAccount.accountID = ff::accountB(); },
       Binding::LedgerAccountMismatch::kCode},
      {"the ledger's row is of another session", [](auto& in) { in.ledgerAccount.sessionGeneration = 2; },
       Binding::LedgerAccountMismatch::kCode},
      // 7
      {"logged out in the ledger", [](auto& in) { in.ledgerAccount.loggedIn = false; },
       Binding::LedgerAccountIneligible::kCode},
      {"disabled in the ledger", [](auto& in) { in.ledgerAccount.userDisabled = true; },
       Binding::LedgerAccountIneligible::kCode},
      {"held in the ledger, submitted plainly without a batch",
       [](auto& in) { in.ledgerAccount.assistancePaused = true; }, Binding::LedgerAccountIneligible::kCode},
      {"a retry of an account the ledger does not hold",
       [](auto& in) {
         makeRetry(in, kRetried, {});
         in.ledgerAccount.assistancePaused = false;
       },
       Binding::LedgerAccountIneligible::kCode},
      // 8
      {"a write port of an older session",
       [](auto& in) {
         makeRetry(in, kRetried, {});
         in.writePortIdentity = ff::session(1);
       },
       Binding::WritePortMismatch::kCode},
      {"a write port of another user", [](auto& in) { in.writePortIdentity.userID = ff::otherUser(); },
       Binding::WritePortMismatch::kCode},
      // 9
      {"a ledger amount written 5.00 for 5",
       [](auto& in) {
         in.commands[0].allocatedReal = test::ledger::dec("5");
         in.ledgerCommands[0].allocatedReal = test::ledger::dec("5.00");
       },
       Binding::LedgerCommandMismatch::kCode},
      {"a command without its ledger row", [](auto& in) { in.ledgerCommands.erase(in.ledgerCommands.begin()); },
       Binding::LedgerCommandMismatch::kCode},
      {"a ledger row of another cycle",
       [](auto& in) { in.ledgerCommands[1].cycleID = DistributionCycleID(ff::filledUuid(0x11)); },
       Binding::LedgerCommandMismatch::kCode},
      {"a ledger row of another market", [](auto& in) { in.ledgerCommands[1].market = "B"; },
       Binding::LedgerCommandMismatch::kCode},
      {"a repeated command", [](auto& in) { in.commands.push_back(in.commands[0]); },
       Binding::LedgerCommandMismatch::kCode},
      {"a row already completed still binds",
       [](auto& in) { in.ledgerCommands[0].state = LedgerCommandState::completed; }, std::nullopt},
      {"without the rows of other accounts", [](auto& in) { in.ledgerCommands.pop_back(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    auto inputs = boundInputs();
    c.change(inputs);
    try {
      UnifiedSchedulerBindingValidator::validate(inputs);
      EXPECT_FALSE(c.refusal) << c.name << ": bound";
    } catch (const Binding& error) {
      EXPECT_EQ(std::optional<std::string_view>(error.code()), c.refusal) << c.name;
    }
  }
}

TEST(UnifiedSchedulerBindingTest, EveryRefusalHasItsStoredWord) {
  const std::pair<Binding, std::string_view> words[] = {
      {Binding::EmptyCommands{}, "binding_empty_commands"},
      {Binding::MixedCommandFacts{}, "binding_mixed_commands"},
      {Binding::CycleMismatch{}, "binding_cycle_mismatch"},
      {Binding::SnapshotMismatch{}, "binding_snapshot_mismatch"},
      {Binding::SnapshotIneligible{}, "binding_snapshot_ineligible"},
      {Binding::LedgerAccountMismatch{}, "binding_ledger_account_mismatch"},
      {Binding::LedgerAccountIneligible{}, "binding_ledger_account_ineligible"},
      {Binding::WritePortMismatch{}, "binding_write_port_mismatch"},
      {Binding::LedgerCommandMismatch{}, "binding_ledger_command_mismatch"},
  };
  for (const auto& [error, word] : words) {
    EXPECT_EQ(bindingWord(error), word);
    EXPECT_TRUE(error.message().empty());
  }
}

}  // namespace
}  // namespace orv::distribution
