#pragma once

// The actor of one signed-in user that keeps the platform facts of that user's accounts fresh: it
// owns the user's snapshot store and the coordinator of its facts reads, raises the online and
// offline events of account sessions, and supervises every live session until it has display facts.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/DistributionRuntimeSnapshot.h"
#include "executor/V3DistributionCenterPorts.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/TextIdentifier.h"
#include "executor/V3AccountFactsHubSupport.h"
#include "executor/V3IdleDisplayRead.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Actor.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Task.h"
#include "kit/Uuid.h"

namespace orv::distribution {
class AccountStateSnapshotStore;
class AccountInitialFactsCoordinator;
}  // namespace orv::distribution

namespace orv::executor {

class V3AccountFactsHub final : public kit::Actor, public std::enable_shared_from_this<V3AccountFactsHub> {
 public:
  using Observer = std::function<asio::awaitable<void>()>;
  using IsCurrent = std::function<asio::awaitable<bool>()>;

  // `clock` (wall and monotonic time of the store, the coordinator and the supervisors) must outlive
  // the hub and every task it starts.
  static std::shared_ptr<V3AccountFactsHub> create(asio::any_io_executor executor, foundation::UserID userID,
                                                   kit::Clock& clock);

  const foundation::UserID& userID() const noexcept { return userID_; }
  const std::shared_ptr<distribution::AccountStateSnapshotStore>& store() const noexcept { return store_; }

  asio::awaitable<kit::Uuid> observe(Observer observer);
  asio::awaitable<void> removeObserver(kit::Uuid token);

  // True when a first read of the session was started or the session is already the store's current
  // one; false when the event was refused or no read started.
  asio::awaitable<bool> accountOnline(foundation::AccountSessionIdentity identity, bool waitForRefresh,
                                      V3AccountFactsReader reader);
  asio::awaitable<void> waitForInitialRefresh(foundation::AccountSessionIdentity identity);
  asio::awaitable<void> accountOffline(foundation::AccountSessionIdentity identity,
                                       distribution::AccountConnectionState connection);

  // Raises the online event of a live session once and keeps it supervised until it has display
  // facts, is no longer current, or goes offline.
  asio::awaitable<void> ensureOnline(foundation::AccountSessionIdentity identity, IsCurrent isCurrent,
                                     V3AccountFactsReader reader);

  // Refreshes: each reads through the caller's reader and writes what the store accepts.
  asio::awaitable<bool> refreshExecutionFacts(foundation::AccountID accountID, foundation::PeriodID targetPeriod,
                                              foundation::AccountExecutionFactsRequirements requirements,
                                              kit::Clock::Duration timeout, V3AccountFactsReader reader);
  asio::awaitable<bool> syncFailed(foundation::AccountID accountID);
  asio::awaitable<bool> refreshDisplayFacts(foundation::AccountID accountID, V3AccountFactsReader reader);
  asio::awaitable<void> setUserEnabled(foundation::AccountID accountID, bool enabled);
  asio::awaitable<std::vector<foundation::AccountSessionIdentity>> participatingIdentities();
  asio::awaitable<void> setDistributionRunState(distribution::DistributionRuntimeState state);
  asio::awaitable<bool> canRefreshIdleDisplay();
  asio::awaitable<std::uint64_t> idleDisplayGeneration();
  asio::awaitable<std::optional<foundation::AccountPlatformFacts>> refreshIdleDisplay(
      foundation::AccountID accountID, kit::Clock::Duration timeout, V3AccountFactsReader reader);
  asio::awaitable<bool> refreshClosingDisplay(foundation::AccountID accountID, V3AccountFactsReader reader);
  asio::awaitable<std::vector<foundation::AccountSessionIdentity>> onlineIdentities();

  // The distribution center's view of this hub; it holds the hub weakly and fails like a
  // disconnected port once the hub is gone.
  V3AccountFactsHubPort port();

  // The store's current display facts of an online account.
  asio::awaitable<std::optional<foundation::AccountPlatformFacts>> displayFacts(foundation::AccountID accountID);
  asio::awaitable<std::optional<std::string>> factsStatusText(foundation::AccountID accountID);
  // Whether a supervisor is registered for the account (a view for the account synchronisation).
  asio::awaitable<bool> isSupervised(foundation::AccountID accountID);

 private:
  struct Supervisor {
    foundation::AccountSessionIdentity identity;
    kit::Task task;
    bool retrying = false;
  };

  V3AccountFactsHub(asio::any_io_executor executor, foundation::UserID userID, kit::Clock& clock);

