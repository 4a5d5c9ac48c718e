#include "executor/V3ProxySettingsService.h"

#include <limits>
#include <utility>

#include "config/V3LocalAccountLifecycleCoordinator.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalSecretVault.h"
#include "executor/V3ProxyInput.h"

namespace orv::executor {

namespace {

using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;
using config::V3LocalProxyRecord;
using config::V3ProxySecret;
using Outcome = V3ProxyConnectivityDisplayOutcome;

constexpr std::uint64_t kProxyRevisionMaximum = std::numeric_limits<std::uint64_t>::max();

[[noreturn]] void proxyFail(V3ProxySettingsBackendError error) { throw V3ProxySettingsBackendException(error); }

Outcome proxyDisplayOutcome(const V3ProxyProbeResult& result) {
  switch (result.kind) {
    case V3ProxyProbeResult::Kind::connected:
      return Outcome::connected(result.milliseconds);
    case V3ProxyProbeResult::Kind::timedOut:
      return Outcome::timedOut();
    case V3ProxyProbeResult::Kind::failed:
      break;
  }
  return Outcome::failed();
}

}  // namespace

V3ProxySettingsBackendError proxySettingsErrorOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const V3ProxySettingsBackendException& e) {
    return e.error();
  } catch (const V3LocalConfigurationException& e) {
    switch (e.error()) {
      case V3LocalConfigurationError::invalidValue:
        return V3ProxySettingsBackendError::invalidInput;
      case V3LocalConfigurationError::duplicateIdentity:
        return V3ProxySettingsBackendError::duplicateName;
      default:
        return V3ProxySettingsBackendError::persistenceFailed;
    }
  } catch (...) {
    return V3ProxySettingsBackendError::persistenceFailed;
  }
}

V3ProxySettingsService::V3ProxySettingsService(UserID userID, std::shared_ptr<config::V3LocalConfigurationStore> store,
                                               std::shared_ptr<config::V3LocalConfigurationService> service,
                                               std::shared_ptr<config::V3LocalSecretVault> secrets,
                                               std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> lifecycle,
                                               ProxyCallback onProxyRemoved, ProxyCallback onProxyConfigurationFailed,
                                               ProxyCallback onProxyConfigurationChanged,
                                               CatalogCallback onProxyCatalogChanged,
                                               ConnectivityOverride connectivityOverride, Probes probes)
    : userID_(userID),
      store_(std::move(store)),
      service_(std::move(service)),
      secrets_(std::move(secrets)),
      lifecycle_(std::move(lifecycle)),
      onProxyConfigurationFailed_(std::move(onProxyConfigurationFailed)),
      onProxyRemoved_(std::move(onProxyRemoved)),
      onProxyConfigurationChanged_(std::move(onProxyConfigurationChanged)),
      onProxyCatalogChanged_(std::move(onProxyCatalogChanged)),
      connectivityOverride_(std::move(connectivityOverride)),
      probes_(std::move(probes)) {}

V3ProxyNodeSnapshot V3ProxySettingsService::snapshot(const V3LocalProxyRecord& record, std::string username,
                                                     bool credentialMissing) {
  return V3ProxyNodeSnapshot::make(record.proxyID, record.displayName, std::string(proxyKindText(record.kind)),
                                   record.host, std::to_string(record.port), std::move(username),
                                   record.credentialReference.has_value(), record.historyDedicated, record.checkedText,
                                   credentialMissing);
}

asio::awaitable<std::vector<V3ProxyNodeSnapshot>> V3ProxySettingsService::listProxies() {
  std::vector<V3ProxyNodeSnapshot> out;
  for (const auto& record : co_await store_->proxies(userID_)) {
    std::string username;
    bool missing = false;
    if (record.credentialReference) {
      try {
        username = (co_await secrets_->readProxySecret(*record.credentialReference, userID_, record.proxyID)).username();
      } catch (...) {
        missing = true;
      }
    }
    out.push_back(snapshot(record, std::move(username), missing));
  }
  co_return out;
}

