// Turning what a write port brought back into durable facts: staging and classifying the platform's
// answer, keeping an unanswered send for a person, and showing the pause on the account's snapshot.

#include <limits>
#include <unordered_map>

#include "distribution/DistributionDecimalMath.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "foundation/AccountSubmissionValidator.h"
#include "foundation/RawValueEnum.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace {

using SchedulerError = UnifiedSchedulerError;

bool isSafeScalar(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' || c == U'-' ||
         c == U':';
}

}  // namespace

std::string UnifiedDistributionScheduler::safeCode(std::string_view text) {
  std::string code;
  for (const char32_t c : kit::text::codePoints(text)) {
    if (code.size() == 64) break;  // every kept character is one byte
    code += isSafeScalar(c) ? static_cast<char>(c) : '_';
  }
  return code.empty() ? std::string("unclassified") : code;
}

asio::awaitable<void> UnifiedDistributionScheduler::persist(foundation::AccountPlatformSubmissionResponse response,
                                                            foundation::AccountSubmissionCommand outbound,
                                                            std::vector<FrozenDistributionCommand> commands,
                                                            foundation::ActionID attemptID) {
  using Outcome = foundation::AccountSubmissionOutcome;
  const Outcome outcome = foundation::AccountSubmissionValidator::classify(response, outbound);
  if (const auto* receipt = outcome.getIf<Outcome::ReceiptSucceeded>()) {
    std::unordered_map<std::string, DistributionCommandID> byText;
    for (const auto& command : commands) byText.emplace(command.commandID.rawValue().lowerString(), command.commandID);
    std::vector<LedgerReceiptItem> items;
    for (const auto& line : receipt->items) {
      const auto found = byText.find(line.itemID);  // exactly as received: no trimming, no case folding
      const auto odds = DistributionDecimalMath::ledgerText(line.actualOdds.value());
      if (found == byText.end() || !odds) throw SchedulerError(SchedulerError::FrozenFactsMismatch{});
      items.push_back(LedgerReceiptItem{found->second, line.oddNo, *odds});
    }
    co_await ledger_->stageResponse(attemptID, LedgerResponseKind::success, response.returnedPeriod, std::nullopt,
                                    std::move(items));
  } else if (const auto* failed = outcome.getIf<Outcome::DefinitelyFailed>()) {
    co_await ledger_->stageResponse(attemptID, LedgerResponseKind::failure, response.returnedPeriod,
                                    safeCode(failed->reasonCode), {});
  } else {
    const auto& unclear = *outcome.getIf<Outcome::NeedsManualConfirmation>();
    co_await ledger_->stageResponse(attemptID, LedgerResponseKind::invalid, response.returnedPeriod,
                                    safeCode(unclear.reasonCode), {});
  }
}

asio::awaitable<LedgerAttemptState> UnifiedDistributionScheduler::preservePostBoundaryManualState(
    foundation::AccountSessionIdentity identity, foundation::AccountActionIdentity action, foundation::ActionID attemptID,
    std::string reasonCode) {
  // Each step is tried whatever became of the one before: the ledger keeps what it can.
  try {
    (void)co_await ledger_->markSendBoundary(attemptID);
  } catch (...) {
  }
  try {
    co_await ledger_->armBoundaryAssistanceFallback(attemptID);
  } catch (...) {
  }
  try {
    co_await ledger_->finalizeBoundaryAsPendingManual(attemptID, reasonCode);
  } catch (...) {
  }
  co_await projectAssistanceIfNeeded(identity, action, LedgerAttemptState::pendingManual);
  co_await record("submission_pending_manual", reasonCode);
  co_return LedgerAttemptState::pendingManual;
}

asio::awaitable<void> UnifiedDistributionScheduler::projectAssistanceIfNeeded(foundation::AccountSessionIdentity identity,
                                                                              foundation::AccountActionIdentity action,
                                                                              LedgerAttemptState state) {
  const auto snapshot = co_await snapshots_->snapshot(identity.accountID);
  if (!snapshot || snapshot->identity != identity || snapshot->manualAssistance ||
      snapshot->manualAssistanceRevision >= std::numeric_limits<std::uint64_t>::max()) {
    co_return;
  }
  const kit::Instant now = snapshots_->clock().now();
  ManualAssistancePause pause(std::move(action), "submission_" + std::string(foundation::toString(state)), now);
  (void)co_await snapshots_->applyManualAssistance(
      AccountManualAssistanceUpdate{identity, std::move(pause), snapshot->manualAssistanceRevision + 1, now});
}

}  // namespace orv::distribution
