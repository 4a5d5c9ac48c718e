#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "ConfigurationFixtures.h"
#include "config/V3ConfiguredAccountSessionPort.h"
#include "config/V3LocalConfigurationServicePort.h"
#include "config/V3LocalConfigurationStorePort.h"
#include "kit/AsyncTestSupport.h"

namespace orv::test::config {
namespace {

template <class T>
asio::awaitable<void> discardingResult(asio::awaitable<T> op) {
  (void)co_await std::move(op);
}

template <class T>
std::optional<V3LocalConfigurationError> awaitedError(asio::awaitable<T> op) {
  boost::asio::io_context io;
  auto outcome = spawn(io.get_executor(), discardingResult(std::move(op)));
  io.run();
  return errorOf([&] {
    if (outcome->error) std::rethrow_exception(outcome->error);
  });
}

TEST(ConfigurationPortsTest, DisconnectedPortsFailWithTheirConfigurationError) {
  const auto store = V3LocalConfigurationStorePort::disconnected();
  EXPECT_EQ(awaitedError(store.isQuarantined()), V3LocalConfigurationError::persistenceFailed);
  EXPECT_EQ(awaitedError(store.account(kUser, kAccountA)), V3LocalConfigurationError::persistenceFailed);
  EXPECT_EQ(awaitedError(store.quarantineSessionRevocations(kUser, {kAccountA}, {})),
            V3LocalConfigurationError::persistenceFailed);
  const auto service = V3LocalConfigurationServicePort::disconnected();
  EXPECT_EQ(awaitedError(service.deleteProxy(kUser, kProxyP, {})), V3LocalConfigurationError::persistenceFailed);
  const auto sessions = V3ConfiguredAccountSessionPort::disconnected();
  EXPECT_EQ(awaitedError(sessions.switchUser(std::nullopt)), V3LocalConfigurationError::sessionUnavailable);
  EXPECT_EQ(awaitedError(sessions.login(V3AccountLoginConfiguration::make(account(kAccountA), std::nullopt), kProxyP)),
            V3LocalConfigurationError::sessionUnavailable);
}

TEST(AccountLoginConfigurationTest, AccountAndProxyMustMatch) {
  const auto direct = V3AccountLoginConfiguration::make(account(kAccountA), std::nullopt);
  EXPECT_TRUE(direct.presentsWindow);
  EXPECT_FALSE(direct.restoredFacts);
  EXPECT_NO_THROW(V3AccountLoginConfiguration::make(account(kAccountA, kProxyP), proxy(kProxyP)));

  auto revokingProxy = proxy(kProxyP);
  revokingProxy.lifecycle = V3ConfiguredAccountLifecycle::revoking;
  auto quarantinedAccount = account(kAccountA);
  quarantinedAccount.lifecycle = V3ConfiguredAccountLifecycle::quarantined;
  quarantinedAccount.userDisabled = true;
  const std::vector<std::pair<V3LocalAccountRecord, std::optional<V3LocalProxyRecord>>> refused{
      {account(kAccountA, kProxyP), std::nullopt},             // names a proxy, none given
      {account(kAccountA), proxy(kProxyP)},                     // direct, one given
      {account(kAccountA, kProxyP), proxy(kProxyQ)},            // another proxy
      {account(kAccountA, kProxyP), proxy(kProxyP, kOtherUser)},  // another user's proxy
      {account(kAccountA, kProxyP), revokingProxy},
      {quarantinedAccount, std::nullopt},
  };
  for (const auto& [account, proxy] : refused) {
    EXPECT_EQ(errorOf([&] { V3AccountLoginConfiguration::make(account, proxy); }),
              V3LocalConfigurationError::userScopeMismatch);
  }
}

}  // namespace
}  // namespace orv::test::config
