#include "history/V3HistoryRuntime.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "history/Orvane2BundledHistorySeedInstaller.h"
#include "history/Orvane2Draw.h"
#include "history/Orvane2HistoryStore.h"
#include "history/Orvane2TwoLayerStore.h"
#include "history/V3ServerFeedConfiguration.h"
#include "kit/Files.h"

namespace orv::history {

namespace {

constexpr std::string_view kManualPrefix = "manual-";

bool isManual(const V3HistoryRecord& record) { return record.source.starts_with(kManualPrefix); }

bool historyFileExists(const std::filesystem::path& path, kit::FileSystem& fs) {
  kit::FileStatus status;
  return fs.stat(path, status, true) == 0;
}

[[noreturn]] void throwFailure(V3HistoryRuntimeFailure failure) { throw V3HistoryRuntimeException(failure); }

std::vector<V3HistoryRecord> newestFirst(std::vector<V3HistoryRecord> records) {
  std::sort(records.begin(), records.end(),
                   [](const V3HistoryRecord& a, const V3HistoryRecord& b) { return a.period > b.period; });
  return records;
}

}  // namespace

// ---- snapshot streams ----

V3HistorySnapshotStream::~V3HistorySnapshotStream() { end(); }

V3HistorySnapshotStream V3HistorySnapshotStream::finished() {
  auto stream = std::make_shared<Stream>();
  stream->close();
  return V3HistorySnapshotStream({}, kit::Uuid::random(), std::move(stream));
}

V3HistorySnapshotStream V3HistorySnapshotStream::over(
    std::shared_ptr<kit::LatestValueStream<V3HistoryRuntimeSnapshot>> values) {
  V3HistorySnapshotStream stream({}, kit::Uuid::random(), std::move(values));
  stream.ownsStream_ = false;
  // Only the subscription: a reader waiting on it must not keep `values` (and with it the end it waits
  // for) alive.
  stream.stream_.reset();
  return stream;
}

void V3HistorySnapshotStream::end() {
  if (!stream_) return;
  if (ownsStream_) stream_->close();
  stream_.reset();
  if (auto runtime = runtime_.lock()) {
    asio::post(runtime->strand(), [weak = runtime_, id = id_] {
      if (auto held = weak.lock()) held->removeSubscriber(id);
    });
  }
}

// ---- construction ----

V3HistoryRuntime::V3HistoryRuntime(asio::any_io_executor executor, asio::any_io_executor storePool, kit::Clock& clock,
                                   std::filesystem::path root,
                                   std::shared_ptr<V3HistorySelectionStoring> selections,
                                   V3HistoryRuntimeDependencies dependencies,
                                   std::shared_ptr<Orvane2HistoryStore> baseStore,
                                   std::shared_ptr<Orvane2HistoryStore> temporaryStore)
    : kit::Actor(std::move(executor)),
      clock_(clock),
      storePool_(std::move(storePool)),
      root_(std::move(root)),
      selections_(std::move(selections)),
      dependencies_(std::move(dependencies)),
      baseStore_(std::move(baseStore)),
      temporaryStore_(std::move(temporaryStore)),
      reader_(std::make_shared<Orvane2TwoLayerStore>(baseStore_, temporaryStore_)),
      officialSchedule_() {}

std::shared_ptr<V3HistoryRuntime> V3HistoryRuntime::create(asio::any_io_executor executor, asio::any_io_executor storePool,
                                                           kit::Clock& clock, std::filesystem::path root,
                                                           std::shared_ptr<V3HistorySelectionStoring> selections,
                                                           V3HistoryRuntimeDependencies dependencies,
                                                           std::optional<std::filesystem::path> bundledSeedURL,
                                                           kit::FileSystem& fileManager) {
  kit::ensureDirectory(root, fileManager);
  const auto historyFile = root / "history.sqlite";
  if (bundledSeedURL && !historyFileExists(historyFile, fileManager)) {
    Orvane2BundledHistorySeedInstaller::installIfNeeded(*bundledSeedURL, historyFile, fileManager);
  }
  auto base = Orvane2HistoryStore::open(storePool, historyFile);
  auto temp = Orvane2HistoryStore::open(storePool, root / "history-temp.sqlite");
  return std::shared_ptr<V3HistoryRuntime>(new V3HistoryRuntime(std::move(executor), storePool, clock, std::move(root),
                                                                std::move(selections), std::move(dependencies),
                                                                std::move(base), std::move(temp)));
}

V3HistoryRuntime::~V3HistoryRuntime() {
  // Tasks hold the runtime weakly; without it the engine's tasks would poll a source nobody reads.
  cancelTasks();
  for (auto& [id, stream] : subscribers_) stream->close();
}

V3HistoryRecord V3HistoryRuntime::map(const Orvane2HistoryRecord& record) {
  V3HistoryRecord mapped;
  mapped.period = record.period;
  mapped.openAt = record.openAt;
  mapped.bizDay = record.bizDay;
  mapped.raw20 = record.raw20;
  mapped.ball1 = record.draw.ball1;
  mapped.ball2 = record.draw.ball2;
  mapped.ball3 = record.draw.ball3;
  mapped.sum = record.draw.sum;
  mapped.size = record.draw.size;
  mapped.parity = record.draw.parity;
  mapped.extreme = record.draw.extreme;
  mapped.combo = record.draw.combo;
  mapped.isLeopard = record.draw.isLeopard;
  mapped.source = record.source;
  return mapped;
}

// ---- stamps and time ----

kit::Instant V3HistoryRuntime::now() const {
  if (dependencies_.validationHooks && dependencies_.validationHooks->now) return dependencies_.validationHooks->now();
  return clock_.now();
}

std::uint64_t V3HistoryRuntime::advanceGeneration() {
  if (generation_ == UINT64_MAX) std::terminate();  // "history generation overflow": 2^64 stops
  return ++generation_;
}

void V3HistoryRuntime::ensureCurrent(kit::Uuid userID, std::uint64_t generation) const {
  if (!activeUserID_ || *activeUserID_ != userID || generation_ != generation) {
    throwFailure(V3HistoryRuntimeFailure::superseded);
  }
}

bool V3HistoryRuntime::canPersist(kit::Uuid userID, std::uint64_t generation) const {
  return activeUserID_ == userID && generation_ == generation && engine_ && engine_->generation == generation;
}

std::optional<kit::Instant> V3HistoryRuntime::officialBreakResumeAt() const {
  const auto at = now();
  if (officialSchedule_.isDaylightFallbackRepeatedHour(at)) return officialSchedule_.daylightFallbackResume(at);
  if (officialSchedule_.isOfficialBreak(at) || officialSchedule_.isAwaitingFirstDraw(at)) {
    return officialSchedule_.nextResume(at);
  }
  return std::nullopt;
}

// ---- snapshots ----

V3HistorySnapshotStream V3HistoryRuntime::snapshotStream() {
  auto stream = std::make_shared<Stream>();
  const auto id = kit::Uuid::random();
  asio::post(strand(), [self = shared_from_this(), id, stream] { self->addSubscriber(id, stream); });
  return V3HistorySnapshotStream(weak_from_this(), id, std::move(stream));
}

void V3HistoryRuntime::addSubscriber(kit::Uuid id, std::shared_ptr<Stream> stream) {
  if (stream->isClosed()) return;  // ended before it was registered: nothing would remove it
  stream->publish(makeSnapshot());
  subscribers_.insert_or_assign(id, std::move(stream));
}

void V3HistoryRuntime::removeSubscriber(kit::Uuid id) { subscribers_.erase(id); }

void V3HistoryRuntime::publish() {
  const auto snapshot = makeSnapshot();
  for (auto& [id, stream] : subscribers_) stream->publish(snapshot);
}

V3HistoryRuntimeSnapshot V3HistoryRuntime::makeSnapshot() const {
  V3HistoryRuntimeSnapshot snapshot;
  snapshot.activeUserID = activeUserID_;
  snapshot.phase = phase_;
  snapshot.isCollecting = engine_.has_value();
  snapshot.networkSelection = networkSelection_;
  snapshot.availableProxyNodes = availableProxyNodes_;
  snapshot.activeProxyNodeIDs = activeProxyNodeIDs_;
  snapshot.latestRecord = latestRecord_;
  snapshot.baseCount = baseCount_;
  snapshot.temporaryCount = temporaryCount_;
  snapshot.nextDrawAt = nextDrawAt_;
  const bool manualLatest = latestRecord_ && isManual(*latestRecord_);
  snapshot.lastSource = latestRecord_ && latestRecord_->source == "manual-pending" ? std::optional<std::string>("手动开奖")
                                                                                   : lastSource_;
  snapshot.lastSuccessAt = manualLatest ? manualLatestSuccessAt_ : lastSuccessAt_;
  snapshot.pendingDataError = pendingDataError_ ? pendingDataError_ : engineErrorMessage_;
  snapshot.lastErrorAt = lastErrorAt_;
  for (const auto& record : manualRecords_) {
    if (record.source == "manual-corrected") snapshot.correctedManualDraws.push_back(record);
  }
  if (engine_) snapshot.officialResumeAt = officialBreakResumeAt();
  return snapshot;
}

asio::awaitable<V3HistoryRuntimeSnapshot> V3HistoryRuntime::currentSnapshot() { return onStrand(doCurrentSnapshot()); }

asio::awaitable<V3HistoryRuntimeSnapshot> V3HistoryRuntime::doCurrentSnapshot() { co_return makeSnapshot(); }

// ---- engine state and errors ----

void V3HistoryRuntime::applyEngineSnapshot(const V3HistoryRuntimeEngineDriver::Snapshot& snapshot, kit::Uuid userID,
                                           std::uint64_t generation) {
  if (activeUserID_ != userID || generation_ != generation || !engine_ || engine_->generation != generation) return;
  baseCount_ = snapshot.baseCount;
  temporaryCount_ = snapshot.temporaryCount;
  nextDrawAt_ = snapshot.nextDrawAt;
  if (lastHedgeSummary_) {
    lastSource_ = snapshot.lastSource ? *snapshot.lastSource + " \u00b7 " + *lastHedgeSummary_ : *lastHedgeSummary_;
  } else {
    lastSource_ = snapshot.lastSource;
  }
  lastSuccessAt_ = snapshot.lastSuccessAt;
  const auto previousMessage = std::move(engineErrorMessage_);
  engineErrorMessage_.reset();

  using Driver = V3HistoryRuntimeEngineDriver;
  if (const auto* pause = std::get_if<Driver::OfficialBreak>(&snapshot.status)) {
    const auto resumeAt = pause->resumeAt ? pause->resumeAt : officialSchedule_.nextResume(now());
    phase_ = resumeAt ? V3HistoryRuntimePhase(V3HistoryRuntimePhase::OfficialBreak{*resumeAt})
                      : V3HistoryRuntimePhase(V3HistoryRuntimePhase::NotStarted{});
  } else if (const auto* error = std::get_if<Driver::Error>(&snapshot.status)) {
    phase_ = V3HistoryRuntimePhase::error(error->severity, error->code, error->message);
    engineErrorMessage_ = error->message;
    if (previousMessage != error->message) lastErrorAt_ = now();
  } else if (std::holds_alternative<Driver::NotStarted>(snapshot.status)) {
    phase_ = V3HistoryRuntimePhase::NotStarted{};
  } else if (std::holds_alternative<Driver::Running>(snapshot.status)) {
    phase_ = V3HistoryRuntimePhase::Running{};
  } else {
    phase_ = V3HistoryRuntimePhase::WaitingForDraw{};
  }
  if (pendingDataError_) {
    phase_ = V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::data,
                                          pendingDataErrorCode_.value_or("history_data_error"), *pendingDataError_);
  }
  publish();
}

