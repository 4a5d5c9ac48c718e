#include "assistant/ExecutionLifecycle.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"
#include "assistant/ExecutionTransitionContract.h"

namespace orv::assistant {
namespace {

using namespace fixtures;
using S = ExecutionStatus;
using D = SubmissionReceiptDisposition;
using E = CoreBettingError;

const std::string kSuffix(ExecutionLifecycle::kUncertainSuffix);

TEST(ExecutionLifecycle, PreparingHoldsTheNewRecordUntilItIsSent) {
  const auto request = FrozenSubmissionRequest(std::string(kBatch), plan(), "auth_batch-1|k", 40);
  const ExecutionRecord r = ExecutionLifecycle::preparing(request);
  EXPECT_EQ(r.status, S::preparing);
  EXPECT_EQ(r.sendEvidence, SendEvidence::definitelyNotSent);
  EXPECT_TRUE(r.accountPaused);
  EXPECT_EQ(r.recoveryKind, RecoveryKind::submissionPreparing);
  EXPECT_TRUE(r.autoRecoverable);
  EXPECT_FALSE(r.uncertainSend || r.autoRetrySend || r.deleted);
  EXPECT_EQ(r.idempotencyKey, "auth_batch-1|k");
  EXPECT_EQ(r.authorityBatchID, kBatch);
  EXPECT_EQ(r.plan, plan());
  // The reservation is the request's alone.
  EXPECT_EQ(r.plan.virtualTotal, 28);
  EXPECT_EQ(FrozenSubmissionRequest(std::string(kBatch), plan(), "k", -5).batchReservedVirtualAmount(), 0);
  EXPECT_EQ(FrozenSubmissionRequest(std::string(kBatch), plan(), "k").batchReservedVirtualAmount(), 0);
  EXPECT_EQ(request.batchReservedVirtualAmount(), 40);

  const ExecutionRecord begun = ExecutionLifecycle::beginSubmission(r);
  EXPECT_EQ(begun.status, S::submitting);
  EXPECT_FALSE(begun.accountPaused || begun.recoveryKind || begun.autoRecoverable);
}

// The guards of the retry steps, by status and evidence.
TEST(ExecutionLifecycle, RetriesOnlyWhatWasDefinitelyNotSent) {
  const Records records;
  using Op = ExecutionRecord (*)(ExecutionRecord);
  const struct {
    const char* name;
    Op op;
    std::set<S> allowed;
    S result;
  } ops[] = {
      {"retryPreparing", &ExecutionLifecycle::retryPreparing,
       {S::blockedBeforeSend, S::failed, S::manualRetryReleased, S::loginRecoveryRetryReleased}, S::preparing},
      {"requestManualRetry", &ExecutionLifecycle::requestManualRetry, {S::blockedBeforeSend, S::failed},
       S::manualRetryPending},
      {"releaseManualRetry", [](ExecutionRecord r) { return ExecutionLifecycle::releaseManualRetry(std::move(r)); },
       {S::manualRetryPending}, S::manualRetryReleased},
      {"releaseLoginRecoveryRetry", &ExecutionLifecycle::releaseLoginRecoveryRetry, {S::blockedBeforeSend, S::failed},
       S::loginRecoveryRetryReleased},
  };
  for (const auto& op : ops) {
    for (const S status : kAllExecutionStatuses) {
      for (const SendEvidence evidence : {SendEvidence::definitelyNotSent, SendEvidence::unknown}) {
        SCOPED_TRACE(std::string(op.name) + " on " + std::string(toString(status)) + " evidence " +
                     std::to_string(rawValue(evidence)));
        ExecutionRecord r = records.of(status);
        r.sendEvidence = evidence;
        const bool allowed = op.allowed.contains(status) && evidence == SendEvidence::definitelyNotSent;
        if (allowed) {
          EXPECT_EQ(op.op(r).status, op.result);
        } else {
          EXPECT_EQ(bettingError([&] { op.op(r); }), E(E::RetryNotAllowed{}));
        }
      }
    }
  }
  // A released partial retry keeps its labels when it is prepared again; the receipt and check go.
  ExecutionRecord released = ExecutionLifecycle::releaseManualRetry(records.manualRetryPending, {"B"});
  released.oddNos = {"X1"};
  released.verificationAttempts = 2;
  const ExecutionRecord again = ExecutionLifecycle::retryPreparing(released);
  EXPECT_EQ(again.manualRetryLabels, std::vector<std::string>{"B"});
  EXPECT_TRUE(again.oddNos.empty());
  EXPECT_EQ(again.verificationAttempts, 0);
}

TEST(ExecutionLifecycle, APartialRetryNamesOnlyRetryableItemsOfThePlan) {
  const Records records;
  const ExecutionRecord pending = records.manualRetryPending;
  const auto released = ExecutionLifecycle::releaseManualRetry(pending, {" A ", "A", ""});
  EXPECT_EQ(released.manualRetryLabels, std::vector<std::string>{"A"});
  EXPECT_EQ(released.status, S::manualRetryReleased);
  for (const std::vector<std::string>& labels :
       {std::vector<std::string>{""}, std::vector<std::string>{" "}, std::vector<std::string>{"C"},
        std::vector<std::string>{"A", "C"}}) {
    EXPECT_EQ(bettingError([&] { ExecutionLifecycle::releaseManualRetry(pending, labels); }), E(E::RetryNotAllowed{}));
  }
  // With item matches, only the items not matched may be retried.
  ExecutionRecord checked = pending;
  checked.itemMatches = {match("A", ExecutionItemMatchStatus::matched), match("B", ExecutionItemMatchStatus::missing)};
  EXPECT_EQ(ExecutionLifecycle::retryableManualRetryLabels(checked), std::set<std::string>{"B"});
  EXPECT_EQ(bettingError([&] { ExecutionLifecycle::releaseManualRetry(checked, {"A"}); }), E(E::RetryNotAllowed{}));
  EXPECT_EQ(ExecutionLifecycle::releaseManualRetry(checked, {"B"}).manualRetryLabels, std::vector<std::string>{"B"});
  // A retryable label that is no item of the plan alone is not enough.
  checked.itemMatches = {match("Z", ExecutionItemMatchStatus::conflict)};
  EXPECT_EQ(bettingError([&] { ExecutionLifecycle::releaseManualRetry(checked, {"Z"}); }), E(E::RetryNotAllowed{}));

  // The plan of the retry: the labelled items with their totals.
  const auto limited = ExecutionLifecycle::planLimitedToManualRetryLabels(
      plan(), ExecutionLifecycle::releaseManualRetry(pending, {"B"}));
  ASSERT_EQ(limited.items.size(), 1u);
  EXPECT_EQ(limited.items[0].itemKey(), "B");
  EXPECT_EQ(limited.realTotal, dec("3.25"));
  EXPECT_EQ(limited.virtualTotal, 7);
  EXPECT_EQ(limited.id, plan().id);
  EXPECT_EQ(ExecutionLifecycle::planLimitedToManualRetryLabels(plan(), records.failed), plan());
  EXPECT_EQ(ExecutionLifecycle::planLimitedToManualRetryLabels(plan(), std::nullopt), plan());
  EXPECT_EQ(ExecutionLifecycle::planLimitedToManualRetryLabels(plan(), records.manualRetryReleased), plan());
  ExecutionRecord foreign = records.manualRetryReleased;
  foreign.manualRetryLabels = {"Q"};
  EXPECT_EQ(bettingError([&] { ExecutionLifecycle::planLimitedToManualRetryLabels(plan(), foreign); }),
            E(E::RetryNotAllowed{}));
  // Totals beyond a signed 64-bit sum are refused, never wrapped.
  foundation::BetPlan huge = plan();
  huge.items = {item("A", "1", INT64_MAX), item("B", "1", 1)};
  foreign.manualRetryLabels = {"A", "B"};
  EXPECT_EQ(bettingError([&] { ExecutionLifecycle::planLimitedToManualRetryLabels(huge, foreign); }),
            E(E::VirtualAmountOverflow{"A", "B"}));
}

TEST(ExecutionLifecycle, DeletingAHeldRecordKeepsTheAuditOfWhatMayHaveBeenSent) {
  const Records records;
  const kit::Instant at = kT0.plus(60);
  ExecutionRecord heldSent = ExecutionLifecycle::pauseAfterVerificationExhausted(records.failed);
  const auto soft = ExecutionLifecycle::markManualDeleted(heldSent, at);
  EXPECT_EQ(soft.kind, ManualDeleteOutcome::Kind::softDeletedPreservingSentAudit);
  EXPECT_EQ(soft.record.status, S::manualDeleted);
  EXPECT_FALSE(soft.record.deleted);
  EXPECT_EQ(soft.record.takeoverDismissalMethod, "soft_delete_preserve_sent_audit");
  EXPECT_EQ(soft.record.takeoverDismissedAt, at);
  EXPECT_FALSE(soft.record.accountPaused || soft.record.recoveryKind || soft.record.uncertainSend);

  const auto removed = ExecutionLifecycle::markManualDeleted(records.preparing, at);
  EXPECT_EQ(removed.kind, ManualDeleteOutcome::Kind::physicallyRemoved);
  EXPECT_TRUE(removed.record.deleted);
  EXPECT_EQ(removed.record.deletedAt, at);
  EXPECT_EQ(removed.record.takeoverDismissalMethod, std::nullopt);

  for (const ExecutionRecord* notHeld : {&records.submitting, &records.unknown}) {
    EXPECT_EQ(bettingError([&] { ExecutionLifecycle::markManualDeleted(*notHeld, at); }),
              semantic("只能删除等待人工接管的记录"));
    EXPECT_EQ(bettingError([&] {
                ExecutionLifecycle::dismissTakeoverAutomatically(
                    *notHeld, AutomaticTakeoverDismissalReason::sealPassedPlatformMissing, at);
              }),
              semantic("只能删除等待人工接管的记录"));
  }

  const auto drawn = ExecutionLifecycle::dismissTakeoverAutomatically(
      records.preparing, AutomaticTakeoverDismissalReason::periodDrawnUnverifiable, at);
  EXPECT_EQ(drawn.kind, ManualDeleteOutcome::Kind::physicallyRemoved);
  EXPECT_TRUE(drawn.record.deleted);
  EXPECT_EQ(drawn.record.deletedAt, at);
  EXPECT_EQ(drawn.record.takeoverDismissedAt, at);
  EXPECT_EQ(drawn.record.takeoverDismissalMethod, "auto_release_period_drawn_preserve_sent_audit");
  const auto sealed = ExecutionLifecycle::dismissTakeoverAutomatically(
      heldSent, AutomaticTakeoverDismissalReason::sealPassedPlatformMissing, at);
  EXPECT_EQ(sealed.kind, ManualDeleteOutcome::Kind::softDeletedPreservingSentAudit);
  EXPECT_EQ(sealed.record.takeoverDismissalMethod, "auto_void_after_seal_preserve_sent_audit");
  EXPECT_EQ(interventionEvent(AutomaticTakeoverDismissalReason::sealPassedPlatformMissing),
            InterventionLogEvent::autoVoidedAfterSeal);
  EXPECT_EQ(toString(interventionEvent(AutomaticTakeoverDismissalReason::periodDrawnUnverifiable)),
            "auto_released_period_drawn");
  EXPECT_EQ(parseRawValue<AutomaticTakeoverDismissalReason>("auto_void_after_seal"),
            AutomaticTakeoverDismissalReason::sealPassedPlatformMissing);
  EXPECT_EQ(parseRawValue<AutomaticTakeoverDismissalReason>("Auto_void_after_seal"), std::nullopt);
  EXPECT_EQ(soft.record, ManualDeleteOutcome::softDeletedPreservingSentAudit(soft.record).record);
}

TEST(ExecutionLifecycle, StartupRecoveryHoldsWhatCrossedTheSendBoundaryAsUncertain) {
  const Records records;
  const ExecutionRecord blocked = ExecutionLifecycle::recoverAtStartup(records.preparing);
  EXPECT_EQ(blocked.status, S::blockedBeforeSend);
  EXPECT_EQ(blocked.recoveryKind, RecoveryKind::startupRecovery);
  EXPECT_TRUE(blocked.accountPaused && blocked.autoRecoverable && !blocked.uncertainSend);
  EXPECT_EQ(blocked.error, "启动恢复：发送前准备已落盘，但未进入发送边界");

  ExecutionRecord submitting = records.submitting;
  submitting.error = "old";
  const ExecutionRecord uncertain = ExecutionLifecycle::recoverAtStartup(submitting);
  EXPECT_EQ(uncertain.status, S::unknown);
  EXPECT_EQ(uncertain.sendEvidence, SendEvidence::unknown);
  EXPECT_EQ(uncertain.recoveryKind, RecoveryKind::startupUncertainSend);
  EXPECT_TRUE(uncertain.accountPaused && uncertain.uncertainSend && uncertain.autoRecoverable);
  EXPECT_EQ(uncertain.error, "启动恢复：上次运行已进入发送边界，无法证明是否发送");
  EXPECT_EQ(uncertain.verificationError, "启动恢复只能核验平台记录，禁止自动补单");
  submitting.sendEvidence = SendEvidence::sent;
  EXPECT_EQ(ExecutionLifecycle::recoverAtStartup(submitting).sendEvidence, SendEvidence::sent);

  const ExecutionRecord unverified = ExecutionLifecycle::recoverAtStartup(records.submittedUnverified);
  EXPECT_EQ(unverified.status, S::submittedUnverified);
  EXPECT_EQ(unverified.recoveryKind, RecoveryKind::startupRecovery);
  const ExecutionRecord failed = ExecutionLifecycle::recoverAtStartup(records.failed);
  EXPECT_EQ(failed.status, S::failed);
  EXPECT_EQ(failed.recoveryKind, RecoveryKind::startupUncertainSend);
  EXPECT_TRUE(failed.accountPaused);
  for (const S status : {S::blockedBeforeSend, S::verified, S::manualRetryPending, S::manualRetryReleased,
                         S::loginRecoveryRetryReleased, S::manualDeleted}) {
    EXPECT_EQ(ExecutionLifecycle::recoverAtStartup(records.of(status)), records.of(status)) << toString(status);
  }
  ExecutionRecord failedNotSent = records.failed;
  failedNotSent.sendEvidence = SendEvidence::definitelyNotSent;
  failedNotSent.uncertainSend = false;
  EXPECT_EQ(ExecutionLifecycle::recoverAtStartup(failedNotSent), failedNotSent);
}

TEST(ExecutionLifecycle, OnlyAReceiptThatProvesTheOrderSubmitsIt) {
  const Records records;
  const ExecutionRecord& submitting = records.submitting;
  const auto blankNumbers = ExecutionLifecycle::apply(receipt(D::accepted, SendEvidence::sent, {"", "  "}), submitting);
  EXPECT_EQ(blankNumbers.status, S::unknown);
  EXPECT_EQ(blankNumbers.error, "Confirmbet 成功回执缺少订单号或与计划不一致");
  EXPECT_EQ(blankNumbers.verificationError, "Confirmbet 成功回执缺少订单号或与计划不一致" + kSuffix);
  EXPECT_TRUE(blankNumbers.uncertainSend);
  EXPECT_FALSE(blankNumbers.accountPaused);
  const auto proven = ExecutionLifecycle::apply(receipt(D::accepted, SendEvidence::sent, {"", "X1"}), submitting);
  EXPECT_EQ(proven.status, S::submittedUnverified);
  EXPECT_EQ(proven.oddNos, (std::vector<std::string>{"", "X1"}));
  EXPECT_EQ(proven.submittedAt, kT0);
  EXPECT_EQ(ExecutionLifecycle::apply(receipt(D::accepted, SendEvidence::sent, {"X1"}, "3300124"), submitting).status,
            S::unknown);
  // The receipt's own error text is kept as the reason.
  const auto withError =
      ExecutionLifecycle::apply(receipt(D::accepted, SendEvidence::unknown, {"X1"}, std::string(kPeriod), "超时"),
                                submitting);
  EXPECT_EQ(withError.error, "超时");
  EXPECT_EQ(withError.verificationError, "超时" + kSuffix);

  // Evidence is merged, never assigned.
  ExecutionRecord alreadyUnknown = submitting;
  alreadyUnknown.sendEvidence = SendEvidence::unknown;
  const auto rejected = ExecutionLifecycle::apply(receipt(D::rejected, SendEvidence::definitelyNotSent), alreadyUnknown);
  EXPECT_EQ(rejected.status, S::unknown);
  EXPECT_EQ(rejected.sendEvidence, SendEvidence::unknown);
  const auto blocked = ExecutionLifecycle::apply(receipt(D::rejected, SendEvidence::definitelyNotSent), submitting);
  EXPECT_EQ(blocked.status, S::blockedBeforeSend);
  EXPECT_TRUE(blocked.verificationError.empty());
  EXPECT_EQ(ExecutionLifecycle::apply(receipt(D::blockedBeforeSend, SendEvidence::sent), submitting).status,
            S::unknown);

  // A receipt that leaves the execution unknown never claims that nothing left.
  for (const D disposition : {D::accepted, D::unknown}) {
    const auto r = ExecutionLifecycle::apply(receipt(disposition, SendEvidence::definitelyNotSent, {}), submitting);
    EXPECT_EQ(r.status, S::unknown);
    EXPECT_EQ(r.sendEvidence, SendEvidence::unknown);
    EXPECT_NO_THROW(PersistedExecutionTransition::make(submitting, r));
    EXPECT_EQ(bettingError([&] { ExecutionLifecycle::retryPreparing(r); }), E(E::RetryNotAllowed{}));
  }

  // markUncertain keeps a text that already forbids resending.
  ExecutionRecord noted = submitting;
  const auto marked = ExecutionLifecycle::failedDuringTransport(noted, "网络中断，禁止自动补单，请核验");
  EXPECT_EQ(marked.verificationError, "网络中断，禁止自动补单，请核验");
  EXPECT_EQ(ExecutionLifecycle::failedDuringTransport(noted, "").verificationError, "平台回执状态不确定" + kSuffix);
}

TEST(ExecutionLifecycle, ChecksVerifyOrKeepTheUncertainStatus) {
  const Records records;
  const auto verified = ExecutionLifecycle::apply(VerificationOutcome::verified({}, {}), 3, records.submittedUnverified);
  EXPECT_EQ(verified.status, S::verified);
  EXPECT_EQ(verified.oddNos, std::vector<std::string>{"X1"});
  EXPECT_EQ(verified.verificationAttempts, 3);
  const auto renumbered = ExecutionLifecycle::apply(VerificationOutcome::verified({"Y2"}, {}), 1, records.unknown);
  EXPECT_EQ(renumbered.oddNos, std::vector<std::string>{"Y2"});
  EXPECT_EQ(renumbered.sendEvidence, SendEvidence::sent);
  EXPECT_TRUE(renumbered.error.empty() && renumbered.verificationError.empty() && !renumbered.uncertainSend);

  const auto pending = VerificationOutcome::pending("未找到订单", {match("A", ExecutionItemMatchStatus::missing)});
  EXPECT_EQ(ExecutionLifecycle::apply(pending, 1, records.unknown).status, S::unknown);
  EXPECT_EQ(ExecutionLifecycle::apply(pending, 1, records.failed).status, S::failed);
  EXPECT_EQ(ExecutionLifecycle::apply(pending, 1, records.verified).status, S::submittedUnverified);
  EXPECT_EQ(ExecutionLifecycle::apply(pending, 1, records.unknown).verificationError, "未找到订单");
  EXPECT_NE(pending, VerificationOutcome::verified({}, {match("A", ExecutionItemMatchStatus::missing)}));

  const auto paused = ExecutionLifecycle::pauseAfterVerificationExhausted(records.unknown);
  EXPECT_TRUE(paused.accountPaused && paused.autoRecoverable);
  EXPECT_EQ(paused.recoveryKind, RecoveryKind::uncertainSend);
  const auto pausedAccepted = ExecutionLifecycle::pauseAfterVerificationExhausted(records.submittedUnverified);
  EXPECT_TRUE(pausedAccepted.accountPaused);
  EXPECT_EQ(pausedAccepted.recoveryKind, std::nullopt);
  EXPECT_FALSE(pausedAccepted.autoRecoverable);
  EXPECT_EQ(ExecutionLifecycle::pauseAfterVerificationExhausted(records.verified), records.verified);
  EXPECT_EQ(ExecutionLifecycle::pauseAfterVerificationExhausted(records.manualDeleted), records.manualDeleted);
}

}  // namespace
}  // namespace orv::assistant
