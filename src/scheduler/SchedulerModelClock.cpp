#include <cmath>

#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalSecretVault.h"
#include "history/V3HistorySelectionStore.h"
#include "kit/AtomicFile.h"
#include "kit/DataRoot.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"
#include "scheduler/SchedulerModelSupport.h"

namespace orv::scheduler {

using history::V3HistoryCollectionNetworkMode;

namespace {

constexpr std::size_t kSchedulerFeedFileCap = 1024 * 1024;

// The services the history runtime gets: they hold the store and the vault, never the model.
history::V3HistoryRuntimeDependencies schedulerHistoryDependencies(std::shared_ptr<config::V3LocalConfigurationStore> store,
                                                                  std::shared_ptr<config::V3LocalSecretVault> secrets) {
  history::V3HistoryRuntimeDependencies dependencies;
  dependencies.proxyNodes = [store](kit::Uuid user) -> asio::awaitable<std::vector<history::V3HistoryProxyEndpoint>> {
    auto records = co_await store->proxies(foundation::UserID(user));
    std::vector<history::V3HistoryProxyEndpoint> endpoints;
    for (const auto& record : records) {
      if (record.lifecycle != config::V3ConfiguredAccountLifecycle::active || !record.historyDedicated) continue;
      history::V3HistoryProxyEndpoint endpoint;
      endpoint.id = record.proxyID;
      endpoint.displayName = record.displayName;
      endpoint.kind = record.kind == config::V3ProxyKind::socks5 ? history::V3HistoryProxyKind::socks5
                                                                  : history::V3HistoryProxyKind::httpConnect;
      endpoint.host = record.host;
      endpoint.port = record.port;
      if (record.credentialReference) endpoint.credentialReference = record.credentialReference->rawValue();
      endpoint.isHistoryDedicated = true;
      endpoints.push_back(std::move(endpoint));
    }
    co_return endpoints;
  };
  dependencies.proxyCredential = [store, secrets](kit::Uuid user, history::V3HistoryProxyEndpoint node)
      -> asio::awaitable<history::V3HistoryProxyCredential> {
    auto record = co_await store->proxy(foundation::UserID(user), node.id);
    if (!record || !record->credentialReference) {
      throw history::V3HistoryRuntimeException(history::V3HistoryRuntimeFailure::invalidProxy);
    }
    auto secret = co_await secrets->readProxySecret(*record->credentialReference, foundation::UserID(user), record->proxyID);
    co_return history::V3HistoryProxyCredential{secret.username(), secret.password()};
  };
  dependencies.publishOfficialDraw = [](history::V3HistoryRecord) -> asio::awaitable<history::V3HistoryOfficialDrawPublishOutcome> {
    co_return history::V3HistoryOfficialDrawPublishOutcome::accepted;
  };
  return dependencies;
}

std::string schedulerCollectingText(V3HistoryCollectionNetworkMode mode, bool ok) {
  if (mode == V3HistoryCollectionNetworkMode::serverPush) return ok ? "连接中" : "服务器未连接";
  return ok ? "采集中" : "采集未连接";
}

}  // namespace

// ---- Feed seeding ----

void SchedulerModel::copyServerFeedIfMissing(const std::filesystem::path& into, const std::filesystem::path& selectionFile,
                                             const UserID& user,
                                             const std::optional<std::filesystem::path>& applicationSupport,
                                             const std::optional<std::filesystem::path>& bundledServerFeed,
                                             kit::FileSystem& fs) {
  try {
    const auto target = into / "server-feed.json";
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return;

    std::filesystem::path folderA;
    if (applicationSupport) {
      folderA = *applicationSupport;
    } else {
      try {
        folderA = kit::dataRoot({}, kit::processEnvironment());
      } catch (...) {
        return;
      }
    }
    std::vector<std::filesystem::path> candidates;
    for (const char* name : {"StrategyMachine", "HubDist", "Hub", "Executor"}) {
      candidates.push_back(folderA / "Orvane28Split" / name / "SystemPublic" / "History" / "server-feed.json");
    }
    if (bundledServerFeed) candidates.push_back(*bundledServerFeed);

    bool copied = false;
    for (const auto& candidate : candidates) {
      if (!std::filesystem::exists(candidate, ec)) continue;
      try {
        kit::ensureDirectory(into, fs);
      } catch (...) {
      }
      try {
        // The feed file carries the feed server's token: read with a cap, written 0600 from the start.
        const auto bytes = kit::readFile(candidate, kSchedulerFeedFileCap, fs);
        kit::AtomicFile::write(target, bytes, fs);
        copied = true;
        break;
      } catch (...) {
        continue;
      }
    }
    if (!copied) return;

    try {
      auto lock = history::V3HistoryFileSelectionStore::lockDocument(
          selectionFile, history::V3HistoryFileSelectionStore::defaultLockTimeout, fs);
      auto document = kit::json::Value::object();
      document.set("schema", std::string(history::V3HistoryFileSelectionStore::currentSchema));
      document.set("selections", kit::json::Value::object());
      try {
        if (auto bytes = kit::readFileIfPresent(selectionFile, history::V3HistoryFileSelectionStore::maxDocumentBytes, fs)) {
          auto parsed = kit::json::parse(*bytes);
          if (parsed.isObject()) document = std::move(parsed);
        }
      } catch (...) {
      }
      auto selections = kit::json::Value::object();
      if (const auto* existing = document.find("selections"); existing && existing->isObject()) selections = *existing;
      auto entry = kit::json::Value::object();
      entry.set("mode", "serverPush");
      entry.set("softwareProxyNodeIDs", kit::json::Value::array());
      selections.set(user.rawValue().lowerString(), std::move(entry));
      document.set("selections", std::move(selections));
      kit::AtomicFile::write(selectionFile, kit::json::write(document), fs);
    } catch (...) {
    }
  } catch (...) {
  }
}

// ---- Clock start ----

asio::awaitable<void> SchedulerModel::startClock(UserID user, bool collect) {
  const auto historyRoot = root_ / "History";
  const auto selectionFile = root_ / "history-selection.json";
  copyServerFeedIfMissing(historyRoot, selectionFile, user, options_.applicationSupport, options_.bundledServerFeed,
                          *options_.fileSystem);

  const auto alive = tasks_.token();
  auto runtime = options_.makeHistory(historyRoot, selectionFile, schedulerHistoryDependencies(store_, secrets_));
  history_ = runtime;
  co_await kit::guarded(alive, runtime->activateUser(user.rawValue()));

  const auto first = co_await kit::guarded(alive, runtime->connection.currentSnapshot());
  if (collect) {
    const bool serverPush =
        first.networkSelection && first.networkSelection->mode() == V3HistoryCollectionNetworkMode::serverPush;
    const bool noNodes = !first.networkSelection || first.networkSelection->softwareProxyNodeIDs().empty();
    if (!serverPush && noNodes) {
      try {
        co_await runtime->connection.selectNetworkMode(V3HistoryCollectionNetworkMode::followSystem);
      } catch (...) {
      }
    }
  }
  const auto second = co_await kit::guarded(alive, runtime->connection.currentSnapshot());
  historyMode = second.networkSelection ? second.networkSelection->mode() : V3HistoryCollectionNetworkMode::followSystem;
  const auto third = co_await kit::guarded(alive, runtime->connection.currentSnapshot());
  historyProxyIDs = third.networkSelection ? third.networkSelection->softwareProxyNodeIDs() : std::vector<kit::Uuid>{};

  timing_ = options_.makeTiming(root_ / "Clock", runtime->connection, user.rawValue());

  if (collect) {
    const auto mode = historyMode.get();
    bool started = true;
    try {
      co_await runtime->connection.start();
    } catch (...) {
      started = false;
    }
    detail::stillThere(alive);
    historyState = schedulerCollectingText(mode, started);
    if (!started) {
      notice = mode != V3HistoryCollectionNetworkMode::serverPush
                   ? "开奖采集未连接，请在开奖采集中检查网络方式。账号与主体设置仍可使用。"
                   : "服务器未连接，请在服务器推送中检查地址。账号与主体设置仍可使用。";
    }
  }
  if (timer_.valid()) retire(std::move(timer_));  // replaced without being cancelled
  timer_ = kit::Task::start(options_.executor, clockLoop(tasks_.ref(this), epoch_), "scheduler.clock");
}

asio::awaitable<void> SchedulerModel::clockLoop(kit::OwnerRef<SchedulerModel> self, kit::Uuid epoch) {
  if (!self) co_return;
  auto& clock = self->clock_;
  for (;;) {
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) co_return;
    if (self) co_await self->clockTick(epoch);
    // A failed sleep is ignored; a cancelled one ends the loop at the check above.
    try {
      co_await clock.sleepFor(std::chrono::seconds(1));
    } catch (...) {
    }
  }
}

