// The proxy connectivity probes against real sockets on loopback: a listener, a closed port, and the
// keno results of a fake keno service through microsocks and tinyproxy.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <mutex>
#include <vector>

#include "executor/V3ProxyProbes.h"
#include "kit/AsyncTestSupport.h"
#include "support/FakeKenoService.h"
#include "support/LoopbackServer.h"
#include "support/ProxyProcess.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using orv::test::FakeKenoService;
using orv::test::ProxyProcess;
using ProxyNetKind = V3ProxyProbeResult::Kind;
using ProxyNetTransportProxy = history::URLSessionBCLCTransport::Proxy;

// Runs a keno request to the end of everything it set off.
template <class T>
T proxyNetRunAll(asio::awaitable<T> operation) {
  asio::io_context io;
  auto outcome = orv::test::spawn(io.get_executor(), std::move(operation));
  io.run();
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(*outcome->value);
}

template <class T>
T proxyNetRun(asio::awaitable<T> operation) {
  asio::io_context io;
  auto outcome = orv::test::spawn(io.get_executor(), std::move(operation));
  // Until the probe answers: a time limit it no longer needs may still be pending.
  while (!outcome->done && io.run_one() > 0) {
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(*outcome->value);
}

TEST(ProxyProbeNetTest, ALoopbackListenerConnectsAndAClosedPortFails) {
  asio::io_context serverIO;
  asio::ip::tcp::acceptor acceptor(serverIO, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  const auto connected =
      proxyNetRun(probeProxyTCPConnect("127.0.0.1", port, kit::SystemClock::instance(), systemProxyTCPConnector()));
  EXPECT_EQ(connected.kind, ProxyNetKind::connected);
  EXPECT_GE(connected.milliseconds, 0);
  EXPECT_LT(connected.milliseconds, 3000);

  acceptor.close();
  const auto start = std::chrono::steady_clock::now();
  const auto refused =
      proxyNetRun(probeProxyTCPConnect("127.0.0.1", port, kit::SystemClock::instance(), systemProxyTCPConnector()));
  EXPECT_EQ(refused, (V3ProxyProbeResult{ProxyNetKind::failed, 0}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // at once, not at the limit
}

class ProxyHistoryProbeNetTest : public ::testing::Test {
 protected:
  ProxyHistoryProbeNetTest() { keno.setNextDraw(3400000, FakeKenoService::oneToTwenty()); }
  history::BCLCEndpoints endpoints() const {
    return history::BCLCEndpoints{keno.nextDrawBase(), keno.latestDrawsBase(), keno.caPem()};
  }
  FakeKenoService keno;
};

TEST_F(ProxyHistoryProbeNetTest, ThroughMicrosocksAndTinyproxyWithCredentials) {
  const ProxyProcess::Credentials credentials{"probeuser", "probe-pass"};
  for (const auto kind : {ProxyProcess::Kind::microsocks, ProxyProcess::Kind::tinyproxy}) {
    ProxyProcess::Options options;
    options.credentials = credentials;
    options.connectPorts = {keno.port()};
    ProxyProcess proxy(kind, options);
    const auto transportKind =
        kind == ProxyProcess::Kind::microsocks ? ProxyNetTransportProxy::Kind::socks5 : ProxyNetTransportProxy::Kind::http;
    const auto before = keno.requests().size();
    const auto result = proxyNetRunAll(probeProxyHistoryRoute(
        endpoints(), ProxyNetTransportProxy{transportKind, proxy.host(), proxy.port(), "probeuser", "probe-pass"},
        kit::SystemClock::instance()));
    EXPECT_EQ(result.kind, ProxyNetKind::connected) << proxy.output();
    EXPECT_GT(keno.requests().size(), before);
    // Wrong credentials are a failure, not a time-out.
    const auto refused = proxyNetRunAll(probeProxyHistoryRoute(
        endpoints(), ProxyNetTransportProxy{transportKind, proxy.host(), proxy.port(), "probeuser", "wrong"},
        kit::SystemClock::instance()));
    EXPECT_EQ(refused.kind, ProxyNetKind::failed);
  }
}

TEST_F(ProxyHistoryProbeNetTest, AProxyThatNeverAnswersTimesOutWithinEightSecondsInRealTime) {
  orv::test::LoopbackServer silent;
  std::mutex mutex;
  std::vector<asio::ip::tcp::socket> held;
  silent.start([&](asio::ip::tcp::socket socket) {
    std::lock_guard lock(mutex);
    held.push_back(std::move(socket));
  });
  const auto start = std::chrono::steady_clock::now();
  const auto result = proxyNetRunAll(probeProxyHistoryRoute(
      endpoints(), ProxyNetTransportProxy{ProxyNetTransportProxy::Kind::socks5, "127.0.0.1", silent.port(), "", ""},
      kit::SystemClock::instance()));
  EXPECT_EQ(result.kind, ProxyNetKind::timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
  {
    std::lock_guard lock(mutex);
    held.clear();
  }
  silent.stop();
}

}  // namespace
}  // namespace orv::executor
