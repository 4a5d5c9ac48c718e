#include "assistant/ExecutionPolicies.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"
#include "assistant/CentralPlanProgressLabel.h"
#include "kit/Text.h"

namespace orv::assistant {
namespace {

using namespace fixtures;
using S = ExecutionStatus;
using Source = foundation::DistributionDisabledSource;
using Code = ExecutionArchiveRejectionCode;

ExecutionRecord takeoverOf(std::string_view instanceText, std::string period) {
  foundation::BetPlan p = plan(instanceText);
  p.period = std::move(period);
  return ExecutionLifecycle::pauseAfterVerificationExhausted(
      ExecutionLifecycle::failedDuringTransport(ExecutionLifecycle::beginSubmission(ExecutionLifecycle::preparing(
                                                    request(std::move(p)))),
                                                "超时"));
}

TEST(TakeoverDistributionPolicy, AccountsWaitingForAPersonLeaveDistributionUntilTrustedlyReleased) {
  const auto a = instance("account-000001");
  const DistributionParticipation enabled{false, std::nullopt, ""};
  const auto held = takeoverOf("account-000001", "3300123");
  ASSERT_TRUE(held.requiresManualTakeover());
  EXPECT_EQ(TakeoverDistributionPolicy::reconcile(a, enabled, {held}, false),
            (DistributionParticipation{true, Source::takeover, "3300123"}));
  const DistributionParticipation manual{true, Source::manual, "3300100"};
  EXPECT_EQ(TakeoverDistributionPolicy::reconcile(a, manual, {held}, true), manual);
  EXPECT_EQ(TakeoverDistributionPolicy::reconcile(a, enabled, {takeoverOf("account-000001", "3300125"), held}, true),
            (DistributionParticipation{true, Source::takeover, "3300125"}));

  // Records that do not hold this account: another account's, deleted, verified, not paused.
  auto deleted = held;
  deleted.deleted = true;
  const Records records;
  const std::vector<ExecutionRecord> harmless = {takeoverOf("account-000002", "3300123"), deleted, records.verified,
                                                 records.unknown};
  EXPECT_EQ(TakeoverDistributionPolicy::reconcile(a, enabled, harmless, true), enabled);

  const DistributionParticipation byTakeover{true, Source::takeover, "3300123"};
  EXPECT_EQ(TakeoverDistributionPolicy::reconcile(a, byTakeover, harmless, true), enabled);
  EXPECT_EQ(TakeoverDistributionPolicy::reconcile(a, byTakeover, harmless, false), byTakeover);
  for (const DistributionParticipation& kept :
       {DistributionParticipation{true, Source::noBalance, ""}, DistributionParticipation{true, std::nullopt, ""},
        DistributionParticipation{false, Source::takeover, "3300001"}}) {
    EXPECT_EQ(TakeoverDistributionPolicy::reconcile(a, kept, {}, true), kept);
  }
}

ExecutionArchiveCandidate candidate(std::string key, std::string_view instanceText, std::int64_t revision = 1) {
  return ExecutionArchiveCandidate{std::move(key), instance(instanceText), "3001", S::verified, SendEvidence::sent,
                                   false,          revision};
}

std::optional<Code> archiveRejection(const std::vector<ExecutionArchiveCandidate>& candidates,
                                     std::map<std::string, std::int64_t> revisions = {{"k1", 1}, {"k2", 1}},
                                     std::string_view period = "3001", std::string_view target = "3002",
                                     bool closed = true) {
  const std::set<foundation::AccountInstanceID> accounts = {instance("account-000001"), instance("account-000002")};
  try {
    ExecutionArchiveEligibility::validate(candidates, accounts, revisions, period, target, closed);
    return std::nullopt;
  } catch (const ExecutionArchiveRejection& rejection) {
    return rejection.rejection();
  }
}

TEST(ExecutionArchiveEligibility, ArchivesOnlyAClosedPastBatchThatIsSafelyFinished) {
  const std::vector<ExecutionArchiveCandidate> batch = {candidate("k1", "account-000001"),
                                                        candidate("k2", "account-000002")};
  EXPECT_EQ(archiveRejection(batch), std::nullopt);
  EXPECT_EQ(archiveRejection(batch, {{"k1", 2}, {"k2", 1}}, "3001", "3002", false), Code::batchNotClosed);
  for (const char* target : {"3001", "3000", "", "30a2", "٣٠٠٢"}) {
    EXPECT_EQ(archiveRejection(batch, {{"k1", 1}, {"k2", 1}}, "3001", target), Code::currentOrFuturePeriod) << target;
  }
  EXPECT_EQ(archiveRejection({}), Code::mixedPeriod);
  auto otherPeriod = batch;
  otherPeriod[1].period = "3000";
  EXPECT_EQ(archiveRejection(otherPeriod), Code::mixedPeriod);

  EXPECT_EQ(archiveRejection({batch[0], batch[1], batch[1]}), Code::expectedSetMismatch);
  EXPECT_EQ(archiveRejection({batch[0]}, {{"k1", 1}}), Code::expectedSetMismatch);
  EXPECT_EQ(archiveRejection(batch, {{"k1", 1}, {"k2", 1}, {"k3", 1}}), Code::expectedSetMismatch);

  auto unsafe = batch;
  unsafe[0].sendEvidence = SendEvidence::unknown;
  EXPECT_EQ(archiveRejection(unsafe), Code::unsafeExecutionState);
  unsafe = batch;
  unsafe[1].requiresManualTakeover = true;
  EXPECT_EQ(archiveRejection(unsafe), Code::unsafeExecutionState);
  unsafe = batch;
  unsafe[1].status = S::manualDeleted;
  EXPECT_EQ(archiveRejection(unsafe), Code::unsafeExecutionState);
  EXPECT_EQ(archiveRejection(batch, {{"k1", 1}, {"k2", 8}}), Code::revisionDrift);

  EXPECT_EQ(foundation::parseRawValue<Code>("revision_drift"), Code::revisionDrift);
  EXPECT_EQ(ExecutionArchiveRejection(Code::invalidIdentity).code(), "invalid_identity");
}

TEST(ExecutionArchiveEligibility, PeriodsCompareAsAsciiNumbers) {
  const struct {
    const char* a;
    const char* b;
    bool before;
  } rows[] = {{"999", "1000", true},  {"1000", "0999", false}, {"3001", "3002", true}, {"3002", "3002", false},
              {"", "1", false},       {"1", "", false},        {"١٢٣", "999", false},  {"999", "١٢٣٤", false},
              {"１", "2", false},     {"12a", "999", false}};
  for (const auto& row : rows) {
    EXPECT_EQ(ExecutionArchiveEligibility::numericIsBefore(row.a, row.b), row.before) << row.a << " < " << row.b;
  }
}

TEST(CentralPlanProgressLabel, SummarisesThePlansExecutions) {
  using Entry = CentralPlanProgressLabel::Entry;
  const std::string forty = "0123456789012345678901234567890123456789";
  const struct {
    std::vector<Entry> entries;
    std::string label;
  } rows[] = {
      {{}, "--"},
      {{{S::verified, ""}, {S::verified, ""}}, "已验证"},
      {{{S::verified, ""}, {S::manualDeleted, ""}}, "已提交，待二次验证"},
      {{{S::failed, ""}, {S::unknown, ""}}, "状态未知，禁止重试"},
      {{{S::submitting, ""}, {S::failed, ""}}, "平台失败"},
      {{{S::preparing, ""}, {S::submitting, ""}}, "提交中"},
      {{{S::blockedBeforeSend, "gate_rejected"}, {S::submittedUnverified, "x"}}, "部分已提交，仍有未发送"},
      {{{S::blockedBeforeSend, "  gate_rejected "}, {S::blockedBeforeSend, "x"}}, "未发送：提交前条件未通过"},
      {{{S::blockedBeforeSend, ""}, {S::blockedBeforeSend, " \n"}}, "未发送"},
      {{{S::blockedBeforeSend, ""}, {S::preparing, "account_logged_out"}}, "未发送：account_logged_out"},
      {{{S::blockedBeforeSend, forty}}, "未发送：" + forty.substr(0, 28)},
      {{{S::preparing, ""}, {S::manualRetryPending, ""}}, "等待提交"},
  };
  for (const auto& row : rows) EXPECT_EQ(CentralPlanProgressLabel::label(row.entries), row.label) << row.label;
  EXPECT_EQ(CentralPlanProgressLabel::localizedError("platform_duplicate_blocked"), "平台未结明细存在冲突");
  EXPECT_EQ(CentralPlanProgressLabel::localizedError("\tplatform_preflight_unavailable\n"), "提交前平台核对暂不可用");
  EXPECT_EQ(CentralPlanProgressLabel::localizedError("Gate_rejected"), "Gate_rejected");
  EXPECT_EQ(CentralPlanProgressLabel::localizedError(" " + forty), " " + forty.substr(0, 27));
  // Characters as a reader sees them: a family emoji is one.
  const std::string family = "👨‍👩‍👧";
  std::string long_;
  for (int i = 0; i < 30; ++i) long_ += family;
  EXPECT_EQ(kit::text::graphemeCount(CentralPlanProgressLabel::localizedError(long_)), 28u);
  EXPECT_EQ(OrvaneAssistantCoreModule::schemaVersion, 1);
}

}  // namespace
}  // namespace orv::assistant