asio::awaitable<void> SchedulerModel::clockTick(kit::Uuid epoch) {
  if (epoch != epoch_ || !timing_) co_return;
  auto self = tasks_.ref(this);
  auto snapshotOf = timing_->snapshot;
  auto& clock = clock_;
  std::optional<history::V3DrawTimingSnapshot> snapshot;
  try {
    snapshot = co_await snapshotOf(clock.now());
  } catch (...) {
    if (!self) co_return;
    currentPeriod = std::nullopt;
    nextDrawAt = std::nullopt;
    clockText = "开奖钟暂不可用";
    co_return;
  }
  if (!self || epoch != epoch_) co_return;
  currentPeriod = snapshot->currentPeriod;
  nextDrawAt = snapshot->scheduledOpenAt;
  if (snapshot->currentPeriod) {
    const auto now = clock.now();
    const auto openAt = snapshot->scheduledOpenAt.value_or(now);
    const double seconds = std::max(0.0, std::trunc(openAt.secondsSince(now)));
    clockText = "第 " + *snapshot->currentPeriod + " 期 · " + snapshot->marketPhase + " · " +
                std::to_string(static_cast<long long>(seconds)) + " 秒";
  } else {
    clockText = snapshot->calibrationMessage;
  }
  if (!history_) co_return;
  auto read = history_->connection.currentSnapshot;
  const auto state = co_await read();
  if (!self) co_return;
  const bool serverPush =
      state.networkSelection && state.networkSelection->mode() == V3HistoryCollectionNetworkMode::serverPush;
  const bool dataError = state.pendingDataError.has_value();
  if (serverPush) {
    historyState = state.isCollecting ? "接收中" : (dataError ? "接收异常" : "服务器未连接");
  } else {
    historyState = state.isCollecting ? "采集中" : (dataError ? "采集异常" : "采集未连接");
  }
  if (const auto& record = state.latestRecord) {
    latestDraw = "第 " + std::to_string(record->period) + " 期 · " + std::to_string(record->ball1) + " + " +
                 std::to_string(record->ball2) + " + " + std::to_string(record->ball3) + " = " +
                 std::to_string(record->sum);
  }
}

