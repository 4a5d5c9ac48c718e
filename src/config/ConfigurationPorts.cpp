#include "config/DisconnectedOperation.h"
#include "config/V3ConfiguredAccountSessionPort.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationServicePort.h"
#include "config/V3LocalConfigurationStorePort.h"

namespace orv::config {

V3LocalConfigurationStorePort V3LocalConfigurationStorePort::disconnected() {
  constexpr auto e = V3LocalConfigurationError::persistenceFailed;
  V3LocalConfigurationStorePort port;
  port.isQuarantined = disconnectedOperation<decltype(port.isQuarantined)>(e);
  port.accounts = disconnectedOperation<decltype(port.accounts)>(e);
  port.account = disconnectedOperation<decltype(port.account)>(e);
  port.proxy = disconnectedOperation<decltype(port.proxy)>(e);
  port.beginAccountRevocation = disconnectedOperation<decltype(port.beginAccountRevocation)>(e);
  port.beginProxyRevocation = disconnectedOperation<decltype(port.beginProxyRevocation)>(e);
  port.bindProxy = disconnectedOperation<decltype(port.bindProxy)>(e);
  port.quarantineSessionRevocations = disconnectedOperation<decltype(port.quarantineSessionRevocations)>(e);
  port.recoverSessionRevocationsAfterStopped =
      disconnectedOperation<decltype(port.recoverSessionRevocationsAfterStopped)>(e);
  return port;
}

V3LocalConfigurationServicePort V3LocalConfigurationServicePort::disconnected() {
  constexpr auto e = V3LocalConfigurationError::persistenceFailed;
  V3LocalConfigurationServicePort port;
  port.updateAccount = disconnectedOperation<decltype(port.updateAccount)>(e);
  port.updateProxy = disconnectedOperation<decltype(port.updateProxy)>(e);
  port.deleteAccount = disconnectedOperation<decltype(port.deleteAccount)>(e);
  port.deleteProxy = disconnectedOperation<decltype(port.deleteProxy)>(e);
  return port;
}

V3ConfiguredAccountSessionPort V3ConfiguredAccountSessionPort::disconnected() {
  constexpr auto e = V3LocalConfigurationError::sessionUnavailable;
  V3ConfiguredAccountSessionPort port;
  port.login = disconnectedOperation<decltype(port.login)>(e);
  port.revoke = disconnectedOperation<decltype(port.revoke)>(e);
  port.logout = disconnectedOperation<decltype(port.logout)>(e);
  port.deleteAccount = disconnectedOperation<decltype(port.deleteAccount)>(e);
  port.switchUser = disconnectedOperation<decltype(port.switchUser)>(e);
  return port;
}

V3AccountLoginConfiguration V3AccountLoginConfiguration::make(V3LocalAccountRecord account,
                                                              std::optional<V3LocalProxyRecord> proxy) {
  const auto refuse = [] { throw V3LocalConfigurationException(V3LocalConfigurationError::userScopeMismatch); };
  if (account.lifecycle != V3ConfiguredAccountLifecycle::active) refuse();
  const std::optional<kit::Uuid> proxyID = proxy ? std::optional(proxy->proxyID) : std::nullopt;
  if (account.proxyID != proxyID) refuse();
  if (proxy && (proxy->userID != account.userID || proxy->lifecycle != V3ConfiguredAccountLifecycle::active)) refuse();
  return V3AccountLoginConfiguration(std::move(account), std::move(proxy));
}

}  // namespace orv::config
