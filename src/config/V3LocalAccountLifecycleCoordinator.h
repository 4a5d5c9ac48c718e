#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/V3ConfiguredAccountSessionPort.h"
#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalConfigurationServicePort.h"
#include "config/V3LocalConfigurationStorePort.h"
#include "config/V3LocalEvent.h"
#include "config/V3LocalProxyRecord.h"
#include "config/V3ProxySecret.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/Uuid.h"

namespace orv::config {

// The one place through which the accounts of one signed-in local user are logged in to the betting
// site, restored, logged out, and revoked before their stored configuration changes. An actor.
//
// A session result is accepted only while it still belongs to the newest attempt of its account and
// to the current user generation: every login attempt, logout and mutation advances the account's
// generation, every reset of the user's sessions advances the user generation, and a result that
// arrives after either moved on is revoked and rejected. A revocation that cannot be confirmed is
// quarantined through the store and blocks the account until recoverQuarantinedAccountsAfterStopped().
//
// Every operation runs to its end on the coordinator even when its caller is cancelled (the caller
// then stops waiting), so that no operation stops between opening and recording a session. Each
// revoke, logout, deleteAccount and switchUser call of the session port has a deadline on the clock
// (kDefaultPortCallLimit): a call that does not end in time counts as a failed call, so a hung page
// cannot block edits and recovery for ever. A login has none: the user may be typing in the page.
//
// Every error the operations throw is a V3LocalConfigurationException, except that the error of a
// failed quarantine write is passed on as the store gave it.
class V3LocalAccountLifecycleCoordinator : public kit::Actor,
                                           public std::enable_shared_from_this<V3LocalAccountLifecycleCoordinator> {
 public:
  using AccountID = foundation::AccountID;
  using AccountSessionIdentity = foundation::AccountSessionIdentity;
  using UserID = foundation::UserID;

  static constexpr kit::Clock::Duration kDefaultPortCallLimit = std::chrono::seconds(60);

  // A new coordinator: no generations, no bindings, no blocked account, cleanup required, user
  // generation 1. Without a recorder, events are discarded.
  static std::shared_ptr<V3LocalAccountLifecycleCoordinator> create(
      asio::any_io_executor executor, UserID userID, V3LocalConfigurationStorePort store,
      V3ConfiguredAccountSessionPort sessions, std::shared_ptr<V3LocalEventRecording> events = nullptr,
      kit::Clock& clock = kit::SystemClock::instance(), kit::Clock::Duration portCallLimit = kDefaultPortCallLimit);

  const UserID& userID() const noexcept { return userID_; }

  // The coordinator's state, for those who watch it.
  asio::awaitable<std::unordered_map<AccountID, std::uint64_t>> generations();
  asio::awaitable<std::set<AccountID>> mutatingAccounts();
  asio::awaitable<bool> stoppedCleanupRequired();
  asio::awaitable<std::uint64_t> userGeneration();

  // Forgets every session without revoking it and requires cleanup again. Never fails.
  asio::awaitable<void> recoverStopped();
  // Logs the account in with its page window shown; returns the new session's identity.
  asio::awaitable<AccountSessionIdentity> login(AccountID accountID);
  // The same without showing the window.
  asio::awaitable<AccountSessionIdentity> prepareLogin(AccountID accountID);
  // Restores the account's session after a restart; the facts go to the session port unchanged.
  asio::awaitable<AccountSessionIdentity> restoreSession(AccountID accountID, std::map<std::string, std::string> facts);
  // Ends the account's session; allowed also while the account is blocked.
  asio::awaitable<void> logout(AccountID accountID);
  // Ends every session the port keeps, recovers the quarantined accounts in the store, unblocks every
  // account and, when no reset ran meanwhile, allows logins again.
  asio::awaitable<void> recoverQuarantinedAccountsAfterStopped();

  // Deletes an account after revoking its session.
  asio::awaitable<void> deleteAccount(AccountID accountID, V3LocalConfigurationServicePort service);
  // Deletes a proxy after revoking the sessions of the accounts bound to it.
  asio::awaitable<void> deleteProxy(kit::Uuid proxyID, V3LocalConfigurationServicePort service);
  // Ends every session of this coordinator's user before another user (or none) takes over.
  asio::awaitable<void> switchUser(std::optional<UserID> userID);
  // The identities of the bound sessions, by the upper-case text of their account's UUID.
  asio::awaitable<std::vector<AccountSessionIdentity>> activeIdentities();
  // Stores an edited account (revision expectedRevision + 1); with preservingSession the live session
  // stays when neither the login address, the login account, the lifecycle nor the password changes.
  asio::awaitable<void> updateAccount(V3LocalAccountRecord account, std::uint64_t expectedRevision,
                                      std::optional<std::string> replacementPlatformPassword,
                                      V3LocalConfigurationServicePort service, bool preservingSession);
  // Binds the account to a proxy, or to none, after revoking its session.
  asio::awaitable<void> bindProxy(AccountID accountID, std::optional<kit::Uuid> proxyID, std::uint64_t expectedRevision);
  // Stores an edited proxy; the sessions of its accounts are revoked unless they may be preserved (a
  // history-dedicated proxy never preserves them).
  asio::awaitable<void> updateProxy(V3LocalProxyRecord proxy, std::uint64_t expectedRevision,
                                    std::optional<V3ProxySecret> replacementSecret,
                                    V3LocalConfigurationServicePort service, bool preservingSessions = false);

 private:
  struct Passkey {};

 public:
  V3LocalAccountLifecycleCoordinator(Passkey, asio::any_io_executor executor, UserID userID,
                                     V3LocalConfigurationStorePort store, V3ConfiguredAccountSessionPort sessions,
                                     std::shared_ptr<V3LocalEventRecording> events, kit::Clock& clock,
                                     kit::Clock::Duration portCallLimit);

 private:
  struct ActiveBinding {
    AccountSessionIdentity identity;
    kit::Uuid authorizationAttemptID;
  };

  template <class T>
  asio::awaitable<T> runToEnd(asio::awaitable<T> body);
  template <class T>
  static asio::awaitable<T> awaitOutcome(std::shared_ptr<V3LocalAccountLifecycleCoordinator> self,
                                         asio::awaitable<T> body);

  asio::awaitable<std::unordered_map<AccountID, std::uint64_t>> readGenerations();
  asio::awaitable<std::set<AccountID>> readMutatingAccounts();
  asio::awaitable<bool> readStoppedCleanupRequired();
  asio::awaitable<std::uint64_t> readUserGeneration();
  asio::awaitable<std::vector<AccountSessionIdentity>> readActiveIdentities();

  asio::awaitable<void> doRecoverStopped();
  asio::awaitable<AccountSessionIdentity> doLogin(AccountID accountID, bool presentsWindow,
                                                  std::optional<std::map<std::string, std::string>> restoredFacts);
  asio::awaitable<AccountSessionIdentity> loginThroughPort(AccountID accountID, std::uint64_t generation,
                                                           std::uint64_t userGeneration, kit::Uuid attemptID,
                                                           V3AccountLoginConfiguration configuration);
  asio::awaitable<void> rejectNewSession(AccountID accountID, AccountSessionIdentity identity, kit::Uuid attemptID,
                                         std::optional<std::uint64_t> staleGeneration);
  asio::awaitable<void> doLogout(AccountID accountID);
  asio::awaitable<void> doRecoverQuarantined();
  asio::awaitable<void> quarantineFailedRevocation(AccountID accountID, AccountSessionIdentity identity,
                                                   kit::Uuid attemptID);

  asio::awaitable<void> doDeleteAccount(AccountID accountID, V3LocalConfigurationServicePort service);
  asio::awaitable<void> doDeleteProxy(kit::Uuid proxyID, V3LocalConfigurationServicePort service);
  asio::awaitable<void> doSwitchUser(std::optional<UserID> userID);
  asio::awaitable<void> doUpdateAccount(V3LocalAccountRecord account, std::uint64_t expectedRevision,
                                        std::optional<std::string> replacementPlatformPassword,
                                        V3LocalConfigurationServicePort service, bool preservingSession);
  asio::awaitable<void> doBindProxy(AccountID accountID, std::optional<kit::Uuid> proxyID, std::uint64_t expectedRevision);
  asio::awaitable<void> doUpdateProxy(V3LocalProxyRecord proxy, std::uint64_t expectedRevision,
                                      std::optional<V3ProxySecret> replacementSecret,
                                      V3LocalConfigurationServicePort service, bool preservingSessions);
  asio::awaitable<void> beginMutation(std::vector<AccountID> accountIDs);
  void release(const std::vector<AccountID>& accountIDs);

  // A revoke, logout, deleteAccount or switchUser call of the session port, limited in time.
  asio::awaitable<void> limitedPortCall(asio::awaitable<void> call);
  asio::awaitable<void> record(V3LocalEventCode code, std::optional<AccountID> accountID,
                               std::optional<std::uint64_t> generation,
                               std::optional<V3LocalConfigurationError> reason = std::nullopt);
  std::uint64_t generationOf(const AccountID& accountID) const;

  const UserID userID_;
  const V3LocalConfigurationStorePort store_;
  const V3ConfiguredAccountSessionPort sessions_;
  const std::shared_ptr<V3LocalEventRecording> events_;
  kit::Clock& clock_;
  const kit::Clock::Duration portCallLimit_;

  // Touched only on the strand.
  std::unordered_map<AccountID, std::uint64_t> generations_;
  std::map<AccountID, ActiveBinding> active_;
  std::set<AccountID> mutatingAccounts_;
  bool stoppedCleanupRequired_ = true;
  std::uint64_t userGeneration_ = 1;
};

}  // namespace orv::config