asio::awaitable<void> V3ProxySettingsService::ensureNameNotDuplicated(std::string name,
                                                                      std::optional<kit::Uuid> excluding) {
  const std::string trimmed = normalisedProxyName(name);
  for (const auto& record : co_await store_->proxies(userID_)) {
    if (excluding && record.proxyID == *excluding) continue;
    if (sameProxyName(record.displayName, trimmed)) proxyFail(V3ProxySettingsBackendError::duplicateName);
  }
}

asio::awaitable<void> V3ProxySettingsService::createProxy(std::string name, std::string kind, std::string host,
                                                          std::string port, std::string username,
                                                          std::string password, bool historyDedicated) {
  const auto portValue = proxyPortFromText(port);
  if (!portValue) proxyFail(V3ProxySettingsBackendError::invalidInput);
  const auto kindValue = proxyKindFromText(kind);
  name = normalisedProxyName(name);
  host = normalisedProxyHost(host);
  co_await ensureNameNotDuplicated(name, std::nullopt);
  const auto proxyID = kit::Uuid::random();
  std::exception_ptr failure;
  try {
    const auto resolved = co_await secrets_->resolvedProxySecret(std::nullopt, std::move(username),
                                                                 std::move(password), userID_, proxyID);
    std::optional<V3ProxySecret> secret;
    if (const auto* replace = std::get_if<config::V3ResolvedProxySecretReplace>(&resolved)) secret = replace->secret;
    co_await service_->createProxy(userID_, proxyID, name, kindValue, host, *portValue, std::move(secret),
                                   historyDedicated);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) proxyFail(proxySettingsErrorOf(failure));
  if (onProxyCatalogChanged_) co_await onProxyCatalogChanged_();
}

asio::awaitable<void> V3ProxySettingsService::updateProxy(kit::Uuid id, std::string name, std::string kind,
                                                          std::string host, std::string port, std::string username,
                                                          std::string password, bool historyDedicated) {
  co_await updateProxy(id, std::move(name), std::move(kind), std::move(host), std::move(port), std::move(username),
                       std::move(password), historyDedicated, false);
}

asio::awaitable<void> V3ProxySettingsService::updateProxy(kit::Uuid id, std::string name, std::string kind,
                                                          std::string host, std::string port, std::string username,
                                                          std::string password, bool historyDedicated,
                                                          bool replacingMissingCredential) {
  const auto portValue = proxyPortFromText(port);
  if (!portValue) proxyFail(V3ProxySettingsBackendError::invalidInput);
  const auto found = co_await store_->proxy(userID_, id);
  if (!found) proxyFail(V3ProxySettingsBackendError::notFound);
  const V3LocalProxyRecord existing = *found;
  if (existing.revision == kProxyRevisionMaximum) proxyFail(V3ProxySettingsBackendError::persistenceFailed);

  std::optional<V3ProxySecret> previousSecret;
  if (existing.credentialReference) {
    try {
      previousSecret = co_await secrets_->readProxySecret(*existing.credentialReference, userID_, id);
    } catch (...) {
    }
  }

  V3LocalProxyRecord edited = existing;
  edited.displayName = normalisedProxyName(name);
  edited.kind = proxyKindFromText(kind);
  edited.host = normalisedProxyHost(host);
  edited.port = *portValue;
  edited.historyDedicated = historyDedicated;
  edited.checkedText.reset();
  edited.revision = existing.revision + 1;
  co_await ensureNameNotDuplicated(edited.displayName, id);

  std::exception_ptr failure;
  try {
    config::V3ResolvedProxySecret resolved = config::V3ResolvedProxySecretUnchanged{};
    if (!replacingMissingCredential) {
      std::optional<std::string> passwordUpdate;
      if (!password.empty()) passwordUpdate = password;
      resolved = co_await secrets_->resolvedProxySecret(existing.credentialReference, username,
                                                        std::move(passwordUpdate), userID_, id);
    } else {
      if (existing.credentialReference) {
        bool readable = false;
        try {
          co_await secrets_->readProxySecret(*existing.credentialReference, userID_, id);
          readable = true;
        } catch (...) {
        }
        // The stored credentials are not missing after all: another writer restored them.
        if (readable) throw V3LocalConfigurationException(V3LocalConfigurationError::revisionConflict);
      }
      if (username.empty() && password.empty()) {
        resolved = config::V3ResolvedProxySecretBecomeAnonymous{};
      } else {
        resolved = config::V3ResolvedProxySecretReplace{V3ProxySecret::make(username, password)};
      }
    }
    std::optional<V3ProxySecret> replacement;
    if (const auto* replace = std::get_if<config::V3ResolvedProxySecretReplace>(&resolved)) {
      replacement = replace->secret;
    } else if (std::holds_alternative<config::V3ResolvedProxySecretBecomeAnonymous>(resolved)) {
      edited.credentialReference.reset();
    }
    co_await routeUpdate(edited, existing.revision, std::move(replacement));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    co_await notifyConfigurationChanged(existing, previousSecret);
    co_return;
  }
  // The stored proxy changed since the look-up (by this edit or by another writer): the running
  // system hears of it before the error.
  const auto current = co_await store_->proxy(userID_, id);
  if (current && current->revision != existing.revision) co_await notifyConfigurationChanged(existing, previousSecret);
  proxyFail(proxySettingsErrorOf(failure));
}

