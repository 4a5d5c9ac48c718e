// The hub pairing dialog's detail lines: the status by current and preferred line, and the health
// lines shown only while connected.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/V3HubPairingDialog.h"

namespace orv::ui {
namespace {

using Lines = std::vector<std::string>;

hub::HubLinkHealth pairingHealth(std::optional<std::int64_t> rtt, std::optional<std::int64_t> peers,
                                 std::int64_t reconnects) {
  hub::HubLinkHealth health;
  health.rttMs = rtt;
  health.peersAlive = peers;
  health.reconnects = reconnects;
  return health;
}

TEST(HubPairingLines, StatusFollowsCurrentAndPreferredLine) {
  const std::vector<std::optional<std::string>> servers{"a", "b", "c"};
  struct Case {
    bool connected;
    std::optional<std::string> current;
    std::optional<std::int64_t> preferred;
    const char* status;
  };
  const Case cases[] = {
      {false, "c", 2, "状态：未连接（自动重试中）"},
      {true, "c", 2, "状态：已连接（线路 2）"},
      {true, "c", std::nullopt, "状态：已连接（主线路）"},
      {true, "c", 1, "状态：已连接（主线路）"},
      {true, "a", 0, "状态：已连接（主线路）"},
      {true, std::nullopt, 2, "状态：已连接（主线路）"},
      {true, "zzz", 2, "状态：已连接（主线路）"},
  };
  for (const auto& c : cases) {
    const auto lines = V3HubPairingDialog::bodyLines("alice-调度机", c.connected, c.current, std::nullopt, "策略机",
                                                     servers, c.preferred);
    EXPECT_EQ(lines, (Lines{"连接身份：alice-调度机", c.status, "线路切换："}));
  }
}

TEST(HubPairingLines, HealthLinesOnlyWhileConnected) {
  const std::vector<std::optional<std::string>> servers{"a"};
  auto lines = [&](bool connected, std::optional<hub::HubLinkHealth> health) {
    return V3HubPairingDialog::bodyLines("bob-调度机", connected, "a", health, "策略机", servers, std::nullopt);
  };
  EXPECT_EQ(lines(true, pairingHealth(42, 3, 0)),
            (Lines{"连接身份：bob-调度机", "状态：已连接（主线路）", "往返延迟：42 毫秒",
                   "策略机：3 台在线（25 秒内有心跳）", "本次启动重连：0 次", "线路切换："}));
  EXPECT_EQ(lines(true, pairingHealth(std::nullopt, -1, 5)),
            (Lines{"连接身份：bob-调度机", "状态：已连接（主线路）", "策略机：不在线 ⚠︎", "本次启动重连：5 次",
                   "线路切换："}));
  EXPECT_EQ(lines(false, pairingHealth(42, 3, 1)),
            (Lines{"连接身份：bob-调度机", "状态：未连接（自动重试中）", "线路切换："}));
}

}  // namespace
}  // namespace orv::ui
