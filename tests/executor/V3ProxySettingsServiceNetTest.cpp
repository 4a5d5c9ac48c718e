// The proxy settings service as a new user meets it, with real loopback sockets, and its probe of a
// history-collection node through microsocks and tinyproxy to a fake keno service.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "executor/V3ProxySettingsFixture.h"
#include "support/FakeKenoService.h"
#include "support/ProxyProcess.h"

namespace orv::executor {
namespace {

using test::proxysvc::kProxyUser;
using ProxyNetFix = test::proxysvc::ProxySettingsFixture;
using ProxyNetOutcome = V3ProxyConnectivityDisplayOutcome;

bool proxyNetIsMilliseconds(const std::optional<std::string>& text) {
  if (!text || text->size() < 3 || !text->ends_with("ms")) return false;
  return text->find_first_not_of("0123456789") == text->size() - 2;
}

TEST(ProxySettingsServiceNetTest, ANewUsersNodeFromCreationToDeletion) {
  ProxyNetFix f;
  f.realConnect = true;
  f.probes.clock = &kit::SystemClock::instance();
  f.run(f.service()->createProxy("节点A", "socks5", " 127.0.0.1 ", " 1080 ", "u", "p", false));
  auto list = f.run(f.service()->listProxies());
  ASSERT_EQ(list.size(), 1u);
  const auto id = list[0].id;
  EXPECT_EQ(list[0], V3ProxyNodeSnapshot::make(id, "节点A", "SOCKS5", "127.0.0.1", "1080", "u", true, false,
                                               std::nullopt, false));
  EXPECT_EQ(f.configurationText().find("\"p\""), std::string::npos);
  EXPECT_EQ(f.calls, std::vector<std::string>{"catalog"});

  // A loopback listener stands in for the proxy server.
  asio::io_context serverIO;
  asio::ip::tcp::acceptor acceptor(serverIO, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = std::to_string(acceptor.local_endpoint().port());
  f.run(f.service()->updateProxy(id, "节点A", "socks5", "127.0.0.1", port, "u", "", false));
  auto record = f.stored(id);
  EXPECT_EQ(record.revision, 2u);
  EXPECT_FALSE(record.checkedText);
  EXPECT_EQ(f.secretOf(id)->password(), "p");

  const auto outcome = f.run(f.service()->testConnectivity(id));
  EXPECT_TRUE(outcome.isConnected());
  EXPECT_TRUE(proxyNetIsMilliseconds(f.stored(id).checkedText)) << f.stored(id).checkedText.value_or("<none>");
  EXPECT_EQ(f.stored(id).checkedText, std::to_string(*outcome.milliseconds()) + "ms");

  // A closed port fails at once.
  acceptor.close();
  EXPECT_EQ(f.run(f.service()->testConnectivity(id)), ProxyNetOutcome::failed());
  EXPECT_EQ(f.stored(id).checkedText, "连接失败");

  f.calls.clear();
  f.run(f.service()->deleteProxy(id));
  EXPECT_EQ(f.calls, std::vector<std::string>{"removed " + id.upperString()});
  EXPECT_TRUE(f.run(f.service()->listProxies()).empty());
}

TEST(ProxySettingsServiceNetTest, AHistoryNodeIsProbedThroughTheKenoResults) {
  test::FakeKenoService keno;
  keno.setNextDraw(3400000, test::FakeKenoService::oneToTwenty());
  for (const auto kind : {test::ProxyProcess::Kind::microsocks, test::ProxyProcess::Kind::tinyproxy}) {
    test::ProxyProcess::Options options;
    options.credentials = test::ProxyProcess::Credentials{"hist", "hist-pass"};
    options.connectPorts = {keno.port()};
    test::ProxyProcess proxy(kind, options);
    ProxyNetFix f;
    f.probes.clock = &kit::SystemClock::instance();
    f.probes.kenoEndpoints = history::BCLCEndpoints{keno.nextDrawBase(), keno.latestDrawsBase(), keno.caPem()};
    f.probes.tcpConnector = [](std::string, std::uint16_t, std::shared_ptr<V3ProxyTCPAbandon>) -> asio::awaitable<void> {
      ADD_FAILURE() << "a history node is never TCP-probed";
      co_return;
    };
    const char* kindText = kind == test::ProxyProcess::Kind::microsocks ? "SOCKS5" : "HTTP";
    f.run(f.service()->createProxy("采集", kindText, proxy.host(), std::to_string(proxy.port()), "hist", "hist-pass",
                                   true));
    const auto id = f.run(f.service()->listProxies()).at(0).id;
    const auto outcome = f.run(f.service()->testConnectivity(id));
    EXPECT_TRUE(outcome.isConnected()) << kindText << proxy.output();
    EXPECT_TRUE(proxyNetIsMilliseconds(f.stored(id).checkedText)) << kindText;

    // An unreadable secret: failed, and no request goes out.
    f.loseSecret(id);
    const auto before = keno.requests().size();
    EXPECT_EQ(f.run(f.service()->testConnectivity(id)), ProxyNetOutcome::failed());
    EXPECT_EQ(keno.requests().size(), before);
    EXPECT_EQ(f.stored(id).checkedText, "连接失败");
  }
}

}  // namespace
}  // namespace orv::executor
