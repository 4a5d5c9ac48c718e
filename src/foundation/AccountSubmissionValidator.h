#pragma once

#include <string_view>

#include "foundation/AccountSubmissionCommand.h"

namespace orv::foundation {

// Judges a platform response to a submitted command. A receipt counts as succeeded only if the
// platform reports success for the same action and draw period, answers every item of the command
// exactly once, and gives each line a distinct, non-empty order number and positive odds. An
// explicit refusal is a definite failure; everything else waits for a person. Never fails.
struct AccountSubmissionValidator {
  AccountSubmissionValidator() = delete;

  // Reason codes, in the order the checks run.
  static constexpr std::string_view kIdentityMismatch = "identity_mismatch";
  static constexpr std::string_view kPlatformFailure = "platform_failure";  // the only definite failure
  static constexpr std::string_view kMissingStatus = "missing_status";
  static constexpr std::string_view kPeriodMismatch = "period_mismatch";
  static constexpr std::string_view kInvalidCommandItems = "invalid_command_items";
  static constexpr std::string_view kReceiptItemsMismatch = "receipt_items_mismatch";
  static constexpr std::string_view kEmptyOddNo = "empty_odd_no";
  static constexpr std::string_view kDuplicateOddNo = "duplicate_odd_no";
  static constexpr std::string_view kInvalidOdds = "invalid_odds";

  // The first check that applies decides. Every outcome carries the command's identity, never the
  // response's.
  static AccountSubmissionOutcome classify(const AccountPlatformSubmissionResponse& response,
                                           const AccountSubmissionCommand& command);
};

}  // namespace orv::foundation
