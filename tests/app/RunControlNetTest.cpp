// The run control over a node connected to a local hub: connected with nothing reported, then the
// hub's readiness report (carried by its pong) in the lamps and the hub line.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/RunControl.h"
#include "distributor/NodeFixture.h"

namespace orv::app {
namespace {

class RunControlNetTest : public distributor::nodetest::NodeFixture {
 protected:
  RunControlFacts readFacts() {
    // The fixture owns the node; the read holds it only for the call.
    std::shared_ptr<distributor::DistributorModel> shared(node.get(), [](distributor::DistributorModel*) {});
    std::optional<RunControlFacts> facts;
    auto read = [](std::shared_ptr<distributor::DistributorModel> n,
                   std::optional<RunControlFacts>& out) -> asio::awaitable<void> {
      out = co_await readRunControlFacts(std::move(n), false);
    };
    run(read(shared, facts));
    return facts.value_or(RunControlFacts{});
  }
};

TEST_F(RunControlNetTest, TheHubsReadinessReachesTheLamps) {
  startHub();
  make();
  connect();
  auto facts = readFacts();
  ASSERT_TRUE(facts.connected);
  auto state = runControlState(facts);
  EXPECT_TRUE(state.hubConnected);
  EXPECT_EQ(state.hubText.rfind(std::string(distributor::nodetest::kNodeGroup) + " · " + node->connectionText.get(), 0),
            0u)
      << state.hubText;
  EXPECT_TRUE(state.linkPartial);
  EXPECT_EQ(state.lamps.back(), (ui::V3ReadinessLamp{"调度机", ui::V3ReadinessLamp::Level::partial, "等待服务器回报"}));

  hub->setAnswerPong(true, R"({"ready":{"scheduler":{"ok":true},"distribution":{"ok":true},)"
                           R"("strategy":{"ok":false,"online":true,"reason":"未发布计划"}}})");
  bool reported = false;
  for (int i = 0; i < 40 && !reported; ++i) {
    advance(std::chrono::milliseconds(500));
    settle();
    facts = readFacts();
    reported = facts.health && facts.health->readiness;
  }
  ASSERT_TRUE(reported);
  ASSERT_TRUE(facts.health->rttMs.has_value());
  state = runControlState(facts);
  EXPECT_TRUE(state.linkPartial);
  const std::string expectedEnd = " · " + std::to_string(*facts.health->rttMs) + "ms\n策略机：未发布计划";
  ASSERT_GE(state.hubText.size(), expectedEnd.size());
  EXPECT_EQ(state.hubText.substr(state.hubText.size() - expectedEnd.size()), expectedEnd) << state.hubText;
  EXPECT_EQ(state.lamps.front(), (ui::V3ReadinessLamp{"策略机", ui::V3ReadinessLamp::Level::partial, "未发布计划"}));
}

}  // namespace
}  // namespace orv::app