void V3HistoryRuntime::observeHedge(std::string summary, kit::Uuid userID, std::uint64_t generation) {
  if (activeUserID_ == userID && generation_ == generation) lastHedgeSummary_ = std::move(summary);
}

void V3HistoryRuntime::setDataError(std::string code, std::string message) {
  if (pendingDataError_ != message) lastErrorAt_ = now();
  phase_ = V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::data, code, message);
  pendingDataErrorCode_ = std::move(code);
  pendingDataError_ = std::move(message);
  publish();
}

// ---- route choice ----

asio::awaitable<V3HistoryNetworkSelection> V3HistoryRuntime::normalizedSelection(
    V3HistoryNetworkSelection selection, std::vector<V3HistoryProxyEndpoint> availableNodes, kit::Uuid userID,
    std::uint64_t generation) {
  ensureCurrent(userID, generation);
  std::unordered_set<kit::Uuid> available;
  for (const auto& node : availableNodes) available.insert(node.id);
  std::vector<kit::Uuid> kept;
  for (const auto& id : orderedUnique(selection.softwareProxyNodeIDs())) {
    if (available.contains(id)) kept.push_back(id);
  }
  V3HistoryNetworkSelection cleaned(selection.mode(), std::move(kept));
  if (cleaned == selection) co_return selection;
  co_await selections_->save(cleaned, userID);
  ensureCurrent(userID, generation);
  co_return cleaned;
}

