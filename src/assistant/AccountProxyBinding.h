#pragma once

// The proxy binding of an account: changes the proxy of an account's stored configuration at the
// revision the caller last saw and checks at once whether the new proxy answers; or checks the stored
// proxy without changing anything. Every result names the account and the revision it was measured
// for. A proxy that cannot be reached is still bound; the status says why it failed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "foundation/AccountConfigurationAuthority.h"
#include "foundation/AccountFeatureStatus.h"
#include "foundation/CaseError.h"
#include "kit/Asio.h"
#include "kit/Instant.h"

namespace orv::assistant {

// The Chinese text of a failed proxy check, free of host, port and credentials (fit to show and log).
std::string_view redactedDisplayMessage(foundation::AccountProxyConnectivityFailure failure);

struct ProxyConnectivityCheckResult {
  struct Connected {
    friend bool operator==(const Connected&, const Connected&) = default;
  };
  struct ConnectedWithLatency {
    std::int64_t milliseconds;
    friend bool operator==(const ConnectedWithLatency&, const ConnectedWithLatency&) = default;
  };
  struct Failed {
    foundation::AccountProxyConnectivityFailure reason;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Connected, ConnectedWithLatency, Failed> value;
  friend bool operator==(const ProxyConnectivityCheckResult&, const ProxyConnectivityCheckResult&) = default;
};

// Probes a proxy. Never fails: every outcome is one of the result's cases.
class ProxyConnectivityChecking {
 public:
  virtual ~ProxyConnectivityChecking() = default;
  virtual asio::awaitable<ProxyConnectivityCheckResult> check(
      foundation::AccountInstanceID accountInstanceID, foundation::AccountConfigurationRevision configurationRevision,
      foundation::AccountConnectionProxyConfiguration proxy) = 0;
};

// The proxy a caller asks for, its four parts as entered: the binding builds it through the proxy's
// rules, so a request may hold one they refuse.
struct RequestedAccountProxy {
  foundation::AccountConnectionProxyKind kind = foundation::AccountConnectionProxyKind::direct;
  std::optional<foundation::AccountProxyHost> host;
  std::optional<foundation::AccountProxyPort> port;
  std::optional<foundation::ProxyCredentialsKeychainReference> credentialsKeychainReference;

  RequestedAccountProxy() = default;
  RequestedAccountProxy(foundation::AccountConnectionProxyKind kind, std::optional<foundation::AccountProxyHost> host,
                        std::optional<foundation::AccountProxyPort> port,
                        std::optional<foundation::ProxyCredentialsKeychainReference> credentialsKeychainReference)
      : kind(kind),
        host(std::move(host)),
        port(port),
        credentialsKeychainReference(std::move(credentialsKeychainReference)) {}
  RequestedAccountProxy(const foundation::AccountConnectionProxyConfiguration& proxy)  // NOLINT: a valid proxy asks for itself
      : RequestedAccountProxy(proxy.kind(), proxy.host(), proxy.port(), proxy.credentialsKeychainReference()) {}

  friend bool operator==(const RequestedAccountProxy&, const RequestedAccountProxy&) = default;
};

struct AccountProxyBindingRequest {
  foundation::AccountInstanceID accountInstanceID;
  foundation::AccountConfigurationRevision expectedRevision;
  RequestedAccountProxy proxy;
  friend bool operator==(const AccountProxyBindingRequest&, const AccountProxyBindingRequest&) = default;
};

class AccountProxyBindingConnectivityStatus {
 public:
  // A negative latency is kept as 0; an absent one stays absent.
  AccountProxyBindingConnectivityStatus(foundation::AccountInstanceID accountInstanceID,
                                        foundation::AccountConfigurationRevision configurationRevision,
                                        foundation::AccountProxyConnectivityState state,
                                        std::optional<std::int64_t> latencyMilliseconds, kit::Instant observedAt);

  const foundation::AccountInstanceID& accountInstanceID() const noexcept { return accountInstanceID_; }
  foundation::AccountConfigurationRevision configurationRevision() const noexcept { return configurationRevision_; }
  const foundation::AccountProxyConnectivityState& state() const noexcept { return state_; }
  const std::optional<std::int64_t>& latencyMilliseconds() const noexcept { return latencyMilliseconds_; }
  kit::Instant observedAt() const noexcept { return observedAt_; }

  friend bool operator==(const AccountProxyBindingConnectivityStatus&,
                         const AccountProxyBindingConnectivityStatus&) = default;

 private:
  foundation::AccountInstanceID accountInstanceID_;
  foundation::AccountConfigurationRevision configurationRevision_;
  foundation::AccountProxyConnectivityState state_;
  std::optional<std::int64_t> latencyMilliseconds_;
  kit::Instant observedAt_;
};

struct AccountProxyBindingResult {
  foundation::VersionedAccountConfiguration persisted;  // as stored, with its new revision
  AccountProxyBindingConnectivityStatus connectivity;   // the new proxy's check at that revision
  friend bool operator==(const AccountProxyBindingResult&, const AccountProxyBindingResult&) = default;
};

namespace proxy_binding_case {
using foundation::error_case::Value;
struct RevisionMismatch {
  static constexpr std::string_view kCode = "revisionMismatch";
  foundation::AccountInstanceID account;
  foundation::AccountConfigurationRevision expected;
  foundation::AccountConfigurationRevision actual;
  friend bool operator==(const RevisionMismatch&, const RevisionMismatch&) = default;
};
}  // namespace proxy_binding_case

class AccountProxyBindingError
    : public foundation::CaseError<proxy_binding_case::Value<"accountNotFound", foundation::AccountInstanceID>,
                                   proxy_binding_case::RevisionMismatch,
                                   proxy_binding_case::Value<"connectionNotConfigured", foundation::AccountInstanceID>> {
 public:
  using AccountNotFound = proxy_binding_case::Value<"accountNotFound", foundation::AccountInstanceID>;
  using RevisionMismatch = proxy_binding_case::RevisionMismatch;
  using ConnectionNotConfigured = proxy_binding_case::Value<"connectionNotConfigured", foundation::AccountInstanceID>;
  using CaseError::CaseError;
};

// Holds the repository and the checker only; copies share them. Both operations may run from any task.
class AccountProxyBindingService {
 public:
  AccountProxyBindingService(std::shared_ptr<foundation::AccountConfigurationRepository> repository,
                             std::shared_ptr<ProxyConnectivityChecking> connectivityChecker);

  // Stores the account's configuration with the new proxy by one compare-and-swap at the expected
  // revision, then checks the new proxy. Throws AccountProxyBindingError (accountNotFound,
  // revisionMismatch, connectionNotConfigured), AccountConnectionConfigurationError for a proxy or
  // connection its rules refuse (nothing stored), or the repository's own failure. Cancelled after the
  // store: the configuration stays changed and the status is failed(cancelled).
  asio::awaitable<AccountProxyBindingResult> bind(AccountProxyBindingRequest request, kit::Instant at) const;

  // Checks the stored proxy at the expected revision; changes nothing.
  asio::awaitable<AccountProxyBindingConnectivityStatus> check(
      foundation::AccountInstanceID accountInstanceID, foundation::AccountConfigurationRevision expectedRevision,
      kit::Instant at) const;

 private:
  std::shared_ptr<foundation::AccountConfigurationRepository> repository_;
  std::shared_ptr<ProxyConnectivityChecking> connectivityChecker_;
};

}  // namespace orv::assistant
