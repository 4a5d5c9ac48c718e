#pragma once

// The paged submission history of archived periods: one draw period per page, newest first, rebuilt
// only when the ledger's history revision moved or another page was asked for. The distribution center
// holds one by shared_ptr and calls it from its own executor only; each operation keeps the history
// alive across its awaits, and the last page request wins over a build still running.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/ManagementPresentation.h"
#include "kit/Asio.h"
#include "kit/Instant.h"
#include "kit/TimeZone.h"

namespace orv::distribution {
class DistributionLedgerStore;
}

namespace orv::executor {

class SubmissionHistory : public std::enable_shared_from_this<SubmissionHistory> {
 public:
  // Brings the ledger's archive of past periods up to date; never throws.
  using ArchiveSync = std::function<asio::awaitable<void>()>;

  // Archive times are written "MM-dd HH:mm:ss" in `zone` (the machine's own zone when not given).
  static std::shared_ptr<SubmissionHistory> make(std::shared_ptr<distribution::DistributionLedgerStore> ledger,
                                                 ManagementAccountNames names, ArchiveSync synchronizeArchive,
                                                 std::optional<kit::TimeZone> zone = std::nullopt);

  // Moves the cursor and rebuilds the page; throws the ledger's error.
  asio::awaitable<void> load(DistributionHistoryPageDirection direction);
  // Hides every archived period, then shows the newest page; throws the ledger's error.
  asio::awaitable<void> clear();
  // The current page, rebuilt first when the ledger changed (once any page was asked for). Never throws.
  asio::awaitable<DistributionHistorySnapshot> snapshot();
  // The page last built, as it stands (no ledger read).
  const DistributionHistorySnapshot& current() const noexcept { return projection_; }
  // Forces the next read to rebuild (the archive synchronisation changed the management state).
  void invalidate() noexcept { projectionRevision_ = -1; }

  // "MM-dd HH:mm:ss" of the instant in the history's zone.
  std::string archivedAtText(kit::Instant at) const;

  SubmissionHistory(std::shared_ptr<distribution::DistributionLedgerStore> ledger, ManagementAccountNames names,
                    ArchiveSync synchronizeArchive, std::optional<kit::TimeZone> zone);

 private:
  friend struct V3DistributionCenterTestAccess;
  asio::awaitable<void> refresh();

  std::shared_ptr<distribution::DistributionLedgerStore> ledger_;
  ManagementAccountNames names_;
  ArchiveSync synchronizeArchive_;
  std::optional<kit::TimeZone> zone_;
  bool requested_ = false;
  std::optional<std::int64_t> beforePeriod_;
  std::vector<std::optional<std::int64_t>> previousCursors_;
  std::optional<std::int64_t> nextCursor_;
  DistributionHistorySnapshot projection_;
  std::int64_t projectionRevision_ = -1;
  std::uint64_t requestGeneration_ = 0;
};

}  // namespace orv::executor