// ---- manual draws ----

asio::awaitable<V3ManualDrawTicket> V3HistoryRuntime::beginManualDraw() { return onStrand(doBeginManualDraw()); }

asio::awaitable<V3ManualDrawTicket> V3HistoryRuntime::doBeginManualDraw() {
  if (!activeUserID_) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  const auto userID = *activeUserID_;
  if (!dependencies_.manualDraw) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  const auto target = co_await dependencies_.manualDraw->clockTarget(userID);
  if (!target) throw V3ManualDrawException(V3ManualDrawFailure::noPendingDraw);
  if (activeUserID_ != userID) throw V3ManualDrawException(V3ManualDrawFailure::expiredSession);
  V3ManualDrawTicket ticket{kit::Uuid::random(), userID, target->period, target->openAt};
  manualTickets_.clear();
  manualTickets_.emplace(ticket.id, ticket);
  co_return ticket;
}

asio::awaitable<void> V3HistoryRuntime::submitManualDraw(V3ManualDrawTicket ticket, std::vector<std::int64_t> balls) {
  return onStrand(doSubmitManualDraw(std::move(ticket), std::move(balls)));
}

asio::awaitable<void> V3HistoryRuntime::doSubmitManualDraw(V3ManualDrawTicket ticket, std::vector<std::int64_t> balls) {
  if (activeUserID_ != ticket.userID) throw V3ManualDrawException(V3ManualDrawFailure::expiredSession);
  const auto held = manualTickets_.find(ticket.id);
  if (held == manualTickets_.end() || held->second != ticket) {
    throw V3ManualDrawException(V3ManualDrawFailure::expiredSession);
  }
  if (!dependencies_.manualDraw) throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  const bool validBalls =
      balls.size() == 3 && std::all_of(balls.begin(), balls.end(), [](std::int64_t b) { return b >= 0 && b <= 9; });
  if (!validBalls) throw V3ManualDrawException(V3ManualDrawFailure::invalidBalls);
  foundation::Orvane28DrawResult result{std::to_string(ticket.period), ticket.openAt, balls};
  const auto outcome = co_await dependencies_.manualDraw->submit(std::move(result));
  if (outcome != foundation::Orvane28OfficialDrawPublishOutcome::accepted) {
    throw V3ManualDrawException(V3ManualDrawFailure::alreadyDrawn);
  }
  manualTickets_.erase(ticket.id);
  co_await refreshManualRecords();
  publish();
}

