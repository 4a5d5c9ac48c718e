#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <map>
#include <memory>

#include "assistant/AccountConfigurationDeletion.h"
#include "assistant/AccountProxyBinding.h"
#include "foundation/AccountConnectionConfigurationError.h"
#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"

namespace orv::assistant {
namespace {

using foundation::AccountConfiguration;
using foundation::AccountConfigurationRevision;
using foundation::AccountConnectionConfiguration;
using foundation::AccountConnectionProxyConfiguration;
using foundation::AccountConnectionProxyKind;
using foundation::AccountInstanceID;
using foundation::AccountProxyConnectivityFailure;
using foundation::AccountProxyConnectivityState;
using foundation::VersionedAccountConfiguration;

AccountInstanceID bindingAccount(std::string_view text = "binding-account-1") {
  return AccountInstanceID::validating(text);
}
AccountConfigurationRevision rev(std::uint64_t value) { return AccountConfigurationRevision::validating(value); }

const kit::Instant kBindingTime = kit::Instant::fromSince2001(800'000'000);

// The results have no empty value, which a spawned operation needs: the tests run them through this.
template <class T>
asio::awaitable<std::optional<T>> optionally(asio::awaitable<T> op) {
  co_return co_await std::move(op);
}

AccountConfiguration configuredAccount(const AccountInstanceID& id, bool connected = true) {
  AccountConfiguration configuration{.name = "北风",
                                     .instanceID = id,
                                     .actualShare = "5",
                                     .archived = false,
                                     .distributionDisabled = false,
                                     .distributionDisabledSource = std::nullopt,
                                     .connection = AccountConnectionConfiguration::unconfigured()};
  if (connected) {
    configuration.connection = AccountConnectionConfiguration::make(
        foundation::AccountHomeURL::validating("https://example.com/"),
        foundation::RedactedPlatformAccountDisplayValue::redacting("northwind"),
        foundation::PlatformPasswordKeychainReference::generate(), AccountConnectionProxyConfiguration::direct());
  }
  return configuration;
}

// An in-memory repository: revisions count up from 1; a compare-and-swap at another revision fails.
class MemoryAccountRepository final : public AccountConfigurationDeletingRepository {
 public:
  std::map<std::string, VersionedAccountConfiguration> stored;
  int swaps = 0;
  std::function<void()> afterSwap;  // runs inside the swap, after the store
  std::vector<kit::Instant> deletionTimes;

  void put(const AccountConfiguration& configuration, std::uint64_t revision) {
    stored.insert_or_assign(configuration.instanceID.rawValue(),
                            VersionedAccountConfiguration::validating(configuration, rev(revision), kBindingTime));
  }

  asio::awaitable<VersionedAccountConfiguration> create(AccountConfiguration configuration, kit::Instant at) override {
    auto value = VersionedAccountConfiguration::validating(configuration, rev(1), at);
    stored.insert_or_assign(configuration.instanceID.rawValue(), value);
    co_return value;
  }
  asio::awaitable<std::optional<VersionedAccountConfiguration>> configuration(AccountInstanceID instanceID) override {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);  // a store answers later
    const auto found = stored.find(instanceID.rawValue());
    if (found == stored.end()) co_return std::nullopt;
    co_return found->second;
  }
  asio::awaitable<std::vector<VersionedAccountConfiguration>> allConfigurations() override {
    std::vector<VersionedAccountConfiguration> all;
    for (const auto& [key, value] : stored) all.push_back(value);
    co_return all;
  }
  asio::awaitable<VersionedAccountConfiguration> compareAndSwap(AccountInstanceID instanceID,
                                                                AccountConfigurationRevision expectedRevision,
                                                                AccountConfiguration replacement,
                                                                kit::Instant at) override {
    const auto found = stored.find(instanceID.rawValue());
    if (found == stored.end() || found->second.revision() != expectedRevision) {
      throw std::runtime_error("stale revision");
    }
    ++swaps;
    auto value = VersionedAccountConfiguration::validating(replacement, rev(expectedRevision.rawValue() + 1), at);
    found->second = value;
    if (afterSwap) afterSwap();
    co_return value;
  }
  asio::awaitable<DeletedAccountConfiguration> deleteConfiguration(AccountInstanceID instanceID,
                                                                   AccountConfigurationRevision expectedRevision,
                                                                   kit::Instant at) override {
    deletionTimes.push_back(at);
    const auto found = stored.find(instanceID.rawValue());
    if (found == stored.end() || found->second.revision() != expectedRevision) {
      throw std::runtime_error("stale revision");
    }
    DeletedAccountConfiguration deleted{found->second, at};
    stored.erase(found);
    co_return deleted;
  }
};

class ScriptedProxyChecker final : public ProxyConnectivityChecking {
 public:
  ProxyConnectivityCheckResult answer{ProxyConnectivityCheckResult::Connected{}};
  std::vector<std::uint64_t> checkedRevisions;

