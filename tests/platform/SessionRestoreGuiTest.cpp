#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "browser/AccountProxyConfiguration.h"
#include "browser/HumanVerifiedCaptureBrowser.h"
#include "browser/WebKitTestSupport.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountSessionProbe.h"
#include "support/FakeBettingSite.h"
#include "support/ProxyProcess.h"
#include "support/TempDir.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

using browser::HumanVerifiedCaptureBrowser;
using browser::testing::runUntil;

template <class T>
std::optional<T> runOnMain(asio::awaitable<T> body) {
  auto state = std::make_shared<std::pair<bool, std::optional<T>>>();
  auto wrapped = [](asio::awaitable<T> operation, std::shared_ptr<std::pair<bool, std::optional<T>>> into)
      -> asio::awaitable<void> {
    into->second.emplace(co_await std::move(operation));
    into->first = true;
  };
  asio::co_spawn(kit::mainthread::executor(), wrapped(std::move(body), state), asio::detached);
  EXPECT_TRUE(runUntil([&] { return state->first; }));
  return state->second;
}

// A logged-in session's cookie, as the web data store wrote it, carries the account after a restart:
// read from the store's cookie database without a page, and probed natively through a SOCKS5 proxy.
TEST(SessionRestoreGuiTest, StoredCookiesRestoreTheSessionThroughMicrosocks) {
  browser::testing::initializeGtkOnce();
  ::orv::test::TempDir root;
  ::orv::test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  site.on("/PlaceBet/QueryResult", [](const ::orv::test::ReceivedRequest& request) {
    const bool loggedIn = ::orv::test::FakeBettingSite::header(request, "cookie") == "session=player01";
    return ::orv::test::HttpRoute{.status = loggedIn ? 200 : 401,
                                  .headers = {{"Content-Type", "application/json"}},
                                  .body = R"({"data":{"accountLimit":"1,234.50","AccType":"1","Result":"0"}})"};
  });
  kit::VirtualClock clock{kit::Instant{1765000000}};
  const foundation::UserID user{kit::Uuid::random()};
  const foundation::AccountID account{kit::Uuid::random()};
  const auto storeRoot = root.path() / "web";
  {
    HumanVerifiedCaptureBrowser::Options options;
    options.dataStoreRoot = storeRoot;
    options.clock = &clock;
    browser::SingleAccountProxyCredentialStore none(*browser::AccountProxyCredentialReference::make("unused-reference"),
                                                    {});
    HumanVerifiedCaptureBrowser page(
        user.rawValue(), foundation::AccountInstanceID::validating(account.rawValue().upperString()), 1, site.url("/"),
        browser::AccountProxyConfiguration(browser::AccountProxyConfiguration::Kind::direct),
        foundation::PlatformPasswordKeychainReference::generate(),
        browser::AccountWebKitProfileIdentifier::make(user, account), nullptr, none, options);
    int finished = 0;
    page.onNavigationFinished = [&finished] { ++finished; };
    page.navigate(site.url("/login?account=player01"));
    ASSERT_TRUE(runUntil([&] { return finished > 0; }));
    page.stop();
  }
  const auto database = V3AccountSessionProbe::cookieDatabasePath(storeRoot, user, account);
  ASSERT_TRUE(runUntil([&] {
    const auto stored = V3AccountSessionProbe::cookiesFromDatabase(database, std::chrono::system_clock::now());
    return stored && !stored->empty();
  }));

  const auto cookies = runOnMain(V3AccountSessionProbe::cookies(storeRoot, user, account));
  ASSERT_TRUE(cookies.has_value());
  ASSERT_EQ(cookies->size(), 1u);
  EXPECT_EQ((*cookies)[0].name, "session");
  EXPECT_TRUE((*cookies)[0].secure);

  ::orv::test::ProxyProcess socks(::orv::test::ProxyProcess::Kind::microsocks,
                                  {.credentials = ::orv::test::ProxyProcess::Credentials{"u", "secret"}});
  V3AccountSessionProbe::ProbeRequest request;
  request.loginURL = site.url("/login");
  request.cookies = *cookies;
  request.requestPath = "/PlaceBet/QueryResult";
  request.proxy = config::V3LocalProxyRecord{.userID = user, .proxyID = kit::Uuid::random(), .displayName = "socks",
                                             .kind = config::V3ProxyKind::socks5, .host = socks.host(),
                                             .port = socks.port()};
  request.proxySecret = config::V3ProxySecret::make("u", "secret");
  request.caPem = site.certificate().certificatePem();
  const auto facts = runOnMain(V3AccountSessionProbe::probe(request));
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(*facts, (std::optional<std::map<std::string, std::string>>(
                        {{"credit", "1,234.50"}, {"pan_type", "B"}, {"today_profit", "0"}})));
}

}  // namespace
}  // namespace orv::platform
