#pragma once

// Plans, requests and records of one execution for the assistant's tests.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ExecutionLifecycle.h"
#include "assistant/ExecutionRecord.h"
#include "assistant/SubmissionValues.h"
#include "foundation/BetPlan.h"
#include "foundation/CoreBettingError.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"

namespace orv::foundation {
inline void PrintTo(const CoreBettingError& error, std::ostream* out) { *out << error.logText(); }
}  // namespace orv::foundation

namespace orv::assistant {
inline void PrintTo(ExecutionStatus status, std::ostream* out) { *out << toString(status); }
}  // namespace orv::assistant

namespace orv::assistant::fixtures {

using foundation::CoreBettingError;

// 2025-01-01T00:00:00Z.
inline constexpr kit::Instant kT0 = kit::Instant::fromSecondsSince1970(1735689600);
inline constexpr std::string_view kBatch = "auth_batch-1";
inline constexpr std::string_view kPeriod = "3300123";

inline kit::Decimal dec(std::string_view text) { return kit::Decimal::fromText(text); }

inline foundation::AccountInstanceID instance(std::string_view text = "account-000001") {
  return foundation::AccountInstanceID::validating(text);
}

inline foundation::BetPlanItem item(std::string key, std::string_view real, std::int64_t virtualAmount,
                                    std::int64_t splitSequence = 0) {
  return foundation::BetPlanItem(std::move(key), dec(real), virtualAmount, "5", std::nullopt, "", splitSequence);
}

// Account A's plan of items A (10.5, virtual 21) and B (3.25, virtual 7).
inline foundation::BetPlan plan(std::string_view instanceText = "account-000001") {
  return foundation::BetPlan{.id = "central:batch:account-000001:3300123:orvane20:main",
                             .source = foundation::PlanSource::overview,
                             .batchID = "batch",
                             .account = "A",
                             .accountInstanceID = instance(instanceText),
                             .period = std::string(kPeriod),
                             .lotteryProduct = foundation::LotteryProduct::orvane20,
                             .gameplay = foundation::Gameplay::main,
                             .version = 1,
                             .realTotal = dec("13.75"),
                             .virtualTotal = 28,
                             .items = {item("A", "10.5", 21), item("B", "3.25", 7)},
                             .batchGuard = std::nullopt};
}

inline FrozenSubmissionRequest request(foundation::BetPlan p = plan(), std::string batch = std::string(kBatch)) {
  std::string key = batch + "|" + p.accountInstanceID.rawValue() + "|" + p.period;
  return FrozenSubmissionRequest(std::move(batch), std::move(p), std::move(key));
}

inline SubmissionReceipt receipt(SubmissionReceiptDisposition disposition, SendEvidence evidence,
                                 std::vector<std::string> oddNos = {"X1"}, std::string period = std::string(kPeriod),
                                 std::string error = "") {
  return SubmissionReceipt{.disposition = disposition,
                           .sendEvidence = evidence,
                           .oddNos = std::move(oddNos),
                           .submittedAt = kT0,
                           .responsePeriod = std::move(period),
                           .message = "ok",
                           .error = std::move(error)};
}

inline ExecutionItemMatch match(std::string key, ExecutionItemMatchStatus status, std::int64_t virtualAmount = 1) {
  const bool found = status != ExecutionItemMatchStatus::missing;
  return ExecutionItemMatch{std::move(key), virtualAmount, status, found ? "N-" + std::to_string(virtualAmount) : "",
                            found ? "content" : ""};
}

// One legal record per status, each made by the lifecycle from the same request.
struct Records {
  ExecutionRecord preparing = ExecutionLifecycle::preparing(request());
  ExecutionRecord submitting = ExecutionLifecycle::beginSubmission(preparing);
  ExecutionRecord blockedBeforeSend = ExecutionLifecycle::apply(
      receipt(SubmissionReceiptDisposition::rejected, SendEvidence::definitelyNotSent, {}), submitting);
  ExecutionRecord submittedUnverified =
      ExecutionLifecycle::apply(receipt(SubmissionReceiptDisposition::accepted, SendEvidence::sent), submitting);
  ExecutionRecord unknown = ExecutionLifecycle::failedDuringTransport(submitting, "连接中断");
  ExecutionRecord failed =
      ExecutionLifecycle::apply(receipt(SubmissionReceiptDisposition::rejected, SendEvidence::sent, {}), submitting);
  ExecutionRecord verified = ExecutionLifecycle::apply(
      VerificationOutcome::verified({}, {match("A", ExecutionItemMatchStatus::matched, 21),
                                         match("B", ExecutionItemMatchStatus::matched, 7)}),
      1, submittedUnverified);
  ExecutionRecord manualRetryPending = ExecutionLifecycle::requestManualRetry(blockedBeforeSend);
  ExecutionRecord manualRetryReleased = ExecutionLifecycle::releaseManualRetry(manualRetryPending);
  ExecutionRecord loginRecoveryRetryReleased = ExecutionLifecycle::releaseLoginRecoveryRetry(blockedBeforeSend);
  ExecutionRecord manualDeleted = ExecutionLifecycle::markManualDeleted(preparing, kT0).record;

  const ExecutionRecord& of(ExecutionStatus status) const {
    switch (status) {
      case ExecutionStatus::blockedBeforeSend:
        return blockedBeforeSend;
      case ExecutionStatus::preparing:
        return preparing;
      case ExecutionStatus::submitting:
        return submitting;
      case ExecutionStatus::submittedUnverified:
        return submittedUnverified;
      case ExecutionStatus::unknown:
        return unknown;
      case ExecutionStatus::failed:
        return failed;
      case ExecutionStatus::verified:
        return verified;
      case ExecutionStatus::manualRetryPending:
        return manualRetryPending;
      case ExecutionStatus::manualRetryReleased:
        return manualRetryReleased;
      case ExecutionStatus::loginRecoveryRetryReleased:
        return loginRecoveryRetryReleased;
      case ExecutionStatus::manualDeleted:
        return manualDeleted;
    }
    return preparing;
  }
};

// The CoreBettingError that `f` throws, or none.
template <class F>
std::optional<CoreBettingError> bettingError(F&& f) {
  try {
    f();
  } catch (const CoreBettingError& error) {
    return error;
  }
  return std::nullopt;
}

inline CoreBettingError semantic(std::string text) {
  return CoreBettingError(CoreBettingError::ExecutionRecordSemantic{std::move(text)});
}

}  // namespace orv::assistant::fixtures
