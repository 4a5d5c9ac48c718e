#include <gtest/gtest.h>

#include "ExecutionFixtures.h"
#include "assistant/DistributionSizing.h"
#include "assistant/TemporaryPlanOrigin.h"

namespace orv::assistant {
namespace {

using Split = DistributionTemporaryPlanSplit;

TEST(TemporaryPlanSplitTest, PlanCountsAndCardNames) {
  const struct {
    std::int64_t amount, limit, count;
  } counts[] = {{250, 100, 3}, {200, 100, 2}, {1, 100, 1}, {100, 100, 1}, {0, 100, 0}, {5, 0, 0}, {-5, 10, 0}};
  for (const auto& row : counts) {
    EXPECT_EQ(Split::planCount(row.amount, row.limit), row.count) << row.amount << "/" << row.limit;
    if (row.count > 0) EXPECT_EQ(static_cast<std::int64_t>(Split::split(row.amount, row.limit).size()), row.count);
  }
  EXPECT_FALSE(Split::planCardName(0));
  EXPECT_FALSE(Split::planCardName(-1));
  EXPECT_EQ(Split::planCardName(5), "拆分计划05");
  EXPECT_EQ(Split::planCardName(12), "拆分计划12");
  EXPECT_EQ(Split::planCardName(123), "拆分计划123");
  auto plan = fixtures::plan();
  EXPECT_FALSE(Split::planCardName(plan));
  plan.items = {fixtures::item("A", "1", 2, 1), fixtures::item("A", "1", 2, 3), fixtures::item("A", "1", 2, 2)};
  EXPECT_EQ(Split::planCardName(plan), "拆分计划03");
  plan.items.clear();
  EXPECT_FALSE(Split::planCardName(plan));
}

TEST(TemporaryPlanSplitTest, PlanOrigin) {
  const auto account = StrategyInstanceScope::account(fixtures::instance("origin-account-1"));
  const auto temporary = StrategyInstanceID::validating("gtmp-0123456789abcdef");
  const auto own = StrategyInstanceID::validating("GTMP-0123456789abcdef");
  EXPECT_EQ(TemporaryPlanOrigin::source(StrategyInstanceScope::global(), own), foundation::PlanSource::overview);
  EXPECT_EQ(TemporaryPlanOrigin::source(account, temporary), foundation::PlanSource::overview);
  EXPECT_EQ(TemporaryPlanOrigin::source(account, own), foundation::PlanSource::account);
  const std::string digest(64, 'a');
  EXPECT_EQ(TemporaryPlanOrigin::temporaryPlanInstanceID(digest + "bb").rawValue(), "gtmp-" + digest);
  EXPECT_THROW(TemporaryPlanOrigin::temporaryPlanInstanceID("abcdef"), StrategyInstanceDomainError);
  EXPECT_EQ(TemporaryPlanOrigin::temporaryPlanInstanceID("abcdefg").rawValue(), "gtmp-abcdefg");
  EXPECT_THROW(TemporaryPlanOrigin::temporaryPlanInstanceID("abc|defg"), StrategyInstanceDomainError);
}

}  // namespace
}  // namespace orv::assistant
