#pragma once

// Every step by which an execution record moves on: the record of a frozen plan, the send boundary,
// the receipt or a transport failure, a check of the platform's open orders, the pause when the
// checks are exhausted, start-up recovery, manual retry and its release, release after a login
// recovery, and deleting or automatically dismissing a held execution. Each is a pure function from
// a record to the next one (or a CoreBettingError); what may be stored is the transition contract's
// decision.
//
// Unwired: nothing in the program calls it yet; it is built and tested by itself.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ExecutionRecord.h"
#include "assistant/SubmissionValues.h"
#include "assistant/WorkflowRecords.h"
#include "foundation/BetPlan.h"
#include "foundation/RawValueEnum.h"
#include "kit/Instant.h"

namespace orv::assistant {

// Why a takeover is dismissed without a person.
enum class AutomaticTakeoverDismissalReason {
  sealPassedPlatformMissing,  // betting for the period closed and the platform shows no order
  periodDrawnUnverifiable,    // the period was drawn and the execution can no longer be verified
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::AutomaticTakeoverDismissalReason> {
  using E = assistant::AutomaticTakeoverDismissalReason;
  static constexpr RawValueTable<E, 2> table{
      {{{E::sealPassedPlatformMissing, "auto_void_after_seal"}, {E::periodDrawnUnverifiable, "auto_release_period_drawn"}}},
      "AutomaticTakeoverDismissalReason"};
};
}  // namespace orv::foundation

namespace orv::assistant {

// The reason's raw value followed by "_preserve_sent_audit".
std::string dismissalMethod(AutomaticTakeoverDismissalReason reason);
// The intervention log event the caller records for the dismissal.
InterventionLogEvent interventionEvent(AutomaticTakeoverDismissalReason reason);

struct ExecutionLifecycle {
  // The texts the lifecycle writes into records.
  static constexpr std::string_view kStartupPreparingError = "启动恢复：发送前准备已落盘，但未进入发送边界";
  static constexpr std::string_view kStartupSubmittingError = "启动恢复：上次运行已进入发送边界，无法证明是否发送";
  static constexpr std::string_view kStartupVerificationNote = "启动恢复只能核验平台记录，禁止自动补单";
  static constexpr std::string_view kAcceptedWithoutProofError = "Confirmbet 成功回执缺少订单号或与计划不一致";
  static constexpr std::string_view kUncertainReceiptBase = "平台回执状态不确定";
  static constexpr std::string_view kUncertainSuffix = "；无法证明请求是否已发送，只允许核验平台记录，禁止自动补单";
  static constexpr std::string_view kNoAutomaticResendMarker = "禁止自动补单";
  static constexpr std::string_view kSoftDeleteMethod = "soft_delete_preserve_sent_audit";
  static constexpr std::string_view kOnlyHeldMayBeDeleted = "只能删除等待人工接管的记录";

  // A new record in `preparing`, held and auto-recoverable, for the request's key, batch and plan.
  static ExecutionRecord preparing(const FrozenSubmissionRequest& request);
  // Into the send boundary: `submitting`, hold cleared, error texts emptied.
  static ExecutionRecord beginSubmission(ExecutionRecord from);

  // Throw CoreBettingError retryNotAllowed when their guard fails.
  static ExecutionRecord retryPreparing(ExecutionRecord from);
  static ExecutionRecord requestManualRetry(ExecutionRecord from);
  static ExecutionRecord releaseManualRetry(ExecutionRecord from);
  static ExecutionRecord releaseManualRetry(ExecutionRecord from, const std::vector<std::string>& limitedToLabels);
  static ExecutionRecord releaseLoginRecoveryRetry(ExecutionRecord from);

  // The item keys a partial retry may name: all of the plan's without item matches, else those of
  // the matches that are not `matched`.
  static std::set<std::string> retryableManualRetryLabels(const ExecutionRecord& record);
  // The plan cut down to a released partial retry's labels, or unchanged. Throws retryNotAllowed when
  // the labels select no item.
  static foundation::BetPlan planLimitedToManualRetryLabels(const foundation::BetPlan& plan,
                                                            const std::optional<ExecutionRecord>& existing);
  // Trimmed, empty ones and repeats dropped, in first-seen order.
  static std::vector<std::string> normalizeLabels(const std::vector<std::string>& labels);

  // Throw executionRecordSemantic("只能删除等待人工接管的记录") unless the record is held.
  static ManualDeleteOutcome markManualDeleted(ExecutionRecord from, kit::Instant deletedAt);
  static ManualDeleteOutcome dismissTakeoverAutomatically(ExecutionRecord from, AutomaticTakeoverDismissalReason reason,
                                                          kit::Instant dismissedAt);

  static ExecutionRecord recoverAtStartup(ExecutionRecord record);
  static ExecutionRecord apply(const SubmissionReceipt& receipt, ExecutionRecord to);
  static ExecutionRecord apply(const VerificationOutcome& verification, std::int64_t attempts, ExecutionRecord to);
  static ExecutionRecord pauseAfterVerificationExhausted(ExecutionRecord from);
  static ExecutionRecord failedDuringTransport(ExecutionRecord from, std::string error);
};

}  // namespace orv::assistant
