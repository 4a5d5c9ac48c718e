#include "distribution/UnifiedSchedulerBinding.h"

#include <unordered_map>

namespace orv::distribution {

namespace {

using BindingError = UnifiedSchedulerBindingError;

bool sameSession(const foundation::AccountSessionIdentity& a, const foundation::AccountSessionIdentity& b) {
  return a.userID == b.userID && a.accountID == b.accountID && a.generation == b.generation &&
         a.sessionInstanceID == b.sessionInstanceID;
}

}  // namespace

std::string_view bindingWord(const UnifiedSchedulerBindingError& error) noexcept {
  return std::visit(
      [](const auto& c) -> std::string_view {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, BindingError::EmptyCommands>) return "binding_empty_commands";
        if constexpr (std::is_same_v<C, BindingError::MixedCommandFacts>) return "binding_mixed_commands";
        if constexpr (std::is_same_v<C, BindingError::CycleMismatch>) return "binding_cycle_mismatch";
        if constexpr (std::is_same_v<C, BindingError::SnapshotMismatch>) return "binding_snapshot_mismatch";
        if constexpr (std::is_same_v<C, BindingError::SnapshotIneligible>) return "binding_snapshot_ineligible";
        if constexpr (std::is_same_v<C, BindingError::LedgerAccountMismatch>) return "binding_ledger_account_mismatch";
        if constexpr (std::is_same_v<C, BindingError::LedgerAccountIneligible>) {
          return "binding_ledger_account_ineligible";
        }
        if constexpr (std::is_same_v<C, BindingError::WritePortMismatch>) return "binding_write_port_mismatch";
        if constexpr (std::is_same_v<C, BindingError::LedgerCommandMismatch>) return "binding_ledger_command_mismatch";
      },
      error.errorCase());
}