asio::awaitable<void> V3HistoryRuntime::refreshManualRecords() {
  if (!dependencies_.manualDraw) co_return;
  const auto entries = co_await dependencies_.manualDraw->entries();
  std::vector<V3HistoryRecord> records;
  for (const auto& entry : entries) {
    // An entry whose period is no 64-bit number or whose balls are no draw has no record.
    if (auto record = manualHistoryRecord(entry)) records.push_back(std::move(*record));
  }
  manualRecords_ = std::move(records);
  const V3HistoryRecord* newest = nullptr;
  for (const auto& record : manualRecords_) {
    if (!newest || record.period > newest->period) newest = &record;
  }
  if (!newest) co_return;
  if (newest->period < (latestRecord_ ? latestRecord_->period : 0)) co_return;
  latestRecord_ = *newest;
  const auto periodText = std::to_string(newest->period);
  manualLatestSuccessAt_.reset();
  for (const auto& entry : entries) {
    if (entry.original.period == periodText) {
      manualLatestSuccessAt_ = entry.verifiedAt ? *entry.verifiedAt : entry.submittedAt;
      break;
    }
  }
}

std::vector<V3HistoryRecord> V3HistoryRuntime::mergingManual(const std::vector<V3HistoryRecord>& records) const {
  std::vector<V3HistoryRecord> merged;
  std::unordered_set<std::int64_t> periods;
  for (const auto& record : records) {
    if (periods.insert(record.period).second) merged.push_back(record);
  }
  for (const auto& record : manualRecords_) {
    if (periods.insert(record.period).second) merged.push_back(record);
  }
  return newestFirst(std::move(merged));
}

