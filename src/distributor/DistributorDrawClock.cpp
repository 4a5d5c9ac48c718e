#include "distributor/DistributorDrawClock.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "history/V3DrawTimingRuntime.h"
#include "history/V3HistoryRecord.h"
#include "history/V3HistoryRuntime.h"
#include "kit/MainThread.h"
#include "kit/Service.h"

namespace orv::distributor {

namespace {

using history::V3HistoryCollectionNetworkMode;

// The program's history runtime behind the clock's interface.
class ProgramClockHistory final : public DistributorClockHistory {
 public:
  explicit ProgramClockHistory(std::shared_ptr<history::V3HistoryRuntime> runtime)
      : runtime_(std::move(runtime)) {}

  asio::awaitable<void> activateUser(kit::Uuid userID) override { return runtime_->activateUser(userID); }
  asio::awaitable<void> selectProxyNodes(std::vector<kit::Uuid> nodeIDs) override {
    return runtime_->selectProxyNodes(std::move(nodeIDs));
  }
  asio::awaitable<void> selectNetworkMode(V3HistoryCollectionNetworkMode mode) override {
    return runtime_->selectNetworkMode(mode);
  }
  asio::awaitable<void> start() override { return runtime_->start(); }
  asio::awaitable<void> deactivateUser() override { return runtime_->deactivateUser(); }
  asio::awaitable<history::V3HistoryRuntimeSnapshot> currentSnapshot() override {
    return runtime_->currentSnapshot();
  }
  history::V3HistoryRuntimeConnection connection() override { return runtime_->connection(); }