asio::awaitable<void> SchedulerModel::prepareLocalClock(bool collect) {
  if (!userID.get()) co_return;
  if (!history_) {
    co_await startClock(*userID.get(), collect);
    co_return;
  }
  if (collect) {
    auto start = history_->connection.start;
    co_await start();
  }
}

asio::awaitable<void> SchedulerModel::configureHistory(V3HistoryCollectionNetworkMode mode, std::vector<kit::Uuid> proxyIDs) {
  if (!history_) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const auto alive = tasks_.token();
  auto runtime = history_;
  co_await kit::guarded(alive, runtime->proxyCatalogDidChange());
  co_await kit::guarded(alive, runtime->connection.selectProxyNodes(proxyIDs));
  co_await kit::guarded(alive, runtime->connection.selectNetworkMode(mode));
  historyMode = mode;
  historyProxyIDs = proxyIDs;
  try {
    co_await runtime->connection.start();
  } catch (...) {
    detail::stillThere(alive);
    historyState = schedulerCollectingText(historyMode.get(), false);
    throw;
  }
  detail::stillThere(alive);
  historyState = schedulerCollectingText(historyMode.get(), true);
}

asio::awaitable<void> SchedulerModel::calibrate(std::string period) {
  if (!timing_) co_return;
  auto calibratePeriod = timing_->calibratePeriod;
  co_await calibratePeriod(std::move(period));
}

history::V3HistoryRuntimeConnection SchedulerModel::historyConnection() const {
  return history_ ? history_->connection : history::V3HistoryRuntimeConnection::disconnected();
}

history::V3DrawTimingConnection SchedulerModel::timingConnection() const {
  return timing_ ? *timing_ : history::V3DrawTimingConnection::disconnected();
}

}  // namespace orv::scheduler
