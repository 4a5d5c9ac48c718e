#pragma once

// The distributor node's own draw clock: a draw history runtime and a draw timing runtime for the
// node's identity, and the state it hands the node on every tick.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distributor/DistributorConfiguration.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryCollectionModels.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "history/V3HistoryRuntimeDependencies.h"
#include "history/V3HistoryRuntimeSnapshot.h"
#include "history/V3HistorySelectionStore.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"

namespace orv::kit {
class Service;
}

namespace orv::distributor {

// What the node knows of the current draw period.
struct DistributorClockState {
  explicit DistributorClockState(std::optional<std::string> period = std::nullopt,
                                 std::optional<kit::Instant> openAt = std::nullopt,
                                 std::string marketPhase = "未校准", std::string detail = "等待开奖数据",
                                 std::string latest = "等待开奖数据")
      : period(std::move(period)),
        openAt(openAt),
        marketPhase(std::move(marketPhase)),
        detail(std::move(detail)),
        latest(std::move(latest)) {}

  std::optional<std::string> period;
  std::optional<kit::Instant> openAt;       // the period's scheduled draw
  std::string marketPhase;                  // "正常" while the market trades
  std::string detail;                       // the state of draw collection
  std::optional<std::int64_t> sealSeconds;  // set only by a producer that knows the seal lead
  std::string latest;                       // the latest draw as display text

  friend bool operator==(const DistributorClockState&, const DistributorClockState&) = default;
};

// The draw history runtime as the clock drives it.
class DistributorClockHistory {
 public:
  virtual ~DistributorClockHistory() = default;
  virtual asio::awaitable<void> activateUser(kit::Uuid userID) = 0;
  virtual asio::awaitable<void> selectProxyNodes(std::vector<kit::Uuid> nodeIDs) = 0;
  virtual asio::awaitable<void> selectNetworkMode(history::V3HistoryCollectionNetworkMode mode) = 0;
  virtual asio::awaitable<void> start() = 0;
  virtual asio::awaitable<void> deactivateUser() = 0;
  virtual asio::awaitable<history::V3HistoryRuntimeSnapshot> currentSnapshot() = 0;
  virtual history::V3HistoryRuntimeConnection connection() = 0;
};

// How the clock makes its two runtimes and the history's selection store (fakes in tests).
struct DistributorClockRuntimes {
  // The selection store on its file.
  std::function<std::shared_ptr<history::V3HistorySelectionStoring>(std::filesystem::path file)>
      makeSelections;
  // The history runtime on its folder; throws when it cannot be set up.
  std::function<std::shared_ptr<DistributorClockHistory>(
      std::filesystem::path root, std::shared_ptr<history::V3HistorySelectionStoring> selections,
      history::V3HistoryRuntimeDependencies dependencies)>
      makeHistory;
  // The timing runtime on its folder over the history's port (the default software stop), and its
  // port for one user, which keeps it alive; throws when it cannot be set up.
  std::function<history::V3DrawTimingConnection(
      std::filesystem::path root, history::V3HistoryRuntimeConnection history, kit::Uuid userID)>
      makeTiming;

  // The program's runtimes: actors on the service, stores on its blocking pool.
  static DistributorClockRuntimes real(kit::Service& service, kit::Clock& clock);
};

// Runs on its executor, the main thread unless told otherwise; each operation hops there. Released
// while an operation waits, the operation ends as cancelled without touching the clock.
class DistributorDrawClock {
 public:
  static constexpr std::string_view kSelectionFileName = "history-selection.json";
  static constexpr std::string_view kHistoryFolder = "History";
  static constexpr std::string_view kClockFolder = "Clock";

  DistributorDrawClock(DistributorClockRuntimes runtimes, const kit::Clock& clock,
                       asio::any_io_executor executor = {});
  ~DistributorDrawClock();
  DistributorDrawClock(const DistributorDrawClock&) = delete;
  DistributorDrawClock& operator=(const DistributorDrawClock&) = delete;

  // Stops what runs, then starts collection and timing under `root` for the configuration's identity,
  // with its proxies, proxy use and seal lead. Throws the first failing step's error; what was made
  // before it stays held until the next start or stop.
  asio::awaitable<void> start(std::filesystem::path root, DistributorConfiguration settings);
  // Stops collection and lets both runtimes go. Never fails.
  asio::awaitable<void> stop();
  // The current state; the default state while no timing runs. Throws the timing's failure.
  asio::awaitable<DistributorClockState> snapshot();

  // "第 <period> 期 · <ball1> + <ball2> + <ball3> = <sum>".
  static std::string latestText(const history::V3HistoryRecord& record);

 private:
  asio::awaitable<void> doStart(std::filesystem::path root, DistributorConfiguration settings);
  asio::awaitable<void> doStop();
  asio::awaitable<DistributorClockState> doSnapshot();

  DistributorClockRuntimes runtimes_;
  const kit::Clock& clock_;
  asio::any_io_executor executor_;
  std::shared_ptr<DistributorClockHistory> history_;
  std::optional<history::V3DrawTimingConnection> timing_;
  kit::Lifeline lifeline_;  // last: ends first
};

}  // namespace orv::distributor