 private:
  std::shared_ptr<history::V3HistoryRuntime> runtime_;
};

// The dependencies of the clock's history runtime: the configured proxies as they are at start.
history::V3HistoryRuntimeDependencies clockHistoryDependencies(const std::vector<DistributorProxy>& proxies) {
  history::V3HistoryRuntimeDependencies dependencies;
  std::vector<history::V3HistoryProxyEndpoint> endpoints;
  endpoints.reserve(proxies.size());
  for (const DistributorProxy& proxy : proxies) endpoints.push_back(proxy.endpoint());
  dependencies.proxyNodes =
      [endpoints](kit::Uuid) -> asio::awaitable<std::vector<history::V3HistoryProxyEndpoint>> {
    co_return endpoints;
  };
  dependencies.proxyCredential =
      [proxies](kit::Uuid,
                history::V3HistoryProxyEndpoint node) -> asio::awaitable<history::V3HistoryProxyCredential> {
    const auto found = std::find_if(proxies.begin(), proxies.end(),
                                    [&](const DistributorProxy& proxy) { return proxy.id == node.id; });
    if (found == proxies.end()) {
      throw history::V3HistoryRuntimeException(history::V3HistoryRuntimeFailure::invalidProxy);
    }
    co_return history::V3HistoryProxyCredential{found->username, found->password};
  };
  dependencies.publishOfficialDraw =
      [](history::V3HistoryRecord) -> asio::awaitable<history::V3HistoryOfficialDrawPublishOutcome> {
    co_return history::V3HistoryOfficialDrawPublishOutcome::accepted;
  };
  return dependencies;
}

int clampedSeal(std::int64_t seconds) {
  return static_cast<int>(std::clamp<std::int64_t>(seconds, INT_MIN, INT_MAX));
}

}  // namespace

DistributorClockRuntimes DistributorClockRuntimes::real(kit::Service& service, kit::Clock& clock) {
  DistributorClockRuntimes runtimes;
  const asio::any_io_executor executor = service.executor();
  const asio::any_io_executor pool = service.blockingExecutor();
  runtimes.makeSelections =
      [executor](std::filesystem::path file) -> std::shared_ptr<history::V3HistorySelectionStoring> {
    return std::make_shared<history::V3HistoryFileSelectionStore>(executor, std::move(file));
  };
  runtimes.makeHistory =
      [executor, pool, &clock](
          std::filesystem::path root, std::shared_ptr<history::V3HistorySelectionStoring> selections,
          history::V3HistoryRuntimeDependencies dependencies) -> std::shared_ptr<DistributorClockHistory> {
    return std::make_shared<ProgramClockHistory>(history::V3HistoryRuntime::create(
        executor, pool, clock, std::move(root), std::move(selections), std::move(dependencies)));
  };
  runtimes.makeTiming = [executor, &clock](std::filesystem::path root,
                                           history::V3HistoryRuntimeConnection history, kit::Uuid userID) {
    auto timing =
        std::make_shared<history::V3DrawTimingRuntime>(executor, clock, std::move(root), std::move(history));
    return timing->connection(userID);
  };
  return runtimes;
}

DistributorDrawClock::DistributorDrawClock(DistributorClockRuntimes runtimes, const kit::Clock& clock,
                                           asio::any_io_executor executor)
    : runtimes_(std::move(runtimes)),
      clock_(clock),
      executor_(executor ? std::move(executor) : asio::any_io_executor(kit::mainthread::executor())) {}

DistributorDrawClock::~DistributorDrawClock() = default;

std::string DistributorDrawClock::latestText(const history::V3HistoryRecord& record) {
  return "第 " + std::to_string(record.period) + " 期 \u00B7 " + std::to_string(record.ball1) + " + " +
         std::to_string(record.ball2) + " + " + std::to_string(record.ball3) + " = " +
         std::to_string(record.sum);
}

asio::awaitable<void> DistributorDrawClock::start(std::filesystem::path root,
                                                  DistributorConfiguration settings) {
  co_await asio::co_spawn(executor_, doStart(std::move(root), std::move(settings)), asio::use_awaitable);
}

asio::awaitable<void> DistributorDrawClock::stop() {
  co_await asio::co_spawn(executor_, doStop(), asio::use_awaitable);
}

asio::awaitable<DistributorClockState> DistributorDrawClock::snapshot() {
  co_return co_await asio::co_spawn(executor_, doSnapshot(), asio::use_awaitable);
}

asio::awaitable<void> DistributorDrawClock::doStart(std::filesystem::path root,
                                                    DistributorConfiguration settings) {
  const kit::Lifeline::Token alive = lifeline_.token();
  co_await doStop();
  if (!alive) kit::throwOwnerGone();

  auto selections = runtimes_.makeSelections(root / kSelectionFileName);
  auto history = runtimes_.makeHistory(root / kHistoryFolder, std::move(selections),
                                       clockHistoryDependencies(settings.proxies));
  history_ = history;

  const kit::Uuid identity = settings.identity;
  co_await history->activateUser(identity);
  if (!alive) kit::throwOwnerGone();
  std::vector<kit::Uuid> nodeIDs;
  if (settings.useProxy) {
    for (const DistributorProxy& proxy : settings.proxies) nodeIDs.push_back(proxy.id);
  }
  co_await history->selectProxyNodes(std::move(nodeIDs));
  if (!alive) kit::throwOwnerGone();
  co_await history->selectNetworkMode(settings.useProxy ? V3HistoryCollectionNetworkMode::softwareProxy
                                                        : V3HistoryCollectionNetworkMode::followSystem);
  if (!alive) kit::throwOwnerGone();

  history::V3DrawTimingConnection timing =
      runtimes_.makeTiming(root / kClockFolder, history->connection(), identity);
  timing_ = timing;
  co_await timing.saveSeal(clampedSeal(settings.sealSeconds));
  if (!alive) kit::throwOwnerGone();
  co_await history->start();
}

asio::awaitable<void> DistributorDrawClock::doStop() {
  const kit::Lifeline::Token alive = lifeline_.token();
  if (auto history = history_) {
    try {
      co_await history->deactivateUser();
    } catch (...) {
      // Deactivation does not fail; whatever it throws, the runtimes go below.
    }
    if (!alive) co_return;
  }
  history_.reset();
  timing_.reset();
}

asio::awaitable<DistributorClockState> DistributorDrawClock::doSnapshot() {
  const kit::Lifeline::Token alive = lifeline_.token();
  if (!timing_) co_return DistributorClockState();
  const history::V3DrawTimingConnection timing = *timing_;
  const history::V3DrawTimingSnapshot clockSnapshot = co_await timing.snapshot(clock_.now());
  if (!alive) kit::throwOwnerGone();
  std::optional<history::V3HistoryRuntimeSnapshot> historySnapshot;
  if (auto history = history_) {
    historySnapshot = co_await history->currentSnapshot();
    if (!alive) kit::throwOwnerGone();
  }
  std::string latest = "等待开奖数据";
  if (historySnapshot && historySnapshot->latestRecord) latest = latestText(*historySnapshot->latestRecord);
  std::string detail =
      historySnapshot && historySnapshot->isCollecting ? "采集中" : "采集未连接，请检查网络设置";
  co_return DistributorClockState(clockSnapshot.currentPeriod, clockSnapshot.scheduledOpenAt,
                                  clockSnapshot.marketPhase, std::move(detail), std::move(latest));
}

}  // namespace orv::distributor