asio::awaitable<void> V3ProxySettingsService::routeUpdate(V3LocalProxyRecord record, std::uint64_t expectedRevision,
                                                          std::optional<V3ProxySecret> replacementSecret) {
  if (lifecycle_) {
    const bool preservingSessions = !record.historyDedicated;
    co_await lifecycle_->updateProxy(std::move(record), expectedRevision, std::move(replacementSecret),
                                     config::V3LocalConfigurationService::port(service_), preservingSessions);
  } else {
    co_await service_->updateProxy(std::move(record), expectedRevision, std::move(replacementSecret));
  }
}

asio::awaitable<void> V3ProxySettingsService::notifyConfigurationChanged(V3LocalProxyRecord previous,
                                                                         std::optional<V3ProxySecret> previousSecret) {
  if (!onProxyConfigurationChanged_) co_return;
  std::exception_ptr changeError;
  try {
    co_await onProxyConfigurationChanged_(previous.proxyID);
    co_return;
  } catch (...) {
    changeError = std::current_exception();
  }
  const auto current = co_await store_->proxy(userID_, previous.proxyID);
  if (!current || previous.historyDedicated || current->historyDedicated ||
      current->revision == kProxyRevisionMaximum) {
    std::rethrow_exception(changeError);
  }
  V3LocalProxyRecord rollback = previous;
  rollback.revision = current->revision + 1;
  bool rolledBack = false;
  try {
    co_await routeUpdate(rollback, current->revision, previousSecret);
    rolledBack = true;
  } catch (...) {
  }
  if (rolledBack) {
    bool accepted = false;
    try {
      co_await onProxyConfigurationChanged_(previous.proxyID);
      accepted = true;
    } catch (...) {
    }
    if (accepted) proxyFail(V3ProxySettingsBackendError::persistenceFailed);
  }
  if (lifecycle_) {
    // Ends the bound accounts' sessions before it writes; its outcome changes nothing here.
    try {
      co_await lifecycle_->updateProxy(rollback, current->revision, previousSecret,
                                       config::V3LocalConfigurationService::port(service_), false);
    } catch (...) {
    }
  }
  if (onProxyConfigurationFailed_) co_await onProxyConfigurationFailed_(previous.proxyID);
  proxyFail(V3ProxySettingsBackendError::persistenceFailed);
}

