#include "executor/V3OddsCheckPrompt.h"
#include "executor/V3OddsCheckPromptPort.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kit/ClosurePort.h"

namespace orv::executor {
namespace {

using Decision = V3OddsCheckPrompt::Decision;

TEST(V3OddsCheckPromptTest, DecisionRawValuesRoundTripAndNothingElseParses) {
  for (Decision d : {Decision::continuePlan, Decision::stopPeriod, Decision::pauseStrategy, Decision::disableAccount,
                     Decision::submitThenDisable}) {
    EXPECT_EQ(parseDecision(rawValue(d)), d);
  }
  EXPECT_EQ(parseDecision("提交停用"), Decision::submitThenDisable);
  EXPECT_EQ(rawValue(Decision::disableAccount), "停用账号");
  EXPECT_FALSE(parseDecision("继续提交").has_value());
  EXPECT_FALSE(parseDecision("").has_value());
  EXPECT_FALSE(parseDecision("提交停用 ").has_value());
}

TEST(V3OddsCheckPromptTest, AbsentActualOddsStayAbsentAndEmptyPromptIsValid) {
  V3OddsCheckPrompt prompt;
  prompt.items.push_back({"orvane20|大", "大", kit::Decimal::fromText("2.00"), std::nullopt, "100"});
  EXPECT_FALSE(prompt.items[0].actualOdds.has_value());

  V3OddsCheckPrompt empty{kit::Uuid(), "未知账号", "s", "1", false, false, {}, {}, 1, std::nullopt};
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(automaticOutcome(empty), (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
  empty.isPre = true;
  EXPECT_EQ(automaticOutcome(empty), (V3OddsCheckOutcome{Decision::stopPeriod, {}, true}));
}

TEST(V3OddsCheckPromptTest, DisconnectedPortFailsWhenAwaited) {
  auto port = V3OddsCheckPromptPort::disconnected();
  asio::io_context io;
  std::string code;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        try {
          co_await port.cancelPrompts({});
        } catch (const kit::ClosurePortError& failure) {
          code = failure.code();
        }
      },
      asio::detached);
  io.run();
  EXPECT_EQ(code, "oddsPromptsDisconnected");
}

}  // namespace
}  // namespace orv::executor
