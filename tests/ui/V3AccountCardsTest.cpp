#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/V3AccountInfoCards.h"

namespace orv::ui {
namespace {

TEST(V3AccountCards, LatencyIsTheRunOfDigitsRightBeforeTheFirstMs) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> latency;
  };
  const Case cases[] = {
      {"86ms", 86},
      {"300ms", 300},
      {"301ms", 301},
      {"代理A · 86ms", 86},
      {"节点2 · 120ms", 120},          // only the digits right before "ms"
      {"12ms then 40ms", 12},          // the first "ms" counts
      {"ms", std::nullopt},
      {"ms86", std::nullopt},          // a text that begins with "ms"
      {"86 ms", std::nullopt},
      {"86MS", std::nullopt},          // case-sensitive
      {"未检测", std::nullopt},
      {"连接失败", std::nullopt},
      {"٣ms", std::nullopt},           // numeric, but no ASCII digit
      {"1٣ms", std::nullopt},
      {"五ms", std::nullopt},
      {"9223372036854775807ms", 9223372036854775807LL},
      {"9223372036854775808ms", std::nullopt},  // beyond 64 bits
      {"0086ms", 86},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V3ProxyInfoCardView::latencyMilliseconds(c.text), c.latency) << c.text;
  }
}

TEST(V3AccountCards, OutcomeTexts) {
  using Outcome = executor::V3ProxyConnectivityDisplayOutcome;
  EXPECT_EQ(connectivityOutcomeText(Outcome::connected(86)), "86ms");
  EXPECT_EQ(connectivityOutcomeText(Outcome::resultNotSaved()), "检测完成，结果未保存");
  EXPECT_EQ(connectivityOutcomeText(Outcome::failed()), "连接失败");
  EXPECT_EQ(connectivityOutcomeText(Outcome::timedOut()), "检测超时");
}

}  // namespace
}  // namespace orv::ui
