#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>

#include "executor/V3ProxyInput.h"
#include "executor/V3ProxyProbes.h"
#include "kit/AsyncTestSupport.h"
#include "kit/Channel.h"
#include "kit/VirtualClock.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using ProxyProbeKind = V3ProxyProbeResult::Kind;

TEST(ProxyInputTest, PortTextsReadAsDecimalUnsigned16) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {" 8080 ", 8080}, {"1080", 1080}, {"\t65535\n", 65535}, {"0", 0},      {"00080", 80},
      {"8a", {}},       {"", {}},       {"   ", {}},          {"65536", {}}, {"+80", {}},
      {"-1", {}},       {"8 0", {}},    {"\xd9\xa8", {}},     {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(proxyPortFromText(c.text), c.port) << "'" << c.text << "'";
}

TEST(ProxyInputTest, KindNameHostAndDuplicateRules) {
  const struct {
    const char* text;
    config::V3ProxyKind kind;
  } kinds[] = {{"socks5", config::V3ProxyKind::socks5},      {"SOCKS5", config::V3ProxyKind::socks5},
               {"SoCkS5", config::V3ProxyKind::socks5},      {"HTTP", config::V3ProxyKind::httpConnect},
               {"socks", config::V3ProxyKind::httpConnect},  {" SOCKS5", config::V3ProxyKind::httpConnect},
               {"SOCKS5 ", config::V3ProxyKind::httpConnect}, {"", config::V3ProxyKind::httpConnect}};
  for (const auto& k : kinds) EXPECT_EQ(proxyKindFromText(k.text), k.kind) << "'" << k.text << "'";
  EXPECT_EQ(proxyKindText(config::V3ProxyKind::socks5), "SOCKS5");
  EXPECT_EQ(proxyKindText(config::V3ProxyKind::httpConnect), "HTTP");

  EXPECT_EQ(normalisedProxyHost(" EXAMPLE.Org \n"), "example.org");
  EXPECT_EQ(normalisedProxyName("  节点A\t"), "节点A");
  EXPECT_TRUE(sameProxyName("Node A", " node a "));
  EXPECT_TRUE(sameProxyName("节点A", "节点a"));
  EXPECT_FALSE(sameProxyName("Node A", "Node B"));
}

// A probe on the virtual clock whose connector waits until the test lets it finish.
struct ProxyProbeRig {
  asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<kit::Channel<bool>> gate = std::make_shared<kit::Channel<bool>>();
  int attempts = 0;
  int abandoned = 0;

  V3ProxyTCPConnector connector() {
    return [this, gate = gate](std::string, std::uint16_t,
                               std::shared_ptr<V3ProxyTCPAbandon> abandon) -> asio::awaitable<void> {
      ++attempts;
      *abandon = [this, gate] {
        ++abandoned;
        gate->close();
      };
      auto succeeds = co_await gate->receive();
      if (!succeeds.value_or(false)) throw std::runtime_error("refused");
    };
  }
  std::shared_ptr<test::Outcome<V3ProxyProbeResult>> start() {
    auto outcome = test::spawn(io.get_executor(), probeProxyTCPConnect("127.0.0.1", 1080, clock, connector()));
    clock.runUntilIdle();
    return outcome;
  }
};

TEST(ProxyTCPProbeTest, ANeverCompletingConnectTimesOutAtThreeSeconds) {
  ProxyProbeRig rig;
  auto outcome = rig.start();
  rig.clock.advance(2999ms);
  EXPECT_FALSE(outcome->done);
  rig.clock.advance(1ms);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(*outcome->value, (V3ProxyProbeResult{ProxyProbeKind::timedOut, 0}));
  // The attempt was abandoned once; it ends on its own and changes nothing.
  rig.clock.runUntilIdle();
  EXPECT_EQ(rig.attempts, 1);
  EXPECT_EQ(rig.abandoned, 1);
}

TEST(ProxyTCPProbeTest, ConnectedTimesFromJustBeforeTheAttemptAndAnErrorFailsAtOnce) {
  {
    ProxyProbeRig rig;
    auto outcome = rig.start();
    rig.clock.advance(std::chrono::microseconds(2900));
    rig.gate->trySend(true);
    rig.clock.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(*outcome->value, (V3ProxyProbeResult{ProxyProbeKind::connected, 2}));
    // The limit that comes later is dropped.
    rig.clock.advance(10s);
    EXPECT_EQ(rig.abandoned, 1);
  }
  {
    ProxyProbeRig rig;
    auto outcome = rig.start();
    rig.gate->trySend(true);
    rig.clock.runUntilIdle();
    EXPECT_EQ(*outcome->value, (V3ProxyProbeResult{ProxyProbeKind::connected, 0}));
  }
  {
    ProxyProbeRig rig;
    auto outcome = rig.start();
    rig.gate->trySend(false);
    rig.clock.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(*outcome->value, (V3ProxyProbeResult{ProxyProbeKind::failed, 0}));
  }
}

TEST(ProxyTCPProbeTest, ConnectedAndTheLimitAtOneInstantGiveOneOutcome) {
  asio::io_context io;
  kit::VirtualClock clock{io};
  int connects = 0;
  V3ProxyTCPConnector connector = [&](std::string, std::uint16_t, std::shared_ptr<V3ProxyTCPAbandon>) -> asio::awaitable<void> {
    co_await clock.sleepFor(kProxyTCPProbeLimit);
    ++connects;
  };
  int finished = 0;
  std::optional<V3ProxyProbeResult> result;
  asio::co_spawn(io, probeProxyTCPConnect("127.0.0.1", 1, clock, connector),
                 [&](std::exception_ptr error, V3ProxyProbeResult value) {
                   ++finished;
                   if (!error) result = value;
                 });
  clock.runUntilIdle();
  clock.advance(kProxyTCPProbeLimit);
  clock.advance(10s);
  EXPECT_EQ(finished, 1);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->kind == ProxyProbeKind::connected || result->kind == ProxyProbeKind::timedOut);
}

}  // namespace
}  // namespace orv::executor
