#pragma once

// The state of two per-account features of one page session: the connectivity of the account's proxy
// and the capture of the betting site's own requests. Plain values without transition rules.

#include <variant>

#include "foundation/AccountFeatureRoute.h"
#include "foundation/RawValueEnum.h"
#include "kit/Instant.h"

namespace orv::foundation {

// Why a proxy check failed.
enum class AccountProxyConnectivityFailure {
  configurationMissing,
  credentialReferenceUnavailable,
  nameResolutionFailed,
  connectionRefused,
  timedOut,
  transportSecurityRejected,
  routeReplaced,
  cancelled,
  unavailable,
};

template <>
struct RawValues<AccountProxyConnectivityFailure> {
  using E = AccountProxyConnectivityFailure;
  static constexpr RawValueTable<E, 9> table{
      {{{E::configurationMissing, "configurationMissing"},
        {E::credentialReferenceUnavailable, "credentialReferenceUnavailable"},
        {E::nameResolutionFailed, "nameResolutionFailed"},
        {E::connectionRefused, "connectionRefused"},
        {E::timedOut, "timedOut"},
        {E::transportSecurityRejected, "transportSecurityRejected"},
        {E::routeReplaced, "routeReplaced"},
        {E::cancelled, "cancelled"},
        {E::unavailable, "unavailable"}}},
      "AccountProxyConnectivityFailure"};
};

// What a session's capture is told to do.
enum class AccountAPICaptureCommand { start, pause, resume, stop };

template <>
struct RawValues<AccountAPICaptureCommand> {
  using E = AccountAPICaptureCommand;
  static constexpr RawValueTable<E, 4> table{
      {{{E::start, "start"}, {E::pause, "pause"}, {E::resume, "resume"}, {E::stop, "stop"}}},
      "AccountAPICaptureCommand"};
};

// Why capture failed; the word is its code, there is no message.
enum class AccountAPICaptureError {
  unsupportedPlatform,
  sourceUnavailable,
  staleRoute,
  invalidTransition,
  envelopeMalformed,
  payloadTooLarge,
  schemaVersionUnsupported,
  sequenceRejected,
  parserRejected,
  cancelled,
};

template <>
struct RawValues<AccountAPICaptureError> {
  using E = AccountAPICaptureError;
  static constexpr RawValueTable<E, 10> table{{{{E::unsupportedPlatform, "unsupportedPlatform"},
                                                {E::sourceUnavailable, "sourceUnavailable"},
                                                {E::staleRoute, "staleRoute"},
                                                {E::invalidTransition, "invalidTransition"},
                                                {E::envelopeMalformed, "envelopeMalformed"},
                                                {E::payloadTooLarge, "payloadTooLarge"},
                                                {E::schemaVersionUnsupported, "schemaVersionUnsupported"},
                                                {E::sequenceRejected, "sequenceRejected"},
                                                {E::parserRejected, "parserRejected"},
                                                {E::cancelled, "cancelled"}}},
                                              "AccountAPICaptureError"};
};

namespace feature_state {
template <class Tag>
struct Plain {
  friend bool operator==(const Plain&, const Plain&) = default;
};
template <class Reason>
struct Failed {
  Reason reason;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace feature_state

// The connectivity of a session's proxy.
struct AccountProxyConnectivityState {
  using Failed = feature_state::Failed<AccountProxyConnectivityFailure>;
  using NotRequired = feature_state::Plain<struct NotRequiredTag>;  // no proxy check applies
  using NotChecked = feature_state::Plain<struct NotCheckedTag>;
  using Checking = feature_state::Plain<struct CheckingTag>;
  using Connected = feature_state::Plain<struct ConnectedTag>;

  std::variant<Failed, NotRequired, NotChecked, Checking, Connected> value;

  friend bool operator==(const AccountProxyConnectivityState&,
                         const AccountProxyConnectivityState&) = default;
};

struct AccountProxyConnectivityStatus {
  AccountFeatureRoute route;
  AccountProxyConnectivityState state;
  kit::Instant observedAt;

  const AccountInstanceID& accountInstanceID() const noexcept { return route.accountInstanceID; }

  friend bool operator==(const AccountProxyConnectivityStatus&,
                         const AccountProxyConnectivityStatus&) = default;
};

// The capture state of a session.
struct AccountAPICaptureState {
  using Failed = feature_state::Failed<AccountAPICaptureError>;
  using Stopped = feature_state::Plain<struct StoppedTag>;
  using Starting = feature_state::Plain<struct StartingTag>;
  using Capturing = feature_state::Plain<struct CapturingTag>;
  using Paused = feature_state::Plain<struct PausedTag>;

  std::variant<Failed, Stopped, Starting, Capturing, Paused> value;

  friend bool operator==(const AccountAPICaptureState&, const AccountAPICaptureState&) = default;
};

struct AccountAPICaptureStatus {
  AccountFeatureRoute route;
  AccountAPICaptureState state;
  kit::Instant observedAt;

  const AccountInstanceID& accountInstanceID() const noexcept { return route.accountInstanceID; }

  friend bool operator==(const AccountAPICaptureStatus&, const AccountAPICaptureStatus&) = default;
};

}  // namespace orv::foundation
