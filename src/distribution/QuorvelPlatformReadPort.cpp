#include "distribution/QuorvelPlatformReadPort.h"

#include <utility>

namespace orv::distribution {

QuorvelPlatformReadPort::QuorvelPlatformReadPort(foundation::UserID userID,
                                                 std::shared_ptr<AccountStateSnapshotStore> snapshots,
                                                 foundation::AccountExecutionFreshnessPolicy freshness,
                                                 RefreshBody refresh, SynchronizeBody synchronizeRunState)
    : userID_(userID),
      snapshots_(std::move(snapshots)),
      freshness_(freshness),
      refreshBody_(std::move(refresh)),
      synchronizeBody_(std::move(synchronizeRunState)) {}

asio::awaitable<void> QuorvelPlatformReadPort::refresh(foundation::PeriodID targetPeriod,
                                                       foundation::AccountExecutionFactsRequirements requirements) const {
  // The body is copied into the frame: the port may go while the refresh runs.
  const RefreshBody body = refreshBody_;
  if (body) co_await body(std::move(targetPeriod), std::move(requirements));
}

asio::awaitable<void> QuorvelPlatformReadPort::synchronizeRunState() const {
  const SynchronizeBody body = synchronizeBody_;
  if (body) co_await body();
}

}  // namespace orv::distribution