asio::awaitable<void> V3HistoryRuntime::reconcileManualHistory(kit::Uuid userID, std::uint64_t generation) {
  if (!canPersist(userID, generation)) co_return;
  if (!dependencies_.manualDraw) co_return;
  const auto at = now();
  if (at.secondsSince(lastManualHistoryCheck_) < 2.0) co_return;
  lastManualHistoryCheck_ = at;
  const auto pending = manualRecords_;
  for (const auto& record : pending) {
    if (record.source != "manual-pending") continue;
    const auto state = co_await asio::this_coro::cancellation_state;
    if (!canPersist(userID, generation) || state.cancelled() != asio::cancellation_type::none) co_return;
    std::optional<Orvane2HistoryRecord> stored;
    try {
      const auto lookup = co_await reader_.lookup(record.period);
      if (const auto* found = std::get_if<Orvane2HistoryReader::Found>(&lookup)) stored = found->record;
    } catch (const std::exception&) {
      // no answer this pass
    }
    if (!stored) continue;
    try {
      co_await dependencies_.publishOfficialDraw(map(*stored));
    } catch (const std::exception&) {
      // the outcome does not matter here
    }
  }
  co_await refreshManualRecords();
}

// ---- reads ----

asio::awaitable<V3HistoryRuntime::CountsAndLatest> V3HistoryRuntime::loadCountsAndLatest() {
  using namespace asio::experimental::awaitable_operators;
  auto [newest, base, temp] = co_await (reader_.latest(1) && baseStore_->count() && temporaryStore_->count());
  CountsAndLatest result;
  if (!newest.empty()) result.latest = map(newest.front());
  result.baseCount = base;
  result.temporaryCount = temp;
  co_return result;
}

asio::awaitable<void> V3HistoryRuntime::refreshCountsAndLatest(std::uint64_t generation) {
  std::optional<CountsAndLatest> loaded;
  try {
    loaded = co_await loadCountsAndLatest();
  } catch (const std::exception&) {
  }
  if (generation_ != generation) co_return;
  if (!loaded) {
    setDataError("history_store_summary_failed", "公共历史摘要读取失败");
    publish();
    co_return;
  }
  if (!latestRecord_) latestRecord_ = loaded->latest;
  baseCount_ = loaded->baseCount;
  temporaryCount_ = loaded->temporaryCount;
  publish();
}

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::latest(std::int64_t count) {
  return onStrand(doLatest(count));
}

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::doLatest(std::int64_t count) {
  const auto n = std::clamp<std::int64_t>(count, 0, maxLatestCount);
  if (n == 0) co_return std::vector<V3HistoryRecord>{};
  std::optional<std::vector<Orvane2HistoryRecord>> stored;
  try {
    stored = co_await reader_.latest(n);
  } catch (const std::exception&) {
  }
  if (!stored) {
    setDataError("history_read_failed", "公共历史读取失败");
    co_return std::vector<V3HistoryRecord>{};
  }
  std::vector<V3HistoryRecord> mapped;
  for (const auto& record : *stored) mapped.push_back(map(record));
  auto merged = mergingManual(mapped);
  if (merged.size() > static_cast<std::size_t>(n)) merged.resize(static_cast<std::size_t>(n));
  co_return merged;
}

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::records(std::int64_t from, std::int64_t to) {
  return onStrand(doRange(from, to));
}

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::doRange(std::int64_t from, std::int64_t to) {
  if (from < 0 || to < from) co_return std::vector<V3HistoryRecord>{};
  std::optional<std::vector<Orvane2HistoryRecord>> stored;
  try {
    stored = co_await reader_.range(from, to);
  } catch (const std::exception&) {
  }
  if (!stored) {
    setDataError("history_range_read_failed", "公共历史按期号读取失败");
    co_return std::vector<V3HistoryRecord>{};
  }
  std::vector<V3HistoryRecord> mapped;
  for (const auto& record : *stored) mapped.push_back(map(record));
  std::vector<V3HistoryRecord> kept;
  for (auto& record : mergingManual(mapped)) {
    if (record.period >= from && record.period <= to) kept.push_back(std::move(record));
  }
  co_return kept;
}

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::records(std::vector<std::string> bizDays) {
  return onStrand(doBizDays(std::move(bizDays)));
}

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::doBizDays(std::vector<std::string> bizDays) {
  const auto days = orderedUnique(bizDays);
  std::map<std::int64_t, V3HistoryRecord> byPeriod;
  bool failed = false;
  for (const auto& day : days) {
    try {
      for (const auto& record : co_await reader_.byBizDay(day)) byPeriod.insert_or_assign(record.period, map(record));
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed) break;
  }
  if (failed) {
    setDataError("history_day_read_failed", "公共历史按日期读取失败");
    co_return std::vector<V3HistoryRecord>{};
  }
  std::vector<V3HistoryRecord> indexed;
  for (auto& [period, record] : byPeriod) indexed.push_back(std::move(record));
  const std::unordered_set<std::string> wanted(days.begin(), days.end());
  std::vector<V3HistoryRecord> kept;
  for (auto& record : mergingManual(indexed)) {
    if (wanted.contains(record.bizDay)) kept.push_back(std::move(record));
  }
  co_return kept;
}

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::allRecordsForExport() { return onStrand(doExport()); }

