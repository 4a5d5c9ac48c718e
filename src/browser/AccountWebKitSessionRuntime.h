#pragma once

// The owner of every account web session of the local user who is signed in: for each account at most
// one live session identity (kept by the session authority), the account's web profile on its own
// persistent data store, and the bookkeeping that keeps logins, logouts, account deletions, user
// switches and profile clean-ups apart while they interleave.
//
// A login checks its attempt against a global epoch, a per-user epoch and the one current attempt
// of its account after every wait, and each authorization attempt is usable once. Ending a session
// destroys the account's profile and removes its data store in a background run that callers wait
// for a bounded time; a run that fails, or that does not end within its own deadline, leaves the
// profile quarantined until a clean-up is asked for again. While a user switch cleans every profile,
// a barrier keeps every login out.
//
// Confined to the main thread (call every operation from a coroutine on kit::mainthread::executor());
// no locks. Its coroutines hold it weakly and re-check it after every wait; a run that finds it gone
// does nothing, and its waiters end by their time limits. The running program does not construct it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "browser/AccountWebKitCleanupSignal.h"
#include "browser/AccountWebKitDataStore.h"
#include "browser/AccountWebKitProfile.h"
#include "browser/AccountWebSessionAuthority.h"
#include "browser/AccountWebSessionContracts.h"
#include "foundation/AccountPlatformReadPort.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Uuid.h"

namespace orv::browser {

class AccountWebKitSessionRuntime : public std::enable_shared_from_this<AccountWebKitSessionRuntime> {
 public:
  // The wait of a logout, an account deletion and of each profile of a user switch.
  static constexpr std::uint64_t defaultCleanupWaitMilliseconds = 1000;
  // The longest a clean-up run may take before the profile is quarantined.
  static constexpr std::uint64_t cleanupRunDeadlineMilliseconds = 30000;

  // `clock` (read time limits, clean-up waits and deadlines) must outlive the runtime and its runs;
  // `portExecutor` carries the strands of the read ports.
  static std::shared_ptr<AccountWebKitSessionRuntime> create(
      std::shared_ptr<AccountLoginAuthorizationPort> authorizationPort, AccountPlatformReadPageContract pageContract,
      std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
      std::shared_ptr<AccountWebSessionEventRecording> events,
      std::shared_ptr<AccountWebKitDataStoreProviding> dataStoreProvider, kit::Clock& clock,
      asio::any_io_executor portExecutor);

  // The live session identities, ordered by the upper-case text of the account's UUID.
  asio::awaitable<std::vector<foundation::AccountSessionIdentity>> activeIdentities();
  // Establishes a new session of the account (the next generation) and returns its read port.
  // Throws AccountPlatformReadError (unavailable: a replayed attempt, a refused or overtaken one),
  // AccountWebKitSessionConfigurationError (a clean-up in progress or quarantined, a reused data
  // store), or the data store provider's or a user switch's clean-up error.
  asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> login(foundation::UserID userID,
                                                                              foundation::AccountID accountID,
                                                                              kit::Uuid authorizationAttemptID);
  // Ends the account's session and removes its profile and data store; the generation count stays.
  asio::awaitable<void> logout(foundation::UserID userID, foundation::AccountID accountID);
  // As logout, and the account's generation count starts again.
  asio::awaitable<void> deleteAccount(foundation::UserID userID, foundation::AccountID accountID);
  // Ends every session and cleans every profile, then makes `to` (or nobody) the active user.
  asio::awaitable<void> switchUser(std::optional<foundation::UserID> to);
  // Restarts a failed clean-up or waits again for one under way (50-30000 ms), and releases an
  // abandoned barrier once nothing is left to clean.
  asio::awaitable<AccountWebKitCleanupResult> retryCleanup(foundation::UserID userID, foundation::AccountID accountID,
                                                           std::uint64_t timeoutMilliseconds);

  // The web view and the data store identifier of an active profile of the active user; null or
  // none otherwise. Whoever shows the web view loads the page contract's fixed page into it.
  WebKitWebView* webView(const foundation::UserID& userID, const foundation::AccountID& accountID) const;
  std::optional<kit::Uuid> websiteDataStoreIdentifier(const foundation::UserID& userID,
                                                      const foundation::AccountID& accountID) const;

 private:
  using Weak = std::weak_ptr<AccountWebKitSessionRuntime>;
  using Outcome = AccountWebKitCleanupSignal::Outcome;

  struct Scope {
    foundation::UserID userID;
    foundation::AccountID accountID;
    friend auto operator<=>(const Scope&, const Scope&) = default;
  };
  struct Attempt {
    kit::Uuid id;
    std::uint64_t globalEpoch = 0;
    std::uint64_t userEpoch = 0;
    friend bool operator==(const Attempt&, const Attempt&) = default;
  };
  struct CleanupLease {
    std::shared_ptr<AccountWebKitProfile> profile;
    bool deleteGenerationOnSuccess = false;
    bool requiresRecoveryEvent = false;
  };
  struct ProfileState {
    enum class Kind { active, clearing, quarantined };
    Kind kind = Kind::active;
    std::shared_ptr<AccountWebKitProfile> profile;  // active
    std::shared_ptr<CleanupLease> lease;            // clearing, quarantined
    std::shared_ptr<AccountWebKitCleanupSignal> signal;  // clearing
  };
  struct CleanupBarrier {
    kit::Uuid id;
    bool abandoned = false;
  };