void UnifiedSchedulerBindingValidator::validate(const UnifiedSchedulerBindingInputs& in) {
  // 1. Something to bind.
  if (in.commands.empty()) throw BindingError(BindingError::EmptyCommands{});
  const auto& first = in.commands.front();

  // 2. One account, one cycle, one session.
  for (const auto& command : in.commands) {
    if (command.accountID != in.accountID || command.targetPeriod != first.targetPeriod ||
        command.strategyID != first.strategyID || command.strategyInstanceID != first.strategyInstanceID ||
        command.planIdentity != first.planIdentity || command.replaySeedDigest != first.replaySeedDigest ||
        command.sessionGeneration != first.sessionGeneration || command.sessionInstanceID != first.sessionInstanceID) {
      throw BindingError(BindingError::MixedCommandFacts{});
    }
  }

  // 3. The ledger's frozen cycle is this cycle, and the commands are of it.
  if (in.ledgerCycle.state != LedgerCycleState::frozen || in.ledgerCycle.context != in.context ||
      first.targetPeriod != in.context.targetPeriod || first.strategyID != in.context.strategyID ||
      first.strategyInstanceID != in.context.strategyInstanceID || first.planIdentity != in.context.planIdentity ||
      first.replaySeedDigest != in.context.replaySeedDigest) {
    throw BindingError(BindingError::CycleMismatch{});
  }

  // 4. The snapshot is of this user's account, and (unless retried) of the frozen session.
  const bool retry = in.authorizedRetryOriginalAttemptID.has_value();
  if (!in.snapshot) throw BindingError(BindingError::SnapshotMismatch{});
  const auto& snapshot = *in.snapshot;
  const auto& identity = snapshot.identity;
  if (identity.userID != in.userID || identity.accountID != in.accountID) {
    throw BindingError(BindingError::SnapshotMismatch{});
  }
  if (!retry && (identity.generation != first.sessionGeneration || identity.sessionInstanceID != first.sessionInstanceID)) {
    throw BindingError(BindingError::SnapshotMismatch{});
  }

  // 5. Online, enabled, and any pause is one this submission may pass.
  if (snapshot.connection != AccountConnectionState::online ||
      snapshot.userParticipation != UserParticipationState::enabled) {
    throw BindingError(BindingError::SnapshotIneligible{});
  }
  const auto& batch = in.authorizedBatchAttemptIDs;
  if (retry) {
    const auto& original = *in.authorizedRetryOriginalAttemptID;
    if (!snapshot.manualAssistance) throw BindingError(BindingError::SnapshotIneligible{});
    const auto& pause = snapshot.manualAssistance->identity;
    const bool pauseOfThisRetry =
        pause.actionID == original || (batch.contains(original) && batch.contains(pause.actionID));
    if (!(pauseOfThisRetry && sameSession(pause.session, identity) && pause.targetPeriod == in.context.targetPeriod)) {
      throw BindingError(BindingError::SnapshotIneligible{});
    }
  } else if (snapshot.manualAssistance) {
    const auto& pause = snapshot.manualAssistance->identity;
    if (!batch.contains(pause.actionID) || !sameSession(pause.session, identity) ||
        pause.targetPeriod != in.context.targetPeriod) {
      throw BindingError(BindingError::SnapshotIneligible{});
    }
  }

  // 6. The ledger's account row is of this account's current session.
  const auto& account = in.ledgerAccount;
  if (account.accountID != in.accountID || account.sessionGeneration != identity.generation ||
      account.sessionInstanceID != identity.sessionInstanceID) {
    throw BindingError(BindingError::LedgerAccountMismatch{});
  }

  // 7. Logged in, not disabled, and its pause flag fits the attempt.
  if (!account.loggedIn || account.userDisabled || (!retry && account.assistancePaused && batch.empty()) ||
      (retry && !account.assistancePaused)) {
    throw BindingError(BindingError::LedgerAccountIneligible{});
  }

  // 8. The write port places the order in this very session.
  if (!sameSession(in.writePortIdentity, identity)) throw BindingError(BindingError::WritePortMismatch{});

  // 9. The ledger holds exactly these commands.
  std::unordered_map<DistributionCommandID, const FrozenDistributionCommand*> byID;
  for (const auto& command : in.commands) {
    if (!byID.emplace(command.commandID, &command).second) throw BindingError(BindingError::LedgerCommandMismatch{});
  }
  std::size_t kept = 0;
  for (const auto& fact : in.ledgerCommands) {
    const auto found = byID.find(fact.commandID);
    if (found == byID.end()) continue;
    ++kept;
    if (!exactlyMatches(*found->second, fact, in.context)) throw BindingError(BindingError::LedgerCommandMismatch{});
  }
  if (kept != in.commands.size()) throw BindingError(BindingError::LedgerCommandMismatch{});
}

bool UnifiedSchedulerBindingValidator::exactlyMatches(const FrozenDistributionCommand& command,
                                                      const LedgerCommandFact& fact,
                                                      const FrozenDistributionCycleContext& context) {
  return fact.cycleID == context.cycleID && fact.accountID == command.accountID &&
         fact.targetPeriod == command.targetPeriod && fact.strategyID == command.strategyID &&
         fact.strategyInstanceID == command.strategyInstanceID && fact.planIdentity == command.planIdentity &&
         fact.replaySeedDigest == command.replaySeedDigest && fact.sessionGeneration == command.sessionGeneration &&
         fact.sessionInstanceID == command.sessionInstanceID && fact.productID == command.productID &&
         fact.playID == command.playID && fact.itemKey == command.itemKey && fact.originalReal == command.originalReal &&
         fact.targetReal == command.targetReal && fact.allocatedReal == command.allocatedReal &&
         fact.shareRatio == command.shareRatio && fact.allocationWeightPercent == command.allocationWeightPercent &&
         fact.inputAmountMode == command.inputAmountMode &&
         fact.virtualBeforeRounding == command.virtualBeforeRounding && fact.finalVirtual == command.finalVirtual &&
         fact.finalVirtualRounding == command.finalVirtualRounding && fact.market == command.market &&
         fact.frozenOdds == command.frozenOdds && fact.rebate == command.rebate;
}

}  // namespace orv::distribution
