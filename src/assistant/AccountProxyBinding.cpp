#include "assistant/AccountProxyBinding.h"

#include <algorithm>

namespace orv::assistant {

namespace {

using foundation::AccountConfigurationRevision;
using foundation::AccountConnectionProxyConfiguration;
using foundation::AccountConnectionProxyKind;
using foundation::AccountInstanceID;
using foundation::AccountProxyConnectivityFailure;
using foundation::AccountProxyConnectivityState;
using foundation::VersionedAccountConfiguration;

struct MeasuredConnectivity {
  AccountProxyConnectivityState state;
  std::optional<std::int64_t> latencyMilliseconds;
};

// The state of a proxy without asking the checker: direct needs no check, and a cancelled task does
// not call it.
std::optional<MeasuredConnectivity> settledWithoutCheck(const AccountConnectionProxyConfiguration& proxy,
                                                        bool cancelled) {
  if (proxy.kind() == AccountConnectionProxyKind::direct) {
    return MeasuredConnectivity{{AccountProxyConnectivityState::NotRequired{}}, std::nullopt};
  }
  if (cancelled) {
    return MeasuredConnectivity{{AccountProxyConnectivityState::Failed{AccountProxyConnectivityFailure::cancelled}},
                                std::nullopt};
  }
  return std::nullopt;
}

MeasuredConnectivity measuredBy(const ProxyConnectivityCheckResult& result) {
  if (const auto* timed = std::get_if<ProxyConnectivityCheckResult::ConnectedWithLatency>(&result.value)) {
    return {{AccountProxyConnectivityState::Connected{}}, std::max<std::int64_t>(0, timed->milliseconds)};
  }
  if (const auto* failed = std::get_if<ProxyConnectivityCheckResult::Failed>(&result.value)) {
    return {{AccountProxyConnectivityState::Failed{failed->reason}}, std::nullopt};
  }
  return {{AccountProxyConnectivityState::Connected{}}, std::nullopt};
}

asio::awaitable<VersionedAccountConfiguration> storedAtRevision(
    const std::shared_ptr<foundation::AccountConfigurationRepository>& repository, const AccountInstanceID& id,
    AccountConfigurationRevision expectedRevision) {
  auto stored = co_await repository->configuration(id);
  if (!stored) throw AccountProxyBindingError(AccountProxyBindingError::AccountNotFound{id});
  if (stored->revision() != expectedRevision) {
    throw AccountProxyBindingError(AccountProxyBindingError::RevisionMismatch{id, expectedRevision, stored->revision()});
  }
  co_return std::move(*stored);
}

// The operations run as free coroutines over copies of the two interfaces, so that nothing depends on
// the service object living across an await.
asio::awaitable<AccountProxyBindingResult> bindProxy(
    std::shared_ptr<foundation::AccountConfigurationRepository> repository,
    std::shared_ptr<ProxyConnectivityChecking> checker, AccountProxyBindingRequest request, kit::Instant at) {
  const auto& id = request.accountInstanceID;
  const auto stored = co_await storedAtRevision(repository, id, request.expectedRevision);
  const auto& connection = stored.configuration().connection;
  if (!connection.isConfigured() || !connection.homeURL() || !connection.platformAccountDisplayValue() ||
      !connection.platformPasswordKeychainReference()) {
    throw AccountProxyBindingError(AccountProxyBindingError::ConnectionNotConfigured{id});
  }
  auto proxy = AccountConnectionProxyConfiguration::make(request.proxy.kind, request.proxy.host, request.proxy.port,
                                                         request.proxy.credentialsKeychainReference);
  auto replacement = stored.configuration();
  replacement.connection = foundation::AccountConnectionConfiguration::make(
      connection.homeURL(), connection.platformAccountDisplayValue(), connection.platformPasswordKeychainReference(),
      proxy);
  auto persisted = co_await repository->compareAndSwap(id, request.expectedRevision, std::move(replacement), at);
  // The cancellation state is read, which never throws, and nothing more is awaited once cancelled:
  // a binding cancelled after its store still reports, as failed(cancelled).
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  auto settled = settledWithoutCheck(proxy, cancellation.cancelled() != asio::cancellation_type::none);
  MeasuredConnectivity measured;
  if (settled) {
    measured = std::move(*settled);
  } else {
    measured = measuredBy(co_await checker->check(id, persisted.revision(), proxy));
  }
  AccountProxyBindingConnectivityStatus status(id, persisted.revision(), measured.state,
                                               measured.latencyMilliseconds, at);
  co_return AccountProxyBindingResult{std::move(persisted), std::move(status)};
}

asio::awaitable<AccountProxyBindingConnectivityStatus> checkProxy(
    std::shared_ptr<foundation::AccountConfigurationRepository> repository,
    std::shared_ptr<ProxyConnectivityChecking> checker, AccountInstanceID id,
    AccountConfigurationRevision expectedRevision, kit::Instant at) {
  const auto stored = co_await storedAtRevision(repository, id, expectedRevision);
  const auto& connection = stored.configuration().connection;
  if (!connection.isConfigured()) {
    throw AccountProxyBindingError(AccountProxyBindingError::ConnectionNotConfigured{id});
  }
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  auto settled = settledWithoutCheck(connection.proxy(), cancellation.cancelled() != asio::cancellation_type::none);
  MeasuredConnectivity measured;
  if (settled) {
    measured = std::move(*settled);
  } else {
    measured = measuredBy(co_await checker->check(id, stored.revision(), connection.proxy()));
  }
  co_return AccountProxyBindingConnectivityStatus(id, stored.revision(), measured.state,
                                                  measured.latencyMilliseconds, at);
}

}  // namespace

std::string_view redactedDisplayMessage(foundation::AccountProxyConnectivityFailure failure) {
  using F = foundation::AccountProxyConnectivityFailure;
  switch (failure) {
    case F::configurationMissing:
      return "代理配置不完整";
    case F::credentialReferenceUnavailable:
      return "代理凭据引用不可用";
    case F::nameResolutionFailed:
      return "代理节点域名解析失败";
    case F::connectionRefused:
      return "代理节点拒绝连接";
    case F::timedOut:
      return "代理连通检查超时";
    case F::transportSecurityRejected:
      return "代理安全连接被拒绝";
    case F::routeReplaced:
      return "账号代理配置已变化";
    case F::cancelled:
      return "代理连通检查已取消";
    case F::unavailable:
      break;
  }
  return "当前离线或代理检查不可用";
}

AccountProxyBindingConnectivityStatus::AccountProxyBindingConnectivityStatus(
    foundation::AccountInstanceID accountInstanceID, foundation::AccountConfigurationRevision configurationRevision,
    foundation::AccountProxyConnectivityState state, std::optional<std::int64_t> latencyMilliseconds,
    kit::Instant observedAt)
    : accountInstanceID_(std::move(accountInstanceID)),
      configurationRevision_(configurationRevision),
      state_(std::move(state)),
      latencyMilliseconds_(latencyMilliseconds ? std::optional<std::int64_t>(std::max<std::int64_t>(0, *latencyMilliseconds))
                                               : std::nullopt),
      observedAt_(observedAt) {}

AccountProxyBindingService::AccountProxyBindingService(
    std::shared_ptr<foundation::AccountConfigurationRepository> repository,
    std::shared_ptr<ProxyConnectivityChecking> connectivityChecker)
    : repository_(std::move(repository)), connectivityChecker_(std::move(connectivityChecker)) {}

asio::awaitable<AccountProxyBindingResult> AccountProxyBindingService::bind(AccountProxyBindingRequest request,
                                                                            kit::Instant at) const {
  return bindProxy(repository_, connectivityChecker_, std::move(request), at);
}

asio::awaitable<AccountProxyBindingConnectivityStatus> AccountProxyBindingService::check(
    foundation::AccountInstanceID accountInstanceID, foundation::AccountConfigurationRevision expectedRevision,
    kit::Instant at) const {
  return checkProxy(repository_, connectivityChecker_, std::move(accountInstanceID), expectedRevision, at);
}

}  // namespace orv::assistant