asio::awaitable<void> V3ProxySettingsService::deleteProxy(kit::Uuid id) {
  bool deleted = false;
  try {
    if (lifecycle_) {
      co_await lifecycle_->deleteProxy(id, config::V3LocalConfigurationService::port(service_));
    } else {
      co_await service_->deleteProxy(userID_, id,
                                     [](std::vector<foundation::AccountID>) -> asio::awaitable<void> { co_return; });
    }
    deleted = true;
  } catch (...) {
  }
  if (deleted) {
    if (onProxyRemoved_) co_await onProxyRemoved_(id);
    co_return;
  }
  const auto stored = co_await store_->proxy(userID_, id);
  if (!stored || stored->lifecycle != config::V3ConfiguredAccountLifecycle::active) {
    if (onProxyRemoved_) co_await onProxyRemoved_(id);
  } else if (onProxyCatalogChanged_) {
    co_await onProxyCatalogChanged_();
  }
  proxyFail(V3ProxySettingsBackendError::persistenceFailed);
}

std::optional<std::string> V3ProxySettingsService::checkText(const V3ProxyConnectivityDisplayOutcome& outcome) {
  if (const auto ms = outcome.milliseconds()) return std::to_string(*ms) + "ms";
  if (outcome.isFailed()) return std::string("连接失败");
  if (outcome.isTimedOut()) return std::string("检测超时");
  return std::nullopt;
}

asio::awaitable<V3ProxyConnectivityDisplayOutcome> V3ProxySettingsService::testConnectivity(kit::Uuid id) {
  const auto record = co_await store_->proxy(userID_, id);
  if (!record) co_return Outcome::failed();
  std::optional<Outcome> outcome;
  if (connectivityOverride_) {
    try {
      outcome = co_await connectivityOverride_(*record);
    } catch (...) {
      outcome.reset();  // a failing override leaves the test to the built-in probe
    }
  }
  if (!outcome) {
    outcome = record->historyDedicated ? co_await testHistoryCollectionRoute(*record) : co_await testTCPConnect(*record);
  }
  const auto text = checkText(*outcome);
  if (!text) co_return *outcome;
  bool saved = false;
  try {
    co_await store_->saveProxyCheck(userID_, id, record->revision, *text);
    saved = true;
  } catch (...) {
  }
  co_return saved ? *outcome : Outcome::resultNotSaved();
}

asio::awaitable<V3ProxyConnectivityDisplayOutcome> V3ProxySettingsService::testHistoryCollectionRoute(
    V3LocalProxyRecord record) {
  std::string user;
  std::string password;
  if (record.credentialReference) {
    bool readable = false;
    try {
      auto secret = co_await secrets_->readProxySecret(*record.credentialReference, userID_, record.proxyID);
      user = secret.username();
      password = secret.password();
      readable = true;
    } catch (...) {
    }
    if (!readable) co_return Outcome::failed();
  }
  history::URLSessionBCLCTransport::Proxy proxy;
  proxy.kind = record.kind == config::V3ProxyKind::socks5 ? history::URLSessionBCLCTransport::Proxy::Kind::socks5
                                                          : history::URLSessionBCLCTransport::Proxy::Kind::http;
  proxy.host = record.host;
  proxy.port = record.port;
  proxy.user = std::move(user);
  proxy.password = std::move(password);
  auto endpoints = probes_.kenoEndpoints ? *probes_.kenoEndpoints : history::BCLCEndpoints::production();
  co_return proxyDisplayOutcome(co_await probeProxyHistoryRoute(std::move(endpoints), std::move(proxy), *probes_.clock));
}

asio::awaitable<V3ProxyConnectivityDisplayOutcome> V3ProxySettingsService::testTCPConnect(V3LocalProxyRecord record) {
  if (record.port == 0) co_return Outcome::failed();
  auto connector = probes_.tcpConnector ? probes_.tcpConnector : systemProxyTCPConnector();
  co_return proxyDisplayOutcome(
      co_await probeProxyTCPConnect(record.host, record.port, *probes_.clock, std::move(connector)));
}

}  // namespace orv::executor