  asio::awaitable<ProxyConnectivityCheckResult> check(AccountInstanceID, AccountConfigurationRevision revision,
                                                      AccountConnectionProxyConfiguration) override {
    checkedRevisions.push_back(revision.rawValue());
    co_return answer;
  }
};

RequestedAccountProxy socks5(std::optional<std::uint16_t> port) {
  return RequestedAccountProxy(AccountConnectionProxyKind::socks5,
                               foundation::AccountProxyHost::validating("proxy.example.net"),
                               port ? std::optional(foundation::AccountProxyPort::validating(*port)) : std::nullopt,
                               foundation::ProxyCredentialsKeychainReference::generate());
}

class AccountProxyBindingTest : public ::testing::Test {
 protected:
  AccountProxyBindingTest() { repository->put(configuredAccount(bindingAccount()), 5); }

  template <class T>
  T run(asio::awaitable<T> op) {
    return *test::runUntilIdle(io, clock, optionally(std::move(op)));
  }

  AccountProxyBindingResult bind(RequestedAccountProxy proxy, std::uint64_t expected = 5) {
    return run(service.bind(AccountProxyBindingRequest{bindingAccount(), rev(expected), std::move(proxy)}, kBindingTime));
  }

  template <class E>
  E bindFailure(RequestedAccountProxy proxy, std::uint64_t expected = 5,
                const AccountInstanceID& id = bindingAccount()) {
    try {
      run(service.bind(AccountProxyBindingRequest{id, rev(expected), std::move(proxy)}, kBindingTime));
    } catch (const E& e) {
      return e;
    }
    throw std::logic_error("no failure of the expected type");
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<MemoryAccountRepository> repository = std::make_shared<MemoryAccountRepository>();
  std::shared_ptr<ScriptedProxyChecker> checker = std::make_shared<ScriptedProxyChecker>();
  AccountProxyBindingService service{repository, checker};
};

TEST_F(AccountProxyBindingTest, StoresTheProxyAndReportsItsCheckAtTheNewRevision) {
  const struct {
    ProxyConnectivityCheckResult answer;
    AccountProxyConnectivityState state;
    std::optional<std::int64_t> latency;
  } cases[] = {
      {{ProxyConnectivityCheckResult::ConnectedWithLatency{-3}}, {AccountProxyConnectivityState::Connected{}}, 0},
      {{ProxyConnectivityCheckResult::ConnectedWithLatency{42}}, {AccountProxyConnectivityState::Connected{}}, 42},
      {{ProxyConnectivityCheckResult::Connected{}}, {AccountProxyConnectivityState::Connected{}}, std::nullopt},
      {{ProxyConnectivityCheckResult::Failed{AccountProxyConnectivityFailure::timedOut}},
       {AccountProxyConnectivityState::Failed{AccountProxyConnectivityFailure::timedOut}},
       std::nullopt},
  };
  std::uint64_t expected = 5;
  for (const auto& c : cases) {
    checker->answer = c.answer;
    const auto proxy = socks5(1080);
    const auto result = bind(proxy, expected);
    EXPECT_EQ(result.persisted.revision().rawValue(), expected + 1);
    EXPECT_EQ(result.connectivity.configurationRevision(), result.persisted.revision());
    EXPECT_EQ(result.connectivity.accountInstanceID(), bindingAccount());
    EXPECT_EQ(result.connectivity.state(), c.state);
    EXPECT_EQ(result.connectivity.latencyMilliseconds(), c.latency);
    EXPECT_EQ(result.connectivity.observedAt(), kBindingTime);
    EXPECT_EQ(repository->stored.at(bindingAccount().rawValue()), result.persisted);
    EXPECT_EQ(RequestedAccountProxy(result.persisted.configuration().connection.proxy()), proxy);
    EXPECT_EQ(result.persisted.configuration().name, "北风");
    EXPECT_EQ(checker->checkedRevisions.back(), expected + 1);
    ++expected;
  }
  EXPECT_EQ(redactedDisplayMessage(AccountProxyConnectivityFailure::timedOut), "代理连通检查超时");
}

TEST_F(AccountProxyBindingTest, RefusalsStoreNothingAndCheckNothing) {
  const auto before = repository->stored;
  EXPECT_EQ(bindFailure<AccountProxyBindingError>(socks5(1080), 5, bindingAccount("unknown-account")),
            AccountProxyBindingError(AccountProxyBindingError::AccountNotFound{bindingAccount("unknown-account")}));
  EXPECT_EQ(bindFailure<AccountProxyBindingError>(socks5(1080), 4),
            AccountProxyBindingError(AccountProxyBindingError::RevisionMismatch{bindingAccount(), rev(4), rev(5)}));
  EXPECT_TRUE(bindFailure<foundation::AccountConnectionConfigurationError>(socks5(std::nullopt))
                  .is<foundation::AccountConnectionConfigurationError::IncompleteProxy>());
  RequestedAccountProxy withoutCredentials = socks5(1080);
  withoutCredentials.credentialsKeychainReference.reset();
  EXPECT_TRUE(bindFailure<foundation::AccountConnectionConfigurationError>(withoutCredentials)
                  .is<foundation::AccountConnectionConfigurationError::IncompleteProxy>());
  RequestedAccountProxy directWithHost = socks5(1080);
  directWithHost.kind = AccountConnectionProxyKind::direct;
  EXPECT_TRUE(bindFailure<foundation::AccountConnectionConfigurationError>(directWithHost)
                  .is<foundation::AccountConnectionConfigurationError::IncoherentDirectProxy>());

  repository->put(configuredAccount(bindingAccount("bare-account-01"), false), 1);
  EXPECT_EQ(bindFailure<AccountProxyBindingError>(socks5(1080), 1, bindingAccount("bare-account-01")),
            AccountProxyBindingError(AccountProxyBindingError::ConnectionNotConfigured{bindingAccount("bare-account-01")}));
  EXPECT_EQ(repository->swaps, 0);
  EXPECT_TRUE(checker->checkedRevisions.empty());
  EXPECT_EQ(repository->stored.at(bindingAccount().rawValue()), before.at(bindingAccount().rawValue()));
}

TEST_F(AccountProxyBindingTest, DirectNeedsNoCheckAndCheckChangesNothing) {
  const auto bound = bind(AccountConnectionProxyConfiguration::direct());
  EXPECT_EQ(bound.connectivity.state(), AccountProxyConnectivityState{AccountProxyConnectivityState::NotRequired{}});
  EXPECT_FALSE(bound.connectivity.latencyMilliseconds());
  EXPECT_TRUE(checker->checkedRevisions.empty());

  const auto status = run(service.check(bindingAccount(), rev(6), kBindingTime.plus(1)));
  EXPECT_EQ(status.state(), AccountProxyConnectivityState{AccountProxyConnectivityState::NotRequired{}});
  EXPECT_EQ(status.configurationRevision(), rev(6));
  EXPECT_EQ(status.observedAt(), kBindingTime.plus(1));

  bind(socks5(1080), 6);
  checker->answer = {ProxyConnectivityCheckResult::Failed{AccountProxyConnectivityFailure::connectionRefused}};
  const auto swapsBefore = repository->swaps;
  const auto checked = run(service.check(bindingAccount(), rev(7), kBindingTime));
  EXPECT_EQ(checked.state(),
            AccountProxyConnectivityState{AccountProxyConnectivityState::Failed{AccountProxyConnectivityFailure::connectionRefused}});
  EXPECT_EQ(checked.configurationRevision(), rev(7));
  EXPECT_EQ(repository->swaps, swapsBefore);
  EXPECT_THROW(run(service.check(bindingAccount(), rev(6), kBindingTime)), AccountProxyBindingError);
}

TEST_F(AccountProxyBindingTest, CancelledAfterTheStoreKeepsTheStoreAndReportsCancelled) {
  asio::cancellation_signal signal;
  repository->afterSwap = [&] { signal.emit(asio::cancellation_type::terminal); };
  auto outcome = test::spawn(
      io.get_executor(),
      optionally(service.bind(AccountProxyBindingRequest{bindingAccount(), rev(5), socks5(1080)}, kBindingTime)),
      signal);
  io.run();
  ASSERT_TRUE(outcome->done);
  ASSERT_FALSE(outcome->error);
  ASSERT_TRUE(outcome->value && *outcome->value);
  const auto& bound = **outcome->value;
  EXPECT_EQ(bound.connectivity.state(),
            AccountProxyConnectivityState{AccountProxyConnectivityState::Failed{AccountProxyConnectivityFailure::cancelled}});
  EXPECT_EQ(bound.persisted.revision(), rev(6));
  EXPECT_EQ(repository->stored.at(bindingAccount().rawValue()).revision(), rev(6));
  EXPECT_TRUE(checker->checkedRevisions.empty());
}

TEST(AccountProxyBindingValuesTest, MessagesAndLatency) {
  using F = AccountProxyConnectivityFailure;
  const std::pair<F, std::string_view> messages[] = {
      {F::configurationMissing, "代理配置不完整"},        {F::credentialReferenceUnavailable, "代理凭据引用不可用"},
      {F::nameResolutionFailed, "代理节点域名解析失败"}, {F::connectionRefused, "代理节点拒绝连接"},
      {F::timedOut, "代理连通检查超时"},                 {F::transportSecurityRejected, "代理安全连接被拒绝"},
      {F::routeReplaced, "账号代理配置已变化"},          {F::cancelled, "代理连通检查已取消"},
      {F::unavailable, "当前离线或代理检查不可用"},
  };
  for (const auto& [failure, message] : messages) EXPECT_EQ(redactedDisplayMessage(failure), message);
  const AccountProxyBindingConnectivityStatus negative(bindingAccount(), rev(1), {AccountProxyConnectivityState::Connected{}},
                                                       -3, kBindingTime);
  EXPECT_EQ(negative.latencyMilliseconds(), 0);
  const AccountProxyBindingConnectivityStatus absent(bindingAccount(), rev(1), {AccountProxyConnectivityState::Connected{}},
                                                     std::nullopt, kBindingTime);
  EXPECT_FALSE(absent.latencyMilliseconds());
  EXPECT_NE(negative, absent);
}

// ---- Deletion and clean-up jobs -------------------------------------------------------------------

TEST(AccountConfigurationDeletionTest, ConvenienceDeletionReadsTheClockOnce) {
  asio::io_context io;
  kit::VirtualClock clock{io};
  MemoryAccountRepository repository;
  repository.put(configuredAccount(bindingAccount()), 3);
  const auto stored = repository.stored.at(bindingAccount().rawValue());
  const auto expectedTime = clock.now();
  auto op = repository.deleteConfigurationNow(bindingAccount(), rev(3), clock);
  clock.advance(std::chrono::seconds(5));  // the time was taken when called
  const auto deleted = *test::runUntilIdle(io, clock, optionally(std::move(op)));
  EXPECT_EQ(deleted, (DeletedAccountConfiguration{stored, expectedTime}));
  EXPECT_EQ(repository.deletionTimes, std::vector<kit::Instant>{expectedTime});
  EXPECT_NE(deleted, (DeletedAccountConfiguration{stored, expectedTime.plus(1)}));
  EXPECT_THROW(test::runUntilIdle(io, clock, optionally(repository.deleteConfigurationNow(bindingAccount(), rev(3), clock))),
               std::runtime_error);
}

TEST(AccountConfigurationDeletionTest, CleanupJobValues) {
  const AccountSecretCleanupJobID id;
  const std::string text = kit::json::encodeText(id);
  EXPECT_EQ(text, R"({"rawValue":")" + id.rawValue.upperString() + R"("})");
  EXPECT_EQ(kit::json::decodeText<AccountSecretCleanupJobID>(text), id);
  EXPECT_THROW(kit::json::decodeText<AccountSecretCleanupJobID>("\"" + id.rawValue.upperString() + "\""),
               kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<AccountSecretCleanupJobID>(R"({"rawValue":"nope"})"), kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<AccountSecretCleanupJobID>(R"({})"), kit::json::Error);
  EXPECT_NE(AccountSecretCleanupJobID{}, AccountSecretCleanupJobID{});

  using S = AccountSecretCleanupJobState;
  EXPECT_EQ(kit::json::decodeText<S>(R"("prepared")"), S::prepared);
  EXPECT_EQ(kit::json::decodeText<S>(R"("ready")"), S::ready);
  for (const char* refused : {R"("Prepared")", R"("READY")", R"("")"}) {
    EXPECT_THROW(kit::json::decodeText<S>(refused), kit::json::Error) << refused;
  }

  const AccountSecretCleanupJob job{id,
                                    bindingAccount(),
                                    rev(2),
                                    foundation::PlatformPasswordKeychainReference::generate(),
                                    std::nullopt,
                                    S::prepared,
                                    kBindingTime};
  auto withProxy = job;
  withProxy.proxyCredentialsReference = foundation::ProxyCredentialsKeychainReference::generate();
  EXPECT_NE(job, withProxy);
  auto bothAbsent = job;
  bothAbsent.platformPasswordReference.reset();
  auto bothAbsentCopy = bothAbsent;
  EXPECT_EQ(bothAbsent, bothAbsentCopy);
}

}  // namespace
}  // namespace orv::assistant
