#include "history/V3ServerDrawFeed.h"

#include <cstdio>
#include <utility>

#include <boost/system/system_error.hpp>

#include "history/Orvane2HistoryBackup.h"
#include "history/Orvane2HistoryRuntime.h"
#include "kit/TaskSet.h"
#include "kit/TlsWebSocket.h"

namespace orv::history {

namespace {

void writeStandardOutput(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::shared_ptr<V3ServerDrawFeed> V3ServerDrawFeed::create(asio::any_io_executor executor,
                                                           asio::any_io_executor pool, std::filesystem::path root,
                                                           V3ServerFeedConfiguration config, Publisher publisher,
                                                           Authorized authorized, kit::Clock& clock, Options options,
                                                           kit::FileSystem& fs) {
  const Orvane2HistoryRuntimeConfig paths(root);
  auto base = Orvane2HistoryStore::open(pool, paths.basePath);
  auto temp = Orvane2HistoryStore::open(pool, paths.tempPath);
  auto feed = std::shared_ptr<V3ServerDrawFeed>(new V3ServerDrawFeed(
      std::move(executor), std::move(pool), std::move(root), std::move(config), std::move(base), std::move(temp),
      std::move(publisher), std::move(authorized), clock, std::move(options), fs));
  auto handle = kit::releaseHandle(feed, [](V3ServerDrawFeed& released) { released.release(); });
  feed->handle_ = handle;
  return handle;
}

V3ServerDrawFeed::V3ServerDrawFeed(asio::any_io_executor executor, asio::any_io_executor pool,
                                   std::filesystem::path root, V3ServerFeedConfiguration config,
                                   std::shared_ptr<Orvane2HistoryStore> base, std::shared_ptr<Orvane2HistoryStore> temp,
                                   Publisher publisher, Authorized authorized, kit::Clock& clock, Options options,
                                   kit::FileSystem& fs)
    : Actor(std::move(executor)),
      pool_(std::move(pool)),
      root_(std::move(root)),
      config_(std::move(config)),
      base_(base),
      temp_(temp),
      authorized_(std::move(authorized)),
      clock_(clock),
      options_(std::move(options)),
      fs_(fs),
      log_(root_, clock_, fs_, options_.notice),
      history_(root_, std::move(base), std::move(temp), std::move(publisher), clock_, log_, fs_) {
  if (!options_.uniform) options_.uniform = FeedProgressGuard::defaultUniform();
  if (!options_.validationOutput) options_.validationOutput = writeStandardOutput;
  const FeedCheckpoint checkpoint = V3ServerFeedHistory::loadCheckpoint(root_, fs_);
  history_.cursor = std::max<std::int64_t>(0, checkpoint.seq);
  history_.feedEpoch = checkpoint.epoch;
}

V3ServerDrawFeed::~V3ServerDrawFeed() {
  if (socket_) socket_->abort();
}

void V3ServerDrawFeed::release() {
  asio::post(strand(), [self = shared_from_this()] {
    ++self->generation_;
    self->task_.cancel();
    self->maintenanceTask_.cancel();
    if (self->socket_) self->socket_->abort();
  });
}

kit::Task V3ServerDrawFeed::startHeld(asio::awaitable<void> body, std::string name) {
  return kit::Task::start(strand(), kit::holding(shared_from_this(), std::move(body)), std::move(name));
}

V3HistoryRuntimeEngineDriver V3ServerDrawFeed::driver() {
  auto self = handle_.lock();  // a driver keeps the feed's work going: it holds a handle
  if (!self) self = shared_from_this();
  V3HistoryRuntimeEngineDriver driver;
  driver.newDraws = [self] { return self->stream(); };
  driver.start = [self] { return self->start(); };
  driver.stop = [self] { return self->stop(); };
  driver.acknowledgeError = [self] { return self->acknowledge(); };
  driver.currentSnapshot = [self] { return self->snapshot(); };
  return driver;
}

std::shared_ptr<kit::Channel<V3HistoryRecord>> V3ServerDrawFeed::stream() {
  auto channel = std::make_shared<kit::Channel<V3HistoryRecord>>();
  if (isOnStrand()) {
    history_.addSink(channel);
  } else {
    // The sink list lives on the strand; the channel keeps every draw published once it is there.
    asio::post(strand(), [self = shared_from_this(), weak = std::weak_ptr(channel)] {
      if (auto live = weak.lock()) self->history_.addSink(live);
    });
  }
  return channel;
}

asio::awaitable<void> V3ServerDrawFeed::start() { return onStrand(doStart()); }
asio::awaitable<void> V3ServerDrawFeed::stop() { return onStrand(doStop()); }
asio::awaitable<void> V3ServerDrawFeed::acknowledge() { return onStrand(doAcknowledge()); }
asio::awaitable<V3HistoryRuntimeEngineDriver::Snapshot> V3ServerDrawFeed::snapshot() {
  return onStrand(doSnapshot());
}
asio::awaitable<std::uint64_t> V3ServerDrawFeed::generation() { return onStrand(doGeneration()); }

asio::awaitable<std::uint64_t> V3ServerDrawFeed::doGeneration() { co_return generation_; }

asio::awaitable<void> V3ServerDrawFeed::doStart() {
  if (task_.valid()) co_return;  // only stop() clears it, even after the loop ended on its own
  ++generation_;
  task_ = startHeld(run(generation_), "server-feed.run");
}

asio::awaitable<void> V3ServerDrawFeed::doStop() {
  ++generation_;
  kit::Task loop = std::move(task_);
  kit::Task maintenance = std::move(maintenanceTask_);
  maintenanceRunning_ = false;
  loop.cancel();
  maintenance.cancel();
  if (socket_) {
    closeSocket(socket_);
    socket_.reset();
  }
  state_.status = V3HistoryRuntimeEngineDriver::NotStarted{};
  co_await loop.join();
  co_await maintenance.join();
}

asio::awaitable<void> V3ServerDrawFeed::doAcknowledge() {
  dataFailure_.reset();
  conflictBlocked_ = false;
  co_return;
}

asio::awaitable<V3HistoryRuntimeEngineDriver::Snapshot> V3ServerDrawFeed::doSnapshot() {
  V3HistoryRuntimeEngineDriver::Snapshot copy = state_;
  copy.temporaryCount = history_.temporaryCount;
  copy.lastSource = history_.lastSource;
  copy.lastSuccessAt = history_.lastSuccessAt;
  copy.nextDrawAt = history_.nextDrawAt;
  co_return copy;
}

asio::awaitable<bool> V3ServerDrawFeed::current(std::uint64_t gen) {
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) co_return false;
  if (gen != generation_) co_return false;
  co_return co_await authorized_();
}

V3ServerFeedHistory::Current V3ServerDrawFeed::currentFor(std::uint64_t gen) {
  return [this, gen]() -> asio::awaitable<bool> { return current(gen); };
}

asio::awaitable<void> V3ServerDrawFeed::accept(FeedDraw draw, bool publish, std::uint64_t gen,
                                               std::optional<double> receivedAt,
                                               std::optional<kit::json::Value> sentAt) {
  const std::int64_t before = history_.highestPublished;
  co_await history_.accept(std::move(draw), publish, currentFor(gen), receivedAt, std::move(sentAt));
  if (history_.highestPublished != before &&
      std::holds_alternative<V3HistoryRuntimeEngineDriver::WaitingForDraw>(state_.status)) {
    state_.status = V3HistoryRuntimeEngineDriver::Running{};
  }
}

void V3ServerDrawFeed::scheduleMaintenance(std::uint64_t gen) {
  if (maintenanceRunning_) return;  // one pass at a time
  maintenanceRunning_ = true;
  maintenanceTask_ = startHeld(maintenanceBody(gen), "server-feed.maintenance");
}

asio::awaitable<void> V3ServerDrawFeed::maintenanceBody(std::uint64_t gen) {
  std::exception_ptr failure;
  try {
    co_await maintainHistory(gen);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !kit::isOperationAborted(failure)) {
    bool stillCurrent = false;
    try {
      stillCurrent = co_await current(gen);
    } catch (...) {
    }
    if (stillCurrent) {
      dataFailure_ = std::string(kMaintenanceMessage);
      state_.status = V3HistoryRuntimeEngineDriver::Error{V3HistoryRuntimeErrorSeverity::data,
                                                          "server_history_maintenance",
                                                          std::string(kMaintenanceMessage)};
    }
  }
  if (generation_ == gen) maintenanceRunning_ = false;
}

asio::awaitable<void> V3ServerDrawFeed::maintainHistory(std::uint64_t gen) {
  if (!co_await current(gen)) co_return;
  const kit::Instant now = clock_.now();
  if (lastMerge_ && now.secondsSince(*lastMerge_) <= 3600) co_return;
  const auto summary = co_await history_.twoLayer().mergeAgedIntoBase(now);
  if (!summary.conflictPeriods.empty()) throw Orvane2HistoryWriteConflict(summary.conflictPeriods, "server-merge");
  if (!co_await current(gen)) throw boost::system::system_error(asio::error::operation_aborted);
  const Orvane2HistoryRuntimeConfig paths(root_);
  double backupAge = std::numeric_limits<double>::infinity();
  kit::FileStatus status;
  if (fs_.stat(paths.backupPath, status, true) == 0) {
    const double modified =
        static_cast<double>(status.modified.seconds) + static_cast<double>(status.modified.nanoseconds) / 1e9;
    backupAge = clock_.now().secondsSince1970 - modified;
  }
  if (backupAge > 604800) {
    // Two integrity checks and a copy of the whole base: on the blocking pool, never on the feed's
    // strand, so receives, acknowledgements and stop() do not wait behind it.
    co_await Orvane2HistoryBackup::backupOnPool(pool_, paths.basePath, paths.backupPath);
  }
  lastMerge_ = now;
}

}  // namespace orv::history