  asio::awaitable<kit::Uuid> doObserve(Observer observer);
  asio::awaitable<void> doRemoveObserver(kit::Uuid token);
  asio::awaitable<bool> doAccountOnline(std::shared_ptr<V3AccountFactsHub> self,
                                        foundation::AccountSessionIdentity identity, bool waitForRefresh,
                                        V3AccountFactsReader reader);
  asio::awaitable<void> doWaitForInitialRefresh(std::shared_ptr<V3AccountFactsHub> self,
                                                foundation::AccountSessionIdentity identity);
  asio::awaitable<void> doAccountOffline(std::shared_ptr<V3AccountFactsHub> self,
                                         foundation::AccountSessionIdentity identity,
                                         distribution::AccountConnectionState connection);
  asio::awaitable<void> doEnsureOnline(std::shared_ptr<V3AccountFactsHub> self,
                                       foundation::AccountSessionIdentity identity, IsCurrent isCurrent,
                                       V3AccountFactsReader reader);
  asio::awaitable<std::optional<foundation::AccountPlatformFacts>> doDisplayFacts(
      std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID);
  asio::awaitable<std::optional<std::string>> doFactsStatusText(std::shared_ptr<V3AccountFactsHub> self,
                                                                foundation::AccountID accountID);
  asio::awaitable<bool> doIsSupervised(foundation::AccountID accountID);
  asio::awaitable<bool> doRefreshExecutionFacts(std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID,
                                                foundation::PeriodID targetPeriod,
                                                foundation::AccountExecutionFactsRequirements requirements,
                                                kit::Clock::Duration timeout, V3AccountFactsReader reader);
  asio::awaitable<bool> doSyncFailed(std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID);
  asio::awaitable<bool> doRefreshDisplayFacts(std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID,
                                              V3AccountFactsReader reader);
  asio::awaitable<void> doSetUserEnabled(std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID,
                                         bool enabled);
  asio::awaitable<std::vector<foundation::AccountSessionIdentity>> doIdentities(std::shared_ptr<V3AccountFactsHub> self,
                                                                               bool participatingOnly);
  asio::awaitable<void> doSetDistributionRunState(std::shared_ptr<V3AccountFactsHub> self,
                                                  distribution::DistributionRuntimeState state);
  asio::awaitable<bool> doCanRefreshIdleDisplay();
  asio::awaitable<std::uint64_t> doIdleDisplayGeneration();
  asio::awaitable<std::optional<foundation::AccountPlatformFacts>> doRefreshIdleDisplay(
      std::shared_ptr<V3AccountFactsHub> self, foundation::AccountID accountID, kit::Clock::Duration timeout,
      V3AccountFactsReader reader);
  asio::awaitable<bool> doRefreshClosingDisplay(std::shared_ptr<V3AccountFactsHub> self,
                                                foundation::AccountID accountID, V3AccountFactsReader reader);
  // Writes display facts for `identity`; notifies when the store takes them.
  asio::awaitable<bool> displayWrite(std::shared_ptr<V3AccountFactsHub> self, foundation::AccountPlatformFacts facts,
                                     kit::Instant startedAt, foundation::AccountSessionIdentity identity,
                                     std::optional<std::uint64_t> expectedConnectionRevision);

  asio::awaitable<void> notify(std::shared_ptr<V3AccountFactsHub> self);
  static asio::awaitable<void> runSupervisor(std::weak_ptr<V3AccountFactsHub> weak,
                                             foundation::AccountSessionIdentity identity, bool firstStarted,
                                             IsCurrent isCurrent, V3AccountFactsReader reader);
  asio::awaitable<void> supervise(std::shared_ptr<V3AccountFactsHub> self,
                                  foundation::AccountSessionIdentity identity, bool firstStarted,
                                  IsCurrent isCurrent, V3AccountFactsReader reader);
  asio::awaitable<bool> hasDisplay(std::shared_ptr<V3AccountFactsHub> self,
                                   foundation::AccountSessionIdentity identity);
  asio::awaitable<std::string> failureReason(std::shared_ptr<V3AccountFactsHub> self,
                                             foundation::AccountID accountID);
  asio::awaitable<std::optional<foundation::AccountPlatformFacts>> displayRead(
      std::shared_ptr<V3AccountFactsHub> self, foundation::AccountSessionIdentity identity,
      V3AccountFactsReader reader);
  static asio::awaitable<void> runDisplayRead(std::shared_ptr<V3AccountFactsHub> self,
                                              foundation::AccountSessionIdentity identity,
                                              V3AccountFactsReader reader);

  const foundation::UserID userID_;
  kit::Clock& clock_;
  std::shared_ptr<distribution::AccountStateSnapshotStore> store_;
  std::shared_ptr<distribution::AccountInitialFactsCoordinator> coordinator_;
  std::map<kit::Uuid, Observer> observers_;
  bool idleRefreshAllowed_ = true;
  std::uint64_t idleRefreshRevision_ = 0;
  std::map<foundation::AccountID, std::shared_ptr<V3IdleDisplayRead>> idleReads_;
  std::map<foundation::AccountID, std::uint64_t> participationRevisions_;
  std::map<foundation::AccountID, Supervisor> supervisors_;
};

}  // namespace orv::executor