asio::awaitable<std::vector<V3HistoryRecord>> V3HistoryRuntime::doExport() {
  std::optional<std::vector<Orvane2HistoryRecord>> stored;
  try {
    stored = co_await reader_.allAvailable();
  } catch (const std::exception&) {
  }
  if (!stored) {
    setDataError("history_export_read_failed", "公共历史导出读取失败");
    co_return std::vector<V3HistoryRecord>{};
  }
  std::vector<V3HistoryRecord> mapped;
  for (const auto& record : *stored) mapped.push_back(map(record));
  co_return mergingManual(mapped);
}

asio::awaitable<std::int64_t> V3HistoryRuntime::invalidRecordCount(std::vector<V3HistoryRecord> records) {
  return onStrand(doInvalidRecordCount(std::move(records)));
}

asio::awaitable<std::int64_t> V3HistoryRuntime::doInvalidRecordCount(std::vector<V3HistoryRecord> records) {
  co_return countInvalid(records);
}

std::int64_t V3HistoryRuntime::countInvalid(const std::vector<V3HistoryRecord>& records) const {
  std::int64_t invalid = 0;
  for (const auto& record : records) {
    if (isManual(record) && std::find(manualRecords_.begin(), manualRecords_.end(), record) != manualRecords_.end()) {
      continue;
    }
    try {
      const auto draw = Orvane2Converter::compute(record.raw20);
      const bool same = record.ball1 == draw.ball1 && record.ball2 == draw.ball2 && record.ball3 == draw.ball3 &&
                        record.sum == draw.sum && record.size == draw.size && record.parity == draw.parity &&
                        record.extreme == draw.extreme && record.combo == draw.combo &&
                        record.isLeopard == draw.isLeopard;
      if (!same) ++invalid;
    } catch (const std::exception&) {
      ++invalid;
    }
  }
  return invalid;
}

// ---- halting ----

void V3HistoryRuntime::cancelTasks() {
  for (TaskHandle* task : {&deferredStartTask_, &unexpectedEndRecoveryTask_, &drawTask_, &statusTask_}) {
    cancelAndClear(*task);
  }
}

void V3HistoryRuntime::cancelAndClear(TaskHandle& handle) {
  if (handle) handle->cancel();
  handle.reset();
}

V3HistoryRuntime::TaskHandle V3HistoryRuntime::launch(std::string name,
                                                      std::function<asio::awaitable<void>(TaskHandle)> body) {
  auto handle = std::make_shared<kit::Task>();
  *handle = kit::Task::start(strand().get_inner_executor(), body(handle), std::move(name));
  return handle;
}

asio::awaitable<std::uint64_t> V3HistoryRuntime::stopAs(V3HistoryRuntimePhase phase) {
  const auto generation = advanceGeneration();
  cancelTasks();
  auto taken = std::move(engine_);
  engine_.reset();
  activeProxyNodeIDs_.clear();
  phase_ = std::move(phase);
  publish();
  if (taken && taken->value.stop) co_await taken->value.stop();
  co_await refreshCountsAndLatest(generation);
  co_return generation;
}

