// Releasing the configuration store and its service while their work waits: a change on the blocking
// pool goes through to its end and then both go; a store let go at once never runs into itself.

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "config/V3LocalConfigurationServicePort.h"

namespace orv::test::config {
namespace {

asio::awaitable<void> noSessionToRevoke() { co_return; }

class ConfigurationReleaseTest : public ::testing::Test {
 protected:
  // A store whose blocking work runs on `pool`, which runs only when the test says so.
  std::shared_ptr<V3LocalConfigurationStore> openOnPool() {
    V3LocalConfigurationStore::Options options;
    options.events = events;
    options.applicationSupportRoot = root.path();
    options.blockingPool = pool.get_executor();
    return std::make_shared<V3LocalConfigurationStore>(io.get_executor(), std::move(options));
  }
  void settle() {
    for (int turn = 0; turn < 1000; ++turn) {
      io.restart();
      pool.restart();
      if (io.poll() + pool.poll() == 0) return;
    }
  }
  template <class T>
  void runToEnd(asio::awaitable<T> op) {
    std::optional<ResultOf<T>> result;
    std::exception_ptr error;
    asio::co_spawn(io, captureOutcome(std::move(op), &result, &error), asio::detached);
    settle();
    if (error) std::rethrow_exception(error);
    ASSERT_TRUE(result.has_value());
  }

  boost::asio::io_context io;
  boost::asio::io_context pool;
  TempDir root;
  std::shared_ptr<StoreEvents> events = std::make_shared<StoreEvents>();
};

TEST_F(ConfigurationReleaseTest, AStoreLetGoBeforeItsFirstStepNeverRunsIntoItself) {
  openOnPool().reset();
  settle();
  EXPECT_EQ(io.poll(), 0u);
}

TEST_F(ConfigurationReleaseTest, AChangeOnTheBlockingPoolOutlivesTheLastHolderOfTheServiceAndTheStore) {
  auto store = openOnPool();
  auto vault = std::make_shared<VaultDouble>();
  auto service = std::make_shared<V3LocalConfigurationService>(store, vault);
  runToEnd(service->createUser(kUser, "用户", "pw"));
  runToEnd(service->createAccount(kUser, kAccountA, "账号", "orvane28", std::string("secret"), std::nullopt,
                                  std::nullopt));
  std::optional<V3LocalConfigurationServicePort> port = V3LocalConfigurationService::port(service);
  std::weak_ptr<V3LocalConfigurationStore> storeGone = store;
  std::weak_ptr<V3LocalConfigurationService> serviceGone = service;
  store.reset();
  service.reset();

  std::optional<std::monostate> result;
  std::exception_ptr error;
  asio::co_spawn(io, captureOutcome(port->deleteAccount(kUser, kAccountA, noSessionToRevoke), &result, &error),
                 asio::detached);
  for (int turn = 0; turn < 100 && pool.poll_one() == 0; ++turn) {
    io.restart();
    io.poll_one();
  }
  // The change is under way on the pool; the port, the last holder, goes.
  port.reset();
  settle();
  ASSERT_TRUE(result.has_value() || error);
  if (error) std::rethrow_exception(error);
  EXPECT_TRUE(storeGone.expired());
  EXPECT_TRUE(serviceGone.expired());
  const auto reopened = openOnPool();
  std::optional<std::vector<V3LocalAccountRecord>> accounts;
  std::exception_ptr readError;
  asio::co_spawn(io, captureOutcome(reopened->accounts(kUser), &accounts, &readError), asio::detached);
  settle();
  ASSERT_TRUE(accounts.has_value());
  EXPECT_TRUE(accounts->empty());  // the deletion went through to the file
}

}  // namespace
}  // namespace orv::test::config
