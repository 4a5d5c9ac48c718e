#include "assistant/GlobalDistributionTeardown.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"

namespace orv::assistant {
namespace {

using Policy = GlobalDistributionTeardownPolicy;
using D = Policy::Disposition;

TEST(GlobalDistributionTeardownTest, DispositionsByEvidenceAndStatus) {
  EXPECT_EQ(Policy::disposition(SendEvidence::definitelyNotSent), D::discardNotSent);
  EXPECT_EQ(Policy::disposition(SendEvidence::unknown), D::manualCard);
  EXPECT_EQ(Policy::disposition(SendEvidence::sent), D::letAccountFinish);
  const std::pair<std::optional<ExecutionStatus>, D> table[] = {
      {std::nullopt, D::discardNotSent},
      {ExecutionStatus::blockedBeforeSend, D::discardNotSent},
      {ExecutionStatus::preparing, D::discardNotSent},
      {ExecutionStatus::submitting, D::manualCard},
      {ExecutionStatus::submittedUnverified, D::letAccountFinish},
      {ExecutionStatus::unknown, D::manualCard},
      {ExecutionStatus::failed, D::discardNotSent},
      {ExecutionStatus::verified, D::letAccountFinish},
      {ExecutionStatus::manualRetryPending, D::letAccountFinish},
      {ExecutionStatus::manualRetryReleased, D::letAccountFinish},
      {ExecutionStatus::loginRecoveryRetryReleased, D::letAccountFinish},
      {ExecutionStatus::manualDeleted, D::letAccountFinish},
  };
  for (const auto& [status, expected] : table) {
    EXPECT_EQ(Policy::disposition(status), expected) << (status ? foundation::toString(*status) : "none");
    EXPECT_EQ(Policy::disposition(status, SendEvidence::definitelyNotSent), expected);
  }
  // A failed record whose request may have left is never dropped silently.
  EXPECT_EQ(Policy::disposition(ExecutionStatus::failed, SendEvidence::unknown), D::manualCard);
  EXPECT_EQ(Policy::disposition(ExecutionStatus::failed, SendEvidence::sent), D::manualCard);

  EXPECT_EQ(Policy::userMessage(D::discardNotSent), "还没发出 —— 本期不下了");
  EXPECT_EQ(Policy::userMessage(D::letAccountFinish), "已经提交 —— 由账号自己走完验证");
  EXPECT_EQ(Policy::userMessage(D::manualCard), "不确定发出去没有 —— 请到平台看一眼再决定重发或删除");
  EXPECT_EQ(foundation::parseRawValue<Policy::Trigger>("global_stopped"), Policy::Trigger::stopped);
  EXPECT_EQ(foundation::parseRawValue<Policy::Trigger>("stopped"), std::nullopt);
  const auto all = foundation::RawValues<Policy::Trigger>::table.all();
  EXPECT_EQ(all[0], Policy::Trigger::stopped);
  EXPECT_EQ(all[2], Policy::Trigger::restart);
}

TEST(GlobalDistributionTeardownTest, TeardownKeepsEveryShareAndCountsCards) {
  EXPECT_TRUE(Policy::teardown({}, Policy::Trigger::stopped).empty());
  EXPECT_FALSE(Policy::manualCardNotice({}));
  const auto id = fixtures::instance("teardown-account-1");
  const std::vector<Policy::Share> shares{
      {id, "1", "plan-a", std::nullopt},
      {id, "1", "plan-b", ExecutionStatus::submitting},
      {id, "1", "plan-c", ExecutionStatus::failed, SendEvidence::unknown},
      {id, "1", "plan-d", ExecutionStatus::verified},
      {id, "1", "plan-e", ExecutionStatus::failed, SendEvidence::definitelyNotSent},
  };
  const auto outcomes = Policy::teardown(shares, Policy::Trigger::restart);
  ASSERT_EQ(outcomes.size(), 5u);
  const D expected[] = {D::discardNotSent, D::manualCard, D::manualCard, D::letAccountFinish, D::discardNotSent};
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].planID, shares[i].planID);
    EXPECT_EQ(outcomes[i].disposition, expected[i]) << i;
    EXPECT_EQ(outcomes[i].trigger, Policy::Trigger::restart);
  }
  const auto fields = outcomes[1].logFields();
  EXPECT_EQ(fields, (std::map<std::string, std::string>{{"account_id", "teardown-account-1"},
                                                        {"period", "1"},
                                                        {"plan_id", "plan-b"},
                                                        {"disposition", "manual_card"},
                                                        {"trigger", "restart_recovery"}}));
  EXPECT_EQ(Policy::manualCardNotice(outcomes), "本期有 2 份不确定发出去没有，请到平台看一眼，再决定重发或删除。");
  EXPECT_FALSE(Policy::manualCardNotice({outcomes[0], outcomes[3]}));
}

}  // namespace
}  // namespace orv::assistant
