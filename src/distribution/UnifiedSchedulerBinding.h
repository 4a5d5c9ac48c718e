#pragma once

// The proof, before an account's share of a frozen cycle is sent, that everything the send uses
// belongs together: the account's frozen commands, the ledger's cycle, account row and command rows,
// the account's current snapshot and the session of the write port that will place the order.

#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/DistributionLedgerModels.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/CaseError.h"
#include "foundation/UuidIdentifier.h"

namespace orv::distribution {

// The first binding that does not hold; code() is the case name, with no message.
class UnifiedSchedulerBindingError
    : public foundation::CaseError<foundation::error_case::Plain<"emptyCommands">,
                                   foundation::error_case::Plain<"mixedCommandFacts">,
                                   foundation::error_case::Plain<"cycleMismatch">,
                                   foundation::error_case::Plain<"snapshotMismatch">,
                                   foundation::error_case::Plain<"snapshotIneligible">,
                                   foundation::error_case::Plain<"ledgerAccountMismatch">,
                                   foundation::error_case::Plain<"ledgerAccountIneligible">,
                                   foundation::error_case::Plain<"writePortMismatch">,
                                   foundation::error_case::Plain<"ledgerCommandMismatch">> {
 public:
  using EmptyCommands = foundation::error_case::Plain<"emptyCommands">;
  using MixedCommandFacts = foundation::error_case::Plain<"mixedCommandFacts">;
  using CycleMismatch = foundation::error_case::Plain<"cycleMismatch">;
  using SnapshotMismatch = foundation::error_case::Plain<"snapshotMismatch">;
  using SnapshotIneligible = foundation::error_case::Plain<"snapshotIneligible">;
  using LedgerAccountMismatch = foundation::error_case::Plain<"ledgerAccountMismatch">;
  using LedgerAccountIneligible = foundation::error_case::Plain<"ledgerAccountIneligible">;
  using WritePortMismatch = foundation::error_case::Plain<"writePortMismatch">;
  using LedgerCommandMismatch = foundation::error_case::Plain<"ledgerCommandMismatch">;

  using CaseError::CaseError;
};

// The stored word of a refusal: "binding_empty_commands", "binding_mixed_commands",
// "binding_cycle_mismatch", "binding_snapshot_mismatch", "binding_snapshot_ineligible",
// "binding_ledger_account_mismatch", "binding_ledger_account_ineligible", "binding_write_port_mismatch",
// "binding_ledger_command_mismatch".
std::string_view bindingWord(const UnifiedSchedulerBindingError& error) noexcept;

// What one binding check looks at.
struct UnifiedSchedulerBindingInputs {
  foundation::UserID userID;                         // the scheduler's user
  FrozenDistributionCycleContext context;            // the frozen cycle being submitted
  foundation::AccountID accountID;                   // the account being submitted
  std::vector<FrozenDistributionCommand> commands;   // that account's frozen commands
  std::optional<AccountDistributionSnapshot> snapshot;  // its current snapshot
  LedgerAccountFact ledgerAccount;                   // the ledger's account row
  LedgerCycleFact ledgerCycle;                       // the ledger's cycle row
  std::vector<LedgerCommandFact> ledgerCommands;     // the ledger's command rows (others are ignored)
  foundation::AccountSessionIdentity writePortIdentity;  // the session the write port is bound to
  // Present for an authorised retry: the attempt being retried.
  std::optional<foundation::ActionID> authorizedRetryOriginalAttemptID;
  // The attempts whose manual-assistance pause this submission may pass.
  std::unordered_set<foundation::ActionID> authorizedBatchAttemptIDs;
};

// Stateless: a pure check that returns or throws the first refusal.
class UnifiedSchedulerBindingValidator {
 public:
  // Throws UnifiedSchedulerBindingError; changes nothing. A command list that repeats a command
  // identifier is refused with ledgerCommandMismatch.
  static void validate(const UnifiedSchedulerBindingInputs& inputs);

 private:
  static bool exactlyMatches(const FrozenDistributionCommand& command, const LedgerCommandFact& fact,
                             const FrozenDistributionCycleContext& context);
};

}  // namespace orv::distribution
