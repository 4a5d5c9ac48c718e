#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/RawValueCoding.h"
#include "config/V3LocalConfigurationError.h"
#include "foundation/RawValueEnum.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::config {

enum class V3LocalEventCode {
  storageOpenedStopped,
  userAdded,
  userDeleted,
  accountAdded,
  accountEdited,
  accountRevocationStarted,
  accountDeleted,
  proxyAdded,
  proxyEdited,
  proxyDeleted,
  proxyBound,
  proxyHistoryDedicatedUnbound,
  secretCleanupQueued,
  secretCleanupCompleted,
  loginStarted,
  loginFailed,
  loginSucceeded,
  logoutCompleted,
  userSwitched,
  staleResultRejected,
  sessionRevocationQuarantined,
  sessionRevocationRecovered,
};

}  // namespace orv::config

template <>
struct orv::foundation::RawValues<orv::config::V3LocalEventCode> {
  using E = orv::config::V3LocalEventCode;
  static constexpr RawValueTable<E, 22> table{{{
                                                  {E::storageOpenedStopped, "storage_opened_stopped"},
                                                  {E::userAdded, "user_added"},
                                                  {E::userDeleted, "user_deleted"},
                                                  {E::accountAdded, "account_added"},
                                                  {E::accountEdited, "account_edited"},
                                                  {E::accountRevocationStarted, "account_revocation_started"},
                                                  {E::accountDeleted, "account_deleted"},
                                                  {E::proxyAdded, "proxy_added"},
                                                  {E::proxyEdited, "proxy_edited"},
                                                  {E::proxyDeleted, "proxy_deleted"},
                                                  {E::proxyBound, "proxy_bound"},
                                                  {E::proxyHistoryDedicatedUnbound, "proxy_history_dedicated_unbound"},
                                                  {E::secretCleanupQueued, "secret_cleanup_queued"},
                                                  {E::secretCleanupCompleted, "secret_cleanup_completed"},
                                                  {E::loginStarted, "login_started"},
                                                  {E::loginFailed, "login_failed"},
                                                  {E::loginSucceeded, "login_succeeded"},
                                                  {E::logoutCompleted, "logout_completed"},
                                                  {E::userSwitched, "user_switched"},
                                                  {E::staleResultRejected, "stale_result_rejected"},
                                                  {E::sessionRevocationQuarantined, "session_revocation_quarantined"},
                                                  {E::sessionRevocationRecovered, "session_revocation_recovered"},
                                              }},
                                              "V3LocalEventCode"};
};

namespace orv::config {

// One change of the local configuration or one step of an account's login life.
struct V3LocalEvent {
  V3LocalEventCode code = V3LocalEventCode::storageOpenedStopped;
  std::optional<foundation::UserID> userID{};
  std::optional<foundation::AccountID> accountID{};
  std::optional<kit::Uuid> proxyID{};
  std::optional<std::uint64_t> generation{};  // of the login attempt, logout or user (coordinator only)
  std::optional<V3LocalConfigurationError> reason{};

  friend bool operator==(const V3LocalEvent&, const V3LocalEvent&) = default;
};

// Keys "code", "userID", "accountID", "proxyID", "generation", "reason"; optionals only when present.
kit::json::Value toJson(const V3LocalEvent& event);
V3LocalEvent fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalEvent>);

// Where the configuration store and the lifecycle coordinator hand their events. Emitters await each
// call; it never fails, and it must accept calls from several actors in any interleaving.
class V3LocalEventRecording {
 public:
  virtual ~V3LocalEventRecording() = default;
  virtual asio::awaitable<void> record(V3LocalEvent event) = 0;
};

// The program's recorder: it drops every event.
class V3DiscardingLocalEventRecorder final : public V3LocalEventRecording {
 public:
  asio::awaitable<void> record(V3LocalEvent event) override;
};

// Whether a proxy may be deleted now.
struct V3ProxyDeletionBlockedPendingRevocation {
  std::vector<foundation::AccountID> accountIDs;
  friend bool operator==(const V3ProxyDeletionBlockedPendingRevocation&,
                         const V3ProxyDeletionBlockedPendingRevocation&) = default;
};
struct V3ProxyDeletionClearToDelete {
  friend bool operator==(const V3ProxyDeletionClearToDelete&, const V3ProxyDeletionClearToDelete&) = default;
};
using V3ProxyDeletionDecision = std::variant<V3ProxyDeletionBlockedPendingRevocation, V3ProxyDeletionClearToDelete>;

// Clear to delete when no account is bound; otherwise blocked with the given list unchanged.
V3ProxyDeletionDecision planProxyDeletion(const kit::Uuid& proxyID, std::vector<foundation::AccountID> boundAccountIDs);

}  // namespace orv::config
