#include "assistant/ExecutionTransitionContract.h"

#include <gtest/gtest.h>

#include <random>

#include "ExecutionFixtures.h"
#include "kit/Uuid.h"

namespace orv::assistant {
namespace {

using namespace fixtures;
using S = ExecutionStatus;
using E = CoreBettingError;

AccountSubmissionLease lease(std::string_view instanceText = "account-000001") {
  return AccountSubmissionLease{instance(instanceText), kit::Uuid::random(), 1, kT0.plus(30)};
}

std::optional<CoreBettingError> transitionError(const ExecutionRecord& from, const ExecutionRecord& to) {
  return bettingError([&] { PersistedExecutionTransition::make(from, to); });
}

std::optional<CoreBettingError> recordError(const ExecutionRecord& record) {
  return bettingError([&] { ExecutionTransitionContract::validateInitial(record); });
}

// Every stored change between the eleven lifecycle-made records. The records' evidence: preparing,
// submitting, blockedBeforeSend, the manual retries, loginRecoveryRetryReleased and manualDeleted
// definitelyNotSent; unknown `unknown`; submittedUnverified, failed and verified `sent`.
TEST(ExecutionTransitionContract, StoredStatusChangesFollowTheStateMachine) {
  const Records records;
  enum Outcome { A, T, C, V };  // accepted, invalidExecutionTransition, executionConflict, evidence lowered
  const S order[] = {S::blockedBeforeSend,   S::preparing,          S::submitting,          S::submittedUnverified,
                     S::unknown,             S::failed,             S::verified,            S::manualRetryPending,
                     S::manualRetryReleased, S::loginRecoveryRetryReleased, S::manualDeleted};
  // Columns in the order above: B P S U K F V MP MR L D.
  const Outcome table[11][11] = {
      /* blockedBeforeSend    */ {A, A, T, T, T, T, T, A, A, A, A},
      /* preparing            */ {A, A, A, T, T, T, T, T, T, T, A},
      /* submitting           */ {A, T, A, A, A, A, T, T, T, T, T},
      /* submittedUnverified  */ {V, V, V, A, V, T, A, V, V, V, V},
      /* unknown              */ {V, V, V, A, A, T, A, V, V, V, V},
      /* failed               */ {V, V, V, A, V, A, A, V, V, V, V},
      /* verified             */ {V, V, V, C, V, C, A, V, V, V, V},
      /* manualRetryPending   */ {T, T, T, T, T, T, A, A, A, T, A},
      /* manualRetryReleased  */ {T, A, A, T, T, T, T, T, A, T, A},
      /* loginRecoveryRetry…  */ {T, A, A, T, T, T, T, T, T, A, A},
      /* manualDeleted        */ {T, T, T, T, T, T, T, T, T, T, A},
  };
  for (int from = 0; from < 11; ++from) {
    ASSERT_EQ(records.of(order[from]).status, order[from]);
    for (int to = 0; to < 11; ++to) {
      SCOPED_TRACE(std::string(toString(order[from])) + " → " + std::string(toString(order[to])));
      const auto error = transitionError(records.of(order[from]), records.of(order[to]));
      switch (table[from][to]) {
        case A:
          EXPECT_EQ(error, std::nullopt);
          break;
        case T:
          EXPECT_EQ(error, E(E::InvalidExecutionTransition{}));
          break;
        case C:
          EXPECT_EQ(error, E(E::ExecutionConflict{}));
          break;
        case V:
          EXPECT_EQ(error, E(E::InvalidSendEvidenceTransition{}));
          break;
      }
    }
  }
}

TEST(ExecutionTransitionContract, AChangeKeepsKeyBatchPlanAndTheDeletedFlag) {
  const Records records;
  ExecutionRecord otherKey = records.submitting;
  otherKey.idempotencyKey += "x";
  ExecutionRecord otherBatch = records.submitting;
  otherBatch.authorityBatchID = "auth_other";
  ExecutionRecord otherPlan = records.submitting;
  otherPlan.plan.items.pop_back();
  for (const auto* next : {&otherKey, &otherBatch, &otherPlan}) {
    EXPECT_EQ(transitionError(records.preparing, *next), E(E::ExecutionConflict{}));
  }
  // Identity is checked before evidence: a lowered record of another plan is a conflict.
  otherPlan.sendEvidence = SendEvidence::definitelyNotSent;
  EXPECT_EQ(transitionError(records.verified, otherPlan), E(E::ExecutionConflict{}));
  // Evidence is checked before the table: sent → unknown is refused as such.
  ExecutionRecord lowered = records.submittedUnverified;
  lowered.sendEvidence = SendEvidence::unknown;
  EXPECT_EQ(transitionError(records.submittedUnverified, lowered), E(E::InvalidSendEvidenceTransition{}));
  // A deleted record stays deleted.
  ExecutionRecord undeleted = records.manualDeleted;
  undeleted.deleted = false;
  undeleted.deletedAt.reset();
  EXPECT_EQ(transitionError(records.manualDeleted, undeleted), E(E::InvalidExecutionTransition{}));
}

TEST(ExecutionTransitionContract, RecordChecksRefuseEachIllegalShapeWithItsRule) {
  const Records records;
  const auto with = [](ExecutionRecord r, auto change) {
    change(r);
    return r;
  };
  struct Row {
    const char* what;
    ExecutionRecord record;
    CoreBettingError error;
  };
  const Row rows[] = {
      {"A.1 preparing with unknown evidence",
       with(records.preparing, [](auto& r) { r.sendEvidence = SendEvidence::unknown; }),
       semantic("preparing 不得带 sent=true")},
      {"A.1 login recovery release after sending",
       with(records.loginRecoveryRetryReleased, [](auto& r) { r.sendEvidence = SendEvidence::sent; }),
       semantic("login_recovery_retry_released 不得带 sent=true")},
      {"A.2 kind without pause",
       with(records.submittedUnverified, [](auto& r) { r.recoveryKind = RecoveryKind::startupRecovery; }),
       semantic("未暂停记录不得保留 recovery_kind")},
      {"A.3 auto-recoverable without pause",
       with(records.submittedUnverified, [](auto& r) { r.autoRecoverable = true; }),
       semantic("auto_recoverable=true 必须同时 account_paused=true")},
      {"B preparing not held", with(records.preparing, [](auto& r) { r.autoRecoverable = false; }),
       semantic("preparing 必须是未发送、已暂停且可恢复的 submission_preparing")},
      {"B submitting held",
       with(records.submitting, [](auto& r) { r.accountPaused = true; }),
       semantic("submitting 必须是 sent=false、非暂停且无恢复类型")},
      {"B submitting after unknown evidence",
       with(records.submitting, [](auto& r) { r.sendEvidence = SendEvidence::unknown; }),
       semantic("submitting 必须是 sent=false、非暂停且无恢复类型")},
      {"B submittedUnverified not sent",
       with(records.submittedUnverified, [](auto& r) { r.sendEvidence = SendEvidence::unknown; }),
       E(E::InvalidExecutionTransition{})},
      {"B unknown not sent",
       with(records.unknown, [](auto& r) { r.sendEvidence = SendEvidence::definitelyNotSent; }),
       E(E::InvalidExecutionTransition{})},
      {"B unknown paused without kind", with(records.unknown, [](auto& r) { r.accountPaused = true; }),
       semantic("unknown 必须处于自动核验中或核验耗尽后的黄灯态")},
      {"B unknown without the uncertain flag", with(records.unknown, [](auto& r) { r.uncertainSend = false; }),
       semantic("unknown 必须处于自动核验中或核验耗尽后的黄灯态")},
      {"B failed sent, held without an uncertain kind",
       with(records.failed,
            [](auto& r) {
              r.accountPaused = true;
              r.recoveryKind = RecoveryKind::startupRecovery;
            }),
       semantic("failed+sent=true 必须进入不确定发送且禁止重发的黄灯态")},
      {"B failed sent, not uncertain", with(records.failed, [](auto& r) { r.uncertainSend = false; }),
       semantic("failed+sent=true 必须进入不确定发送且禁止重发的黄灯态")},
      {"B failed not sent but uncertain",
       with(records.failed,
            [](auto& r) {
              r.sendEvidence = SendEvidence::definitelyNotSent;
              r.uncertainSend = true;
            }),
       semantic("failed+sent=false 不得标记为已发送不确定")},
      {"B verified not sent",
       with(records.verified, [](auto& r) { r.sendEvidence = SendEvidence::unknown; }),
       E(E::InvalidExecutionTransition{})},
      {"B verified held", with(records.verified, [](auto& r) { r.accountPaused = true; }),
       semantic("verified 必须是非暂停、无恢复任务且禁止重发")},
      {"B manual retry pending with another kind",
       with(records.manualRetryPending, [](auto& r) { r.recoveryKind = RecoveryKind::loginRecovery; }),
       semantic("manual_retry_pending 只允许从明确未发送记录进入")},
      {"B manual retry released still held",
       with(records.manualRetryReleased, [](auto& r) { r.accountPaused = true; }),
       semantic("manual_retry_released 不得保持暂停或恢复任务")},
      {"B login recovery release not held",
       with(records.loginRecoveryRetryReleased,
            [](auto& r) {
              r.accountPaused = false;
              r.recoveryKind.reset();
            }),
       semantic("login_recovery_retry_released 必须是未发送的登录恢复黄灯态")},
      {"B manual deleted held",
       with(records.manualDeleted,
            [](auto& r) {
              r.accountPaused = true;
              r.recoveryKind = RecoveryKind::startupRecovery;
            }),
       semantic("manual_deleted 不得保持恢复任务")},
      {"C submission preparing after a receipt",
       with(records.submittedUnverified,
            [](auto& r) {
              r.accountPaused = true;
              r.recoveryKind = RecoveryKind::submissionPreparing;
            }),
       semantic("submission_preparing 必须是明确未发送的准备态")},
      {"C uncertain send on a blocked record",
       with(records.blockedBeforeSend,
            [](auto& r) {
              r.accountPaused = true;
              r.recoveryKind = RecoveryKind::uncertainSend;
              r.uncertainSend = true;
            }),
       semantic("uncertain_send 必须是禁止重发的不确定黄灯态")},
      {"C startup uncertain send without the flag",
       with(records.submittedUnverified,
            [](auto& r) {
              r.accountPaused = true;
              r.recoveryKind = RecoveryKind::startupUncertainSend;
            }),
       semantic("startup_uncertain_send 必须是禁止重发的不确定黄灯态")},
      {"C login recovery on a sent record",
       with(records.submittedUnverified,
            [](auto& r) {
              r.accountPaused = true;
              r.recoveryKind = RecoveryKind::loginRecovery;
            }),
       semantic("login_recovery 必须绑定未发送的登录恢复安全状态")},
      {"C manual retry kind on a failed record",
       with(records.failed,
            [](auto& r) {
              r.sendEvidence = SendEvidence::definitelyNotSent;
              r.uncertainSend = false;
              r.accountPaused = true;
              r.recoveryKind = RecoveryKind::manualRetryPending;
            }),
       semantic("人工重试恢复类型与 status 不一致")},
      {"C.2 uncertain flag without an uncertain kind",
       with(records.submittedUnverified, [](auto& r) { r.uncertainSend = true; }),
       semantic("uncertain_send=true 与恢复类型或暂停状态冲突")},
      {"D automatic resend after sending",
       with(records.submittedUnverified, [](auto& r) { r.autoRetrySend = true; }),
       E(E::InvalidExecutionTransition{})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(recordError(row.record), row.error);
  }
  // The two shapes of an uncertain record: under automatic verification, and held after the checks.
  EXPECT_EQ(transitionError(records.submitting, records.unknown), std::nullopt);
  const ExecutionRecord accepted = ExecutionLifecycle::apply(
      receipt(SubmissionReceiptDisposition::accepted, SendEvidence::sent, {}), records.submitting);
  EXPECT_EQ(transitionError(records.submitting, accepted), std::nullopt);
  EXPECT_EQ(transitionError(records.unknown, ExecutionLifecycle::pauseAfterVerificationExhausted(records.unknown)),
            std::nullopt);
  // A refused receipt after the request may have left is stored at once, never to be resent.
  EXPECT_TRUE(records.failed.uncertainSend);
  EXPECT_FALSE(records.failed.autoRetrySend);
  EXPECT_EQ(transitionError(records.submitting, records.failed), std::nullopt);
  EXPECT_EQ(transitionError(records.failed, ExecutionLifecycle::pauseAfterVerificationExhausted(records.failed)),
            std::nullopt);
}

TEST(ExecutionTransitionContract, ANewRecordNeedsWellFormedIdentifiersAndTheAccountsLease) {
  const Records records;
  EXPECT_EQ(recordError(records.preparing), std::nullopt);
  ExecutionRecord noPrefix = records.preparing;
  noPrefix.authorityBatchID = "batch-1";
  noPrefix.idempotencyKey = "batch-1|k";
  ExecutionRecord foreignKey = records.preparing;
  foreignKey.idempotencyKey = "auth_batch-2|k";
  ExecutionRecord keyWithoutBar = records.preparing;
  keyWithoutBar.idempotencyKey = std::string(kBatch) + "k";
  ExecutionRecord emptyKey = records.preparing;
  emptyKey.idempotencyKey.clear();
  for (const auto* r : {&noPrefix, &foreignKey, &keyWithoutBar, &emptyKey}) {
    EXPECT_EQ(recordError(*r), E(E::InvalidExecutionTransition{})) << r->idempotencyKey;
  }
  // The instance identifier needs twelve characters; eleven never make one.
  EXPECT_EQ(foundation::AccountInstanceID::make("account-001"), std::nullopt);
  const auto twelve = ExecutionLifecycle::preparing(request(plan("account-0001")));
  EXPECT_EQ(recordError(twelve), std::nullopt);

  // Creation: preparing, not sent, under the record's account's lease.
  const auto creation = PersistedExecutionCreation::make(records.preparing, lease());
  EXPECT_EQ(creation.record(), records.preparing);
  EXPECT_EQ(bettingError([&] { PersistedExecutionCreation::make(records.preparing, lease("account-000002")); }),
            E(E::ExecutionConflict{}));
  ASSERT_EQ(recordError(records.blockedBeforeSend), std::nullopt);
  EXPECT_EQ(bettingError([&] { PersistedExecutionCreation::make(records.blockedBeforeSend, lease()); }),
            E(E::ExecutionConflict{}));
  EXPECT_EQ(bettingError([&] { PersistedExecutionCreation::make(noPrefix, lease()); }),
            E(E::InvalidExecutionTransition{}));

  // Transitions: a lease, when given, is the next record's account's; the store acts on the flag.
  EXPECT_EQ(bettingError([&] {
              PersistedExecutionTransition::make(records.preparing, records.submitting, lease("account-000002"));
            }),
            E(E::ExecutionConflict{}));
  const auto begin = PersistedExecutionTransition::make(records.preparing, records.submitting, lease());
  EXPECT_TRUE(begin.requiresActiveSubmissionLease());
  EXPECT_FALSE(PersistedExecutionTransition::make(records.submitting, records.unknown).requiresActiveSubmissionLease());
}

// The workflow's road through the lifecycle, at random: every record reached may be stored as a
// change of the one before, evidence never goes down, nothing is ever resent automatically, and
// nothing that may have left is prepared or sent again.
TEST(ExecutionTransitionContract, LifecycleWalksAreAlwaysStorable) {
  using D = SubmissionReceiptDisposition;
  const SendEvidence evidences[] = {SendEvidence::definitelyNotSent, SendEvidence::unknown, SendEvidence::sent};
  const D dispositions[] = {D::accepted, D::rejected, D::blockedBeforeSend, D::unknown};
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const auto pick = [&](const auto& options) { return options[random() % std::size(options)]; };
    std::vector<std::string> path;
    ExecutionRecord current = ExecutionLifecycle::preparing(request());
    ASSERT_NO_THROW(PersistedExecutionCreation::make(current, lease()));
    const auto step = [&](const char* name, ExecutionRecord next) {
      path.push_back(name);
      const auto error = transitionError(current, next);
      if (error) {
        std::string trace;
        for (const auto& p : path) trace += p + " ";
        ADD_FAILURE() << "seed " << seed << ": " << trace << "→ " << error->logText();
      }
      EXPECT_GE(next.sendEvidence, current.sendEvidence);
      EXPECT_FALSE(next.autoRetrySend);
      if (next.status == S::preparing || next.status == S::submitting) {
        EXPECT_EQ(next.sendEvidence, SendEvidence::definitelyNotSent) << "seed " << seed;
      }
      current = std::move(next);
      return !error;
    };
    const auto maybeRestart = [&] {
      return !chance(15) || step("recoverAtStartup", ExecutionLifecycle::recoverAtStartup(current));
    };
    for (int round = 0; round < 4; ++round) {
      if (!maybeRestart()) break;
      if (current.status != S::preparing) break;
      if (!step("begin", ExecutionLifecycle::beginSubmission(current)) || !maybeRestart()) break;
      if (current.status == S::submitting) {
        if (chance(25)) {
          if (!step("transportFailure", ExecutionLifecycle::failedDuringTransport(current, "超时"))) break;
        } else {
          std::vector<std::string> oddNos;
          if (chance(70)) oddNos.push_back(chance(80) ? "X1" : "  ");
          const std::string period = chance(85) ? std::string(kPeriod) : "3300124";
          const auto r = receipt(pick(dispositions), pick(evidences), oddNos, period, chance(50) ? "" : "平台拒绝");
          if (!step("receipt", ExecutionLifecycle::apply(r, current))) break;
        }
      }
      const bool checkable = current.status == S::submittedUnverified || current.status == S::unknown ||
                             (current.status == S::failed && current.sendEvidence != SendEvidence::definitelyNotSent);
      if (checkable) {
        bool ok = true;
        for (int attempt = 1; ok && current.status != S::verified && attempt <= 3 && chance(70); ++attempt) {
          const auto outcome = chance(30)
                                   ? VerificationOutcome::verified({}, {match("A", ExecutionItemMatchStatus::matched)})
                                   : VerificationOutcome::pending("未找到", {match("A", ExecutionItemMatchStatus::missing)});
          ok = step("check", ExecutionLifecycle::apply(outcome, attempt, current)) && maybeRestart();
        }
        if (!ok) break;
        if (current.status != S::verified &&
            !step("pause", ExecutionLifecycle::pauseAfterVerificationExhausted(current))) {
          break;
        }
      }
      if (current.status == S::verified) break;
      if (current.accountPaused && chance(40)) {
        const auto outcome =
            chance(50) ? ExecutionLifecycle::markManualDeleted(current, kT0)
                       : ExecutionLifecycle::dismissTakeoverAutomatically(
                             current, chance(50) ? AutomaticTakeoverDismissalReason::sealPassedPlatformMissing
                                                 : AutomaticTakeoverDismissalReason::periodDrawnUnverifiable,
                             kT0);
        step("delete", outcome.record);
        break;
      }
      // A record stopped before sending may be tried again, directly or through a release.
      const bool notSent = current.sendEvidence == SendEvidence::definitelyNotSent;
      if (!notSent || (current.status != S::blockedBeforeSend && current.status != S::failed)) break;
      const int road = static_cast<int>(random() % 3);
      if (road == 1) {
        if (!step("requestManualRetry", ExecutionLifecycle::requestManualRetry(current)) || !maybeRestart()) break;
        const auto released = chance(50) ? ExecutionLifecycle::releaseManualRetry(current)
                                         : ExecutionLifecycle::releaseManualRetry(current, {" B "});
        if (!step("releaseManualRetry", released) || !maybeRestart()) break;
      } else if (road == 2) {
        if (!step("releaseLoginRecoveryRetry", ExecutionLifecycle::releaseLoginRecoveryRetry(current)) ||
            !maybeRestart()) {
          break;
        }
      }
      if (current.status == S::blockedBeforeSend || current.status == S::failed ||
          current.status == S::manualRetryReleased || current.status == S::loginRecoveryRetryReleased) {
        if (!step("retryPreparing", ExecutionLifecycle::retryPreparing(current))) break;
      }
    }
  }
}

}  // namespace
}  // namespace orv::assistant
