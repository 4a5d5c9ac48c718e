#include <gtest/gtest.h>

#include <glib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kit/Sqlite.h"
#include "kit/VirtualClock.h"
#include "platform/SchedulerSessionRestore.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "platform/V3AccountSessionProbe.h"
#include "support/LocalHttpsServer.h"
#include "support/TestCertificate.h"
#include "support/TempDir.h"
#include "support/Patience.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

using Kind = SchedulerSessionRestore::Outcome::Kind;

class SchedulerSessionRestoreNetTest : public ::testing::Test {
 protected:
  SchedulerSessionRestoreNetTest() {
    V3AccountConfigurationFiles::Options options;
    options.clock = &clock;
    files = std::make_unique<V3AccountConfigurationFiles>(io.get_executor(), dir.path() / "Users" / "u",
                                                          [] { return true; }, std::move(options));
    site.route("/PlaceBet/QueryResult",
               ::orv::test::HttpRoute{.body = R"({"data":{"accountLimit":"1,234.50","AccType":"1"}})"});
    account = config::V3LocalAccountRecord{.userID = user, .accountID = accountID, .displayName = "甲",
                                           .platformIdentifier = "orvane28"};
    config::V3LocalAccountSettings settings;
    settings.loginURL = "https://127.0.0.1:" + std::to_string(site.port()) + "/login";
    settings.loginAccount = "player01";
    account.settings = settings;
  }

  void storeCookie(const std::string& host) {
    const auto file = V3AccountSessionProbe::cookieDatabasePath(dir.path() / "web", user, accountID);
    std::filesystem::create_directories(file.parent_path());
    auto db = kit::sqlite::Database::open(file);
    db.exec("CREATE TABLE IF NOT EXISTS moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path "
            "TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)");
    db.exec("DELETE FROM moz_cookies");
    auto insert = db.prepare("INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure) VALUES ('session', 'p1', ?1, '/', 4102444800, 1)");
    insert.bindText(1, host);
    insert.run();
  }

  SchedulerSessionRestore::Outcome outcome(std::optional<config::V3LocalProxyRecord> proxy = std::nullopt) {
    std::optional<SchedulerSessionRestore::Outcome> out;
    auto body = [&]() -> asio::awaitable<void> {
      out = co_await SchedulerSessionRestore::probeOutcome(
          account, std::move(proxy), std::nullopt, *files,
          {.dataStoreRoot = dir.path() / "web", .clock = &clock, .caPem = certificate.certificatePem()});
    };
    asio::co_spawn(io, body(), asio::detached);
    const auto limit = std::chrono::steady_clock::now() + ::orv::test::kPatience;
    while (!out && std::chrono::steady_clock::now() < limit) {
      io.poll();
      io.restart();
      g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(out.has_value());
    return out.value_or(SchedulerSessionRestore::Outcome{});
  }

  ::orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::unique_ptr<V3AccountConfigurationFiles> files;
  ::orv::test::TestCertificate certificate;
  ::orv::test::LocalHttpsServer site{certificate};
  foundation::UserID user{kit::Uuid::random()};
  foundation::AccountID accountID{kit::Uuid::random()};
  config::V3LocalAccountRecord account{.userID = foundation::UserID(kit::Uuid::random()),
                                       .accountID = foundation::AccountID(kit::Uuid::random())};
};

TEST_F(SchedulerSessionRestoreNetTest, RestoredFromTheStoredCookiesDirectly) {
  storeCookie("127.0.0.1");
  const auto result = outcome();
  EXPECT_EQ(result.kind, Kind::restored);
  EXPECT_EQ(result.facts, (std::map<std::string, std::string>{{"credit", "1,234.50"}, {"pan_type", "B"}}));
  ASSERT_EQ(site.requestCount(), 1u);
  EXPECT_EQ(site.requests()[0].target, "/PlaceBet/QueryResult?lotteryType=AFN282");
}

TEST_F(SchedulerSessionRestoreNetTest, SkippedOrFailedBeforeAnyRequest) {
  storeCookie("127.0.0.1");
  auto noLogin = account;
  noLogin.settings->loginAccount.clear();
  auto cleared = account;
  cleared.proxyBindingCleared = true;
  auto namedProxy = account;
  namedProxy.proxyID = kit::Uuid::random();
  auto noSettings = account;
  noSettings.settings.reset();
  for (const auto& record : {noLogin, cleared, namedProxy, noSettings}) {
    account = record;
    EXPECT_EQ(outcome().kind, Kind::skipped);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Users"));

  account = namedProxy;
  account.proxyID.reset();
  storeCookie("site.test");  // cookies of another host only
  EXPECT_EQ(outcome().kind, Kind::failed);
  account.settings->loginURL.clear();
  storeCookie("127.0.0.1");
  EXPECT_EQ(outcome().kind, Kind::failed);
  EXPECT_EQ(site.requestCount(), 0u);
}

}  // namespace
}  // namespace orv::platform