  AccountWebKitSessionRuntime(std::shared_ptr<AccountLoginAuthorizationPort> authorizationPort,
                              AccountPlatformReadPageContract pageContract,
                              std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
                              std::shared_ptr<AccountWebSessionEventRecording> events,
                              std::shared_ptr<AccountWebKitDataStoreProviding> dataStoreProvider, kit::Clock& clock,
                              asio::any_io_executor portExecutor);

  static std::shared_ptr<AccountWebKitSessionRuntime> lockOrGone(const Weak& weak);

  static asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> doLogin(Weak weak, Scope scope,
                                                                                       kit::Uuid attemptID);
  static asio::awaitable<void> rejectLoginAttempt(Weak weak, Scope scope, Attempt attempt);
  static asio::awaitable<void> doLogout(Weak weak, Scope scope);
  static asio::awaitable<void> doDeleteAccount(Weak weak, Scope scope);
  static asio::awaitable<void> doSwitchUser(Weak weak, std::optional<foundation::UserID> to);
  static asio::awaitable<AccountWebKitCleanupResult> doRetryCleanup(Weak weak, Scope scope, std::uint64_t timeout);
  static asio::awaitable<AccountWebKitCleanupResult> cleanupProfile(Weak weak, Scope scope,
                                                                    bool deleteGenerationOnSuccess,
                                                                    bool startIfActive, std::uint64_t timeout);
  static asio::awaitable<void> cleanupAllProfiles(Weak weak);
  static asio::awaitable<void> runCleanup(Weak weak, Scope scope, std::shared_ptr<CleanupLease> lease,
                                          std::shared_ptr<AccountWebKitCleanupSignal> signal,
                                          std::shared_ptr<bool> finished);
  static asio::awaitable<void> enforceRunDeadline(Weak weak, Scope scope, std::shared_ptr<CleanupLease> lease,
                                                  std::shared_ptr<AccountWebKitCleanupSignal> signal,
                                                  std::shared_ptr<bool> finished, kit::Clock* clock);
  static asio::awaitable<void> completeCleanup(Weak weak, Scope scope, std::shared_ptr<CleanupLease> lease,
                                               std::shared_ptr<AccountWebKitCleanupSignal> signal, Outcome outcome);

  void invalidateAuthentication(const foundation::UserID& userID);
  std::shared_ptr<AccountWebKitCleanupSignal> startCleanup(const Scope& scope,
                                                           const std::shared_ptr<CleanupLease>& lease);
  void abandonCleanupBarrier(const kit::Uuid& id);
  void releaseAbandonedBarrierIfSafe();
  void requireLoginAvailable(const Scope& scope) const;
  bool loginAttemptIsCurrent(const Scope& scope, const Attempt& attempt) const;
  void releaseLoginBarrierIfOwned(const kit::Uuid& id);
  std::shared_ptr<AccountWebKitProfile> profileForLogin(const Scope& scope);
  bool profileIsCurrent(const Scope& scope, const std::shared_ptr<AccountWebKitProfile>& profile) const;
  const AccountWebKitProfile* activeProfileOf(const foundation::UserID& userID,
                                              const foundation::AccountID& accountID) const;
  AccountWebSessionEvent eventOf(AccountWebSessionEventCode code, const Scope& scope,
                                 std::optional<std::uint64_t> generation = std::nullopt,
                                 std::optional<std::string> reasonCode = std::nullopt) const;

  const std::shared_ptr<AccountLoginAuthorizationPort> authorizationPort_;
  const AccountPlatformReadPageContract pageContract_;
  const std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider_;
  const std::shared_ptr<AccountWebSessionEventRecording> events_;
  const std::shared_ptr<AccountWebKitDataStoreProviding> dataStoreProvider_;
  kit::Clock* const clock_;
  const asio::any_io_executor portExecutor_;
  const std::shared_ptr<AccountWebSessionAuthority> authority_ = std::make_shared<AccountWebSessionAuthority>();
  std::map<Scope, ProfileState> profileStates_;
  std::map<Scope, std::uint64_t> generations_;
  std::map<Scope, Attempt> currentAttempts_;
  std::set<kit::Uuid> consumedAttempts_;
  std::optional<foundation::UserID> activeUserID_;
  std::uint64_t globalEpoch_ = 1;
  std::map<foundation::UserID, std::uint64_t> userEpochs_;
  std::map<WebKitNetworkSession*, Scope> dataStoreOwners_;
  std::optional<CleanupBarrier> cleanupBarrier_;
};

}  // namespace orv::browser