asio::awaitable<void> V3HistoryRuntime::doStopAs(V3HistoryRuntimePhase phase) { co_await stopAs(std::move(phase)); }

asio::awaitable<void> V3HistoryRuntime::pause() { return onStrand(doStopAs(V3HistoryRuntimePhase::Paused{})); }

asio::awaitable<void> V3HistoryRuntime::stop() { return onStrand(doStopAs(V3HistoryRuntimePhase::Stopped{})); }

asio::awaitable<void> V3HistoryRuntime::acknowledgeError() { return onStrand(doAcknowledgeError()); }

asio::awaitable<void> V3HistoryRuntime::doAcknowledgeError() {
  const auto userID = activeUserID_;
  const auto generation = generation_;
  pendingDataError_.reset();
  pendingDataErrorCode_.reset();
  engineErrorMessage_.reset();
  lastErrorAt_.reset();
  if (engine_ && engine_->value.acknowledgeError) {
    const auto acknowledge = engine_->value.acknowledgeError;
    co_await acknowledge();
  }
  if (activeUserID_ != userID || generation_ != generation) co_return;
  if (phase_.is<V3HistoryRuntimePhase::Error>()) {
    phase_ = engine_ ? V3HistoryRuntimePhase(V3HistoryRuntimePhase::Running{})
                     : V3HistoryRuntimePhase(V3HistoryRuntimePhase::Stopped{});
  }
  publish();
}

// ---- users ----

asio::awaitable<void> V3HistoryRuntime::activateUser(kit::Uuid userID) { return onStrand(doActivateUser(userID)); }

asio::awaitable<void> V3HistoryRuntime::doActivateUser(kit::Uuid userID) {
  const auto generation = co_await stopAs(V3HistoryRuntimePhase::Stopped{});
  if (generation_ != generation) throwFailure(V3HistoryRuntimeFailure::superseded);
  activeUserID_ = userID;
  manualTickets_.clear();
  co_await refreshManualRecords();
  // An activation overtaken while the manual draws were read leaves the newer operation's state alone.
  ensureCurrent(userID, generation);
  networkSelection_.reset();
  availableProxyNodes_.clear();
  activeProxyNodeIDs_.clear();
  phase_ = V3HistoryRuntimePhase::NotStarted{};

  std::exception_ptr failure;
  try {
    using namespace asio::experimental::awaitable_operators;
    const auto feed = V3ServerFeedConfiguration::load(root_);
    const auto fallback = feed ? V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::serverPush)
                               : V3HistoryNetworkSelection::initial();
    auto [stored, nodes] = co_await (selections_->selection(userID) && dependencies_.proxyNodes(userID));
    const auto chosen = stored.value_or(fallback);
    ensureCurrent(userID, generation);
    std::vector<V3HistoryProxyEndpoint> dedicated;
    for (auto& node : nodes) {
      if (node.isHistoryDedicated) dedicated.push_back(std::move(node));
    }
    ensureCurrent(userID, generation);
    auto normalized = co_await normalizedSelection(chosen, dedicated, userID, generation);
    ensureCurrent(userID, generation);
    auto loaded = co_await loadCountsAndLatest();
    ensureCurrent(userID, generation);
    networkSelection_ = std::move(normalized);
    availableProxyNodes_ = std::move(dedicated);
    if (!latestRecord_) latestRecord_ = std::move(loaded.latest);
    baseCount_ = loaded.baseCount;
    temporaryCount_ = loaded.temporaryCount;
    phase_ = V3HistoryRuntimePhase::NotStarted{};
    publish();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (activeUserID_ == userID && generation_ == generation) {
    setDataError("history_user_activation_failed", "历史设置无法恢复");
    std::rethrow_exception(failure);
  }
  throwFailure(V3HistoryRuntimeFailure::superseded);
}

asio::awaitable<void> V3HistoryRuntime::deactivateUser() { return onStrand(doDeactivateUser()); }

asio::awaitable<void> V3HistoryRuntime::doDeactivateUser() {
  const auto generation = co_await stopAs(V3HistoryRuntimePhase::Stopped{});
  if (generation_ != generation) co_return;
  activeUserID_.reset();
  networkSelection_.reset();
  availableProxyNodes_.clear();
  activeProxyNodeIDs_.clear();
  phase_ = V3HistoryRuntimePhase::NotStarted{};
  publish();
}

}  // namespace orv::history
