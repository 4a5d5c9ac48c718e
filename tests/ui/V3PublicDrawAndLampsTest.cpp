// The public draw port's unwired forms and the readiness lamps' builders. No GTK.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/MainThread.h"
#include "support/MainLoop.h"
#include "ui/V3PublicDrawConnection.h"
#include "ui/V3ReadinessLamp.h"

namespace orv::ui {
namespace {

using Level = V3ReadinessLamp::Level;

// Runs `body` on the main thread and returns what it threw, if anything.
std::exception_ptr publicDrawFailureOf(asio::awaitable<void> body) {
  auto failure = std::make_shared<std::exception_ptr>();
  auto done = std::make_shared<bool>(false);
  asio::co_spawn(kit::mainthread::executor(),
                 [](asio::awaitable<void> inner, auto failure, auto done) -> asio::awaitable<void> {
                   try {
                     co_await std::move(inner);
                   } catch (...) {
                     *failure = std::current_exception();
                   }
                   *done = true;
                 }(std::move(body), failure, done),
                 asio::detached);
  EXPECT_TRUE(test::runUntil([&] { return *done; }));
  return *failure;
}

TEST(PublicDrawConnectionTest, TheDisconnectedPortsHeaderStreamsEndAtOnceEachTime) {
  const auto& port = V3PublicDrawConnection::disconnected();
  for (int i = 0; i < 2; ++i) {
    auto stream = port.snapshots();
    std::optional<std::optional<executor::HomepageHeaderSnapshot>> first;
    ASSERT_FALSE(publicDrawFailureOf([](HomepageHeaderSnapshotStream s, auto* out) -> asio::awaitable<void> {
      *out = co_await s.next();
    }(std::move(stream), &first)));
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->has_value());
  }
  EXPECT_FALSE(port.timing().isConnected);
  EXPECT_FALSE(port.history().isConnected());
}

TEST(PublicDrawConnectionTest, UnwiredTimingFailsWithUnavailableAndAMissingHistoryIsTheDisconnectedOne) {
  const auto failure = publicDrawFailureOf(V3PublicDrawConnection::disconnected().timing().toggleSound());
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const history::V3DrawTimingException& e) {
    EXPECT_EQ(e.error(), history::V3DrawTimingError::unavailable);
    EXPECT_EQ(e.message(), "当前用户的时间设置不可用，请重新登录。");
  }

  auto timing = history::V3DrawTimingConnection::disconnected();
  timing.isConnected = true;
  const V3PublicDrawConnection port(timing, [] { return HomepageHeaderSnapshotStream::finished(); });
  EXPECT_TRUE(port.timing().isConnected);
  const auto& history = port.history();
  EXPECT_EQ(history.scopeID, history::V3HistoryRuntimeConnection::disconnected().scopeID);
  EXPECT_FALSE(history.isConnected());
  std::optional<history::V3HistoryRuntimeSnapshot> current;
  std::optional<std::vector<history::V3HistoryRecord>> latest;
  ASSERT_FALSE(publicDrawFailureOf([](history::V3HistoryRuntimeConnection h, auto* current, auto* latest) -> asio::awaitable<void> {
    *current = co_await h.currentSnapshot();
    *latest = co_await h.latest(10);
  }(history, &current, &latest)));
  EXPECT_EQ(current, history::V3HistoryRuntimeConnection::disconnectedSnapshot());
  ASSERT_TRUE(latest.has_value());
  EXPECT_TRUE(latest->empty());
  EXPECT_TRUE(publicDrawFailureOf(history.start()));
}

TEST(ReadinessLampTest, LinesAndLevels) {
  EXPECT_EQ((V3ReadinessLamp{"策略机", Level::ok, ""}).line(), "策略机");
  EXPECT_EQ((V3ReadinessLamp{"策略机", Level::ok, "就绪"}).line(), "策略机：就绪");
  EXPECT_EQ(V3ReadinessLamp::part("分销机", false, true, "r").level, Level::ok);
  EXPECT_EQ(V3ReadinessLamp::part("分销机", true, false, "r").level, Level::partial);
  EXPECT_EQ(V3ReadinessLamp::part("分销机", false, false, "r"), (V3ReadinessLamp{"分销机", Level::offline, "r"}));
  EXPECT_EQ(V3ReadinessLamp::chainNames(), (std::vector<std::string>{"策略机", "分销机", "调度机"}));
}

TEST(ReadinessLampTest, TheSchedulerLampCountsMachinesFromTwoOn) {
  for (const std::optional<int> total : {std::optional<int>(), std::optional<int>(0), std::optional<int>(1)}) {
    EXPECT_EQ(V3ReadinessLamp::scheduler(true, false, "等待", total, 1, {{"u", true, "x"}}),
              (V3ReadinessLamp{"调度机", Level::partial, "等待"}));
  }
  const auto three = V3ReadinessLamp::scheduler(true, true, "unused", 3, std::nullopt,
                                                {{"alice", true, "就绪"}, {"bob", false, "未登录"}});
  EXPECT_EQ(three, (V3ReadinessLamp{"调度机 0/3", Level::ok, "\n● alice：就绪\n○ bob：未登录"}));
  EXPECT_EQ(V3ReadinessLamp::scheduler(false, false, "r", 2, 1, {}), (V3ReadinessLamp{"调度机 1/2", Level::offline, "\n"}));
}

TEST(ReadinessLampTest, DisconnectedLampsMarkThisMachineOffline) {
  EXPECT_EQ(V3ReadinessLamp::disconnected("调度机", "未连接中转站"),
            (std::vector<V3ReadinessLamp>{{"策略机", Level::unknown, "本机未连上服务器，不知道"},
                                          {"分销机", Level::unknown, "本机未连上服务器，不知道"},
                                          {"调度机", Level::offline, "未连接中转站"}}));
  for (const auto& lamp : V3ReadinessLamp::disconnected("别的机器", "r")) {
    EXPECT_EQ(lamp.level, Level::unknown);
    EXPECT_EQ(lamp.reason, "本机未连上服务器，不知道");
  }
}

}  // namespace
}  // namespace orv::ui
