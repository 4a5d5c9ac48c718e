#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "distribution/AccountFactsFixtures.h"
#include "executor/ExecutorTestSupport.h"
#include "executor/PendingPlanSource.h"
#include "kit/Uuid.h"

namespace orv::executor {
namespace {

namespace ff = distribution::facts_fixtures;
using test::executor::runOn;

strategy::StrategyPlan pendingPlan(std::vector<const char*> products) {
  strategy::StrategyPlan plan{foundation::StrategyID(ff::filledUuid(0x71)),
                              foundation::StrategyInstanceID(ff::filledUuid(0x72)), ff::period("3312346"), {}};
  for (const char* product : products) {
    plan.entries.push_back({"sum.13", ff::product(product), ff::play("sum.13"), ff::amount("10"), {}});
  }
  return plan;
}

strategy::DrawFact pendingDraw(const char* period) { return {ff::period(period), ff::at(0), {1, 2, 3}}; }

TEST(PendingPlanSourceTest, TheHubDescriptorAndNoPlanBeforeAnyDeposit) {
  boost::asio::io_context io;
  auto source = PendingPlanSource::create(io.get_executor());
  const auto descriptor = source->descriptor();
  EXPECT_EQ(descriptor.strategyID().rawValue().upperString(), "00000000-0000-4000-8000-000000000028");
  EXPECT_EQ(descriptor.contractVersion(), 1u);
  EXPECT_EQ(descriptor.displayName(), "中转站计划");
  EXPECT_EQ(descriptor.supportedProducts(),
            (std::set<foundation::ProductID>{ff::product("orvane20"), ff::product("orvane_disk")}));
  EXPECT_FALSE(runOn(io, source->makePlan(pendingDraw("3312345"))));
  EXPECT_FALSE(runOn(io, source->port().makePlan(pendingDraw("3312345"))));
}

TEST(PendingPlanSourceTest, APortHandedOutBeforeADepositDescribesTheDepositedPlan) {
  // The scheduler holds the port from its construction on and checks every plan against the port's
  // descriptor at preparation: it must be the deposit's, not the one of the moment it was handed out.
  boost::asio::io_context io;
  auto source = PendingPlanSource::create(io.get_executor());
  const auto port = source->port();
  const auto plan = pendingPlan({"orvane_disk"});
  runOn(io, source->set(plan, ff::period("3312345"), "甲号计划"));
  EXPECT_EQ(port.descriptorNow().strategyID(), plan.strategyID);
  EXPECT_EQ(port.descriptorNow().supportedProducts(), std::set<foundation::ProductID>{ff::product("orvane_disk")});
}

TEST(PendingPlanSourceTest, ADepositIsGivenForItsDrawOnlyAndDescribesThePlan) {
  boost::asio::io_context io;
  auto source = PendingPlanSource::create(io.get_executor());
  const auto plan = pendingPlan({"orvane_disk", "orvane_disk"});
  // Deposited for the draw's period, not the plan's target period.
  runOn(io, source->set(plan, ff::period("3312345"), "甲号计划"));

  EXPECT_FALSE(runOn(io, source->makePlan(pendingDraw("3312346"))));
  EXPECT_EQ(runOn(io, source->makePlan(pendingDraw("3312345"))), plan);
  EXPECT_EQ(runOn(io, source->port().makePlan(pendingDraw("3312345"))), plan) << "asked twice, the same plan";
  const auto descriptor = source->descriptor();
  EXPECT_EQ(descriptor.strategyID(), plan.strategyID);
  EXPECT_EQ(descriptor.contractVersion(), 1u);
  EXPECT_EQ(descriptor.displayName(), "甲号计划");
  EXPECT_EQ(descriptor.supportedProducts(), std::set<foundation::ProductID>{ff::product("orvane_disk")});

  // A plan without entries leaves no product; the next deposit replaces the last.
  runOn(io, source->set(pendingPlan({}), ff::period("3312346"), "空计划"));
  EXPECT_TRUE(source->descriptor().supportedProducts().empty());
  EXPECT_FALSE(runOn(io, source->makePlan(pendingDraw("3312345"))));
  EXPECT_EQ(runOn(io, source->makePlan(pendingDraw("3312346"))), pendingPlan({}));
}

}  // namespace
}  // namespace orv::executor
