#pragma once

#include <memory>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/DistributionRuntimeSnapshot.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"

namespace orv::distribution {

class AccountStateSnapshotStore;

// Where the unified distribution scheduler stands, as the read wiring asks it.
class AccountReadSchedulerAuthority {
 public:
  virtual ~AccountReadSchedulerAuthority() = default;

  // The user the scheduler runs for.
  virtual foundation::UserID userID() const = 0;
  // The snapshot store the scheduler decides on (one shared object).
  virtual std::shared_ptr<AccountStateSnapshotStore> snapshots() const = 0;
  virtual asio::awaitable<DistributionRuntimeSnapshot> runtimeSnapshot() = 0;
  // The boundary of the scheduler's target period, collecting or frozen; throws
  // AccountPlatformReadWiringError (schedulerNotCollecting, schedulerPeriodMismatch) when it is not
  // collecting as required or is busy with another period.
  virtual asio::awaitable<DistributionFreezeBoundary> accountReadBoundary(foundation::PeriodID expectedTargetPeriod,
                                                                          bool requireCollecting) = 0;
};

}  // namespace orv::distribution
