// A proxy change of a live account: the stored proxy record, read through the configuration store,
// put on the account's open page, whose next request goes out through the new proxy.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

#include "browser/WebKitTestSupport.h"
#include "config/StoreTestSupport.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "support/FakeBettingSite.h"
#include "support/ProxyProcess.h"

namespace orv::platform {
namespace {

namespace cfg = orv::test::config;
using Runtime = V3AccountBrowserRuntime;
using browser::testing::runUntil;

TEST(AccountProxyChangeGuiTest, TheNextRequestOfALivePageGoesThroughTheNewProxy) {
  browser::testing::initializeGtkOnce();
  ::orv::test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  ::orv::test::ProxyProcess tinyproxy(::orv::test::ProxyProcess::Kind::tinyproxy,
                                      {.credentials = ::orv::test::ProxyProcess::Credentials{"alice", "pw-A"},
                                       .connectPorts = {site.port()}});
  ::orv::test::ProxyProcess microsocks(::orv::test::ProxyProcess::Kind::microsocks,
                                       {.credentials = ::orv::test::ProxyProcess::Credentials{"bob", "pw-B"},
                                        .connectPorts = {}});

  boost::asio::io_context pool;
  auto guard = boost::asio::make_work_guard(pool);
  std::thread worker([&] { pool.run(); });
  // A failed assertion returns early: the pool still stops and its thread is joined.
  struct PoolStop {
    decltype(guard)& work;
    boost::asio::io_context& context;
    std::thread& thread;
    ~PoolStop() {
      work.reset();
      context.stop();
      if (thread.joinable()) thread.join();
    }
  } poolStop{guard, pool, worker};
  auto onPool = [&]<class T>(asio::awaitable<T> operation) {
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(pool, std::move(operation), asio::use_future).get();
    } else {
      auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(inner); };
      return *asio::co_spawn(pool, wrapped(std::move(operation)), asio::use_future).get();
    }
  };

  ::orv::test::TempDir root;
  config::V3LocalConfigurationStore::Options storeOptions;
  storeOptions.applicationSupportRoot = root.path();
  storeOptions.blockingPool = pool.get_executor();
  auto store = std::make_shared<config::V3LocalConfigurationStore>(pool.get_executor(), storeOptions);
  auto vault = std::make_shared<cfg::VaultDouble>();
  const foundation::UserID user = cfg::kUser;
  onPool(store->addUser(config::V3LocalUserRecord::make({.userID = user, .displayName = "用户"})));
  auto httpProxy = cfg::proxy(cfg::kProxyP);
  httpProxy.kind = config::V3ProxyKind::httpConnect;
  httpProxy.host = "127.0.0.1";
  httpProxy.port = tinyproxy.port();
  httpProxy.credentialReference = onPool(vault->stageProxySecret(config::V3ProxySecret::make("alice", "pw-A"), user, cfg::kProxyP));
  onPool(store->addProxy(httpProxy));
  auto socksProxy = cfg::proxy(cfg::kProxyQ);
  socksProxy.displayName = "节点二";
  socksProxy.host = "127.0.0.1";
  socksProxy.port = microsocks.port();
  socksProxy.credentialReference = onPool(vault->stageProxySecret(config::V3ProxySecret::make("bob", "pw-B"), user, cfg::kProxyQ));
  onPool(store->addProxy(socksProxy));

  kit::VirtualClock clock{kit::Instant{1767225600}};
  Runtime::Options options;
  options.store = store;
  options.secrets = vault;
  options.pageOptions.dataStoreRoot = root.path() / "web";
  options.pageOptions.clock = &kit::SystemClock::instance();
  {
    Runtime runtime(clock, options);
    runtime.suppressWindowPresentation();
    runtime.authorize(user, nullptr, [] { return true; });

    V3AccountFormCommand command;
    command.id = cfg::kAccountA.rawValue();
    command.name = "账号";
    command.settings.loginURL = site.url("/");
    command.settings.loginAccount = "member01";
    command.proxyID = cfg::kProxyP;
    std::shared_ptr<Runtime::Entry> entry;
    std::string failure;
    bool done = false;
    auto run = [&](asio::awaitable<void> body) {
      done = false;
      asio::co_spawn(kit::mainthread::executor(), std::move(body), [&](std::exception_ptr error) {
        if (error) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            failure = e.what();
          }
        }
        done = true;
      });
      return runUntil([&] { return done; });
    };
    ASSERT_TRUE(run([](Runtime& runtime, foundation::UserID user, V3AccountFormCommand command,
                       std::shared_ptr<Runtime::Entry>& into) -> asio::awaitable<void> {
      into = co_await runtime.open(user, command, false);
    }(runtime, user, command, entry)));
    ASSERT_TRUE(entry) << failure;
    ASSERT_TRUE(runUntil([&] { return !site.requestsTo("/").empty(); }));
    ASSERT_TRUE(runUntil([&] { return !webkit_web_view_is_loading(entry->browser->webView()); }));
    const std::string target = "localhost:" + std::to_string(site.port());
    EXPECT_NE(tinyproxy.output().find("CONNECT " + target), std::string::npos) << tinyproxy.output();

    // The account's proxy binding changes to the SOCKS5 proxy; the open page takes it in place.
    auto record = cfg::account(cfg::kAccountA, cfg::kProxyQ);
    record.settings = command.settings;
    ASSERT_TRUE(run(runtime.updateAccountConfiguration(user, record)));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(entry->command.proxyID, cfg::kProxyQ);
    EXPECT_EQ(entry->browser->proxyEgressEndpoint(), "127.0.0.1:" + std::to_string(microsocks.port()));
    EXPECT_EQ(microsocks.output().find("connected to " + target), std::string::npos);
    // A busy machine can still be finishing the landing page's own work: ask again until the page goes.
    bool reached = false;
    for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
      entry->browser->navigate(site.url("/whoami?after=change"));
      reached = runUntil([&] { return !site.requestsTo("/whoami?after=change").empty(); }, std::chrono::seconds(15));
    }
    ASSERT_TRUE(reached) << microsocks.output();
    EXPECT_NE(microsocks.output().find("connected to " + target), std::string::npos) << microsocks.output();

    ASSERT_TRUE(run(runtime.stop(user, command.id, "test")));
  }
  browser::testing::runFor(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace orv::platform
