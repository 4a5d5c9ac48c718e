#pragma once

#include <functional>
#include <memory>

#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"

namespace orv::distribution {

class AccountStateSnapshotStore;

// The closures through which the scheduler asks the account facts side to refresh execution facts
// before it splits a plan, and tells it that its run state changed. A value; both operations are
// safe to call from any executor.
class QuorvelPlatformReadPort {
 public:
  // May throw; its error reaches the caller of refresh unchanged.
  using RefreshBody =
      std::function<asio::awaitable<void>(foundation::PeriodID, foundation::AccountExecutionFactsRequirements)>;
  // Never throws.
  using SynchronizeBody = std::function<asio::awaitable<void>()>;

  QuorvelPlatformReadPort(foundation::UserID userID, std::shared_ptr<AccountStateSnapshotStore> snapshots,
                          foundation::AccountExecutionFreshnessPolicy freshness, RefreshBody refresh,
                          SynchronizeBody synchronizeRunState);

  const foundation::UserID& userID() const noexcept { return userID_; }
  const std::shared_ptr<AccountStateSnapshotStore>& snapshots() const noexcept { return snapshots_; }
  const foundation::AccountExecutionFreshnessPolicy& freshness() const noexcept { return freshness_; }

  asio::awaitable<void> refresh(foundation::PeriodID targetPeriod,
                                foundation::AccountExecutionFactsRequirements requirements) const;
  asio::awaitable<void> synchronizeRunState() const;

 private:
  foundation::UserID userID_;
  std::shared_ptr<AccountStateSnapshotStore> snapshots_;
  foundation::AccountExecutionFreshnessPolicy freshness_;
  RefreshBody refreshBody_;
  SynchronizeBody synchronizeBody_;
};

}  // namespace orv::distribution
