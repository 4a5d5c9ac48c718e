#include "ui/V3HistoryRecordsModel.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/Orvane28BusinessDay.h"
#include "kit/MainThread.h"

namespace orv::ui {

namespace {

std::map<kit::Uuid, std::weak_ptr<V3HistoryRecordsModel>>& sharedModels() {
  static auto* models = new std::map<kit::Uuid, std::weak_ptr<V3HistoryRecordsModel>>();  // main thread, for the process
  return *models;
}

}  // namespace

// --- Making and sharing ----------------------------------------------------------------------------------

std::shared_ptr<V3HistoryRecordsModel> V3HistoryRecordsModel::shared(const history::V3HistoryRuntimeConnection& connection,
                                                                     kit::Clock& clock) {
  auto& models = sharedModels();
  std::erase_if(models, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = models.find(connection.scopeID); it != models.end()) {
    if (auto model = it->second.lock()) return model;
  }
  auto model = create(connection, clock);
  models[connection.scopeID] = model;
  return model;
}

std::shared_ptr<V3HistoryRecordsModel> V3HistoryRecordsModel::create(const history::V3HistoryRuntimeConnection& connection,
                                                                     kit::Clock& clock) {
  std::shared_ptr<V3HistoryRecordsModel> model(new V3HistoryRecordsModel(connection, clock));
  model->startFollowing();
  return model;
}

V3HistoryRecordsModel::V3HistoryRecordsModel(history::V3HistoryRuntimeConnection connection, kit::Clock& clock)
    : connection_(std::move(connection)), clock_(&clock), selectedDate_(currentBusinessDate(clock.now())) {}

V3HistoryRecordsModel::~V3HistoryRecordsModel() {
  queryTask_.cancel();
  snapshotTask_.cancel();
}

kit::Instant V3HistoryRecordsModel::currentBusinessDate(kit::Instant now) {
  try {
    return ui::currentBusinessDate(now);
  } catch (const foundation::Orvane28BusinessDayError&) {
    return V3ShanghaiCalendar::shared().startOfDay(now);  // start-up stops without the zone data first
  }
}

// --- Observers ------------------------------------------------------------------------------------------

kit::Uuid V3HistoryRecordsModel::observe(std::function<void()> callback) {
  const auto id = kit::Uuid::random();
  observers_[id] = std::move(callback);
  return id;
}

void V3HistoryRecordsModel::removeObserver(const kit::Uuid& id) { observers_.erase(id); }

void V3HistoryRecordsModel::notify() {
  auto self = shared_from_this();  // an observer may drop the last view that holds the model
  if (onChange) {
    auto callback = onChange;
    callback();
  }
  std::vector<kit::Uuid> ids;
  ids.reserve(observers_.size());
  for (const auto& entry : observers_) ids.push_back(entry.first);
  for (const auto& id : ids) {
    auto it = observers_.find(id);  // removed by an earlier observer: skipped
    if (it == observers_.end()) continue;
    auto callback = it->second;
    if (callback) callback();
  }
}

// --- Texts ----------------------------------------------------------------------------------------------

std::string V3HistoryRecordsModel::displayRangeText() const {
  if (span_ <= 0) return selectedDate_ == today() ? "最近记录" : formatDay(selectedDate_);
  return formatDay(selectedDate_) + " 起 " + std::to_string(displayedBizDays().size()) + " 天";
}

std::vector<std::string> V3HistoryRecordsModel::displayedBizDays() const {
  return ui::displayedBizDays(selectedDate_, span_);
}

// --- Initial load ---------------------------------------------------------------------------------------

asio::awaitable<void> V3HistoryRecordsModel::loadInitial(bool latestDay) {
  return initial(weak_from_this(), latestDay);
}

asio::awaitable<void> V3HistoryRecordsModel::initial(std::weak_ptr<V3HistoryRecordsModel> weak, bool latestDay) {
  std::int64_t generation = 0;
  history::V3HistoryRuntimeConnection connection;
  {
    auto self = weak.lock();
    if (!self) co_return;
    if (self->loaded_ && !latestDay) co_return;
    self->loaded_ = true;
    generation = self->generation_;
    connection = self->connection_;
  }
  auto list = co_await connection.latest(kInitialCount);
  auto self = weak.lock();
  // A reload started meanwhile (a picked day, a filter, a snapshot's new counts) answers for the
  // newer choice: this older answer would show its rows under the date set below.
  if (!self || self->generation_ != generation) co_return;
  if (latestDay && !list.empty()) {
    if (auto day = kit::Instant::parseIso8601(list.front().bizDay + "T00:00:00+08:00")) self->selectedDate_ = *day;
  }
  std::set<std::string, std::greater<>> days;
  for (const auto& record : list) days.insert(record.bizDay);
  const std::string selectedDay = formatDay(self->selectedDate_);
  bool amongNewest = false;
  int kept = 0;
  for (const auto& day : days) {
    if (kept++ == 3) break;
    if (day == selectedDay) amongNewest = true;
  }
  std::vector<history::V3HistoryRecord> source;
  if (amongNewest) {
    for (auto& record : list)
      if (record.bizDay == selectedDay) source.push_back(std::move(record));
  }
  self->source_ = std::move(source);
  self->filterCacheDirty_ = true;
  self->applyFilter();
}

// --- Selection and reload -------------------------------------------------------------------------------

void V3HistoryRecordsModel::select(kit::Instant date) {
  selectedDate_ = date;
  span_ = 0;
  scheduleReload(true);
}

void V3HistoryRecordsModel::selectDayOffset(int offset) {
  selectedDate_ = V3ShanghaiCalendar::shared().addingDays(today(), offset);
  span_ = 0;
  scheduleReload(true);
}

void V3HistoryRecordsModel::selectSpan(std::int64_t span) {
  span_ = span;
  scheduleReload(true);
}

void V3HistoryRecordsModel::scheduleReload(bool resetVisibleLimit) {
  const auto generation = ++generation_;
  queryTask_.cancel();
  if (resetVisibleLimit) visibleLimit_ = kPageSize;
  queryTask_ = kit::Task::start(kit::mainthread::executor(), reload(weak_from_this(), generation), "history.records.reload");
}

asio::awaitable<void> V3HistoryRecordsModel::reload(std::weak_ptr<V3HistoryRecordsModel> weak, std::int64_t generation) {
  history::V3HistoryRuntimeConnection connection;
  std::string filter;
  std::vector<std::string> days;
  {
    auto self = weak.lock();
    if (!self) co_return;
    connection = self->connection_;
    filter = self->filter_;
    days = self->displayedBizDays();
  }
  std::vector<history::V3HistoryRecord> answer;
  if (isPeriodSearch(filter)) {
    const std::int64_t period = std::stoll(filter);
    if (connection.periodRange) {
      answer = co_await connection.periodRange(period, period);
    } else {
      auto all = co_await connection.allRecordsForExport();
      for (auto& record : all)
        if (record.period == period) answer.push_back(std::move(record));
    }
  } else {
    answer = co_await connection.records(std::move(days));
  }
  auto self = weak.lock();
  if (!self || self->generation_ != generation) co_return;
  self->source_ = std::move(answer);
  self->filterCacheDirty_ = true;
  self->applyFilter();
}

// --- Filter and publish ---------------------------------------------------------------------------------

void V3HistoryRecordsModel::setFilter(const std::string& text) {
  filter_ = trimmedFilter(text);
  filterCacheDirty_ = true;
  applyFilter();
  scheduleReload(true);
}

std::vector<history::V3HistoryRecord> V3HistoryRecordsModel::filtered(std::vector<history::V3HistoryRecord> list) const {
  if (!filter_.empty())
    std::erase_if(list, [this](const history::V3HistoryRecord& record) { return !passesFilter(record, filter_); });
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.period > b.period; });
  return list;
}

void V3HistoryRecordsModel::applyFilter() {
  if (filterCacheDirty_ || !filteredSource_) {
    filteredSource_ = std::make_shared<const std::vector<history::V3HistoryRecord>>(filtered(source_));
    filterCacheDirty_ = false;
  }
  const auto count = static_cast<std::int64_t>(filteredSource_->size());
  visibleLimit_ = std::min(std::max(visibleLimit_, kPageSize), std::max(kPageSize, count));
  publishVisible();
}

void V3HistoryRecordsModel::publishVisible() {
  records_ = V3HistoryRecordSlice(filteredSource_, static_cast<std::size_t>(std::max<std::int64_t>(visibleLimit_, 0)));
  notify();
}

void V3HistoryRecordsModel::loadNextPage() {
  if (visibleLimit_ < static_cast<std::int64_t>(filteredCount())) {
    visibleLimit_ += kPageSize;
    publishVisible();
  }
}

// --- Snapshots ------------------------------------------------------------------------------------------

void V3HistoryRecordsModel::startFollowing() {
  snapshotTask_ = kit::Task::start(kit::mainthread::executor(), follow(weak_from_this(), connection_), "history.records.snapshots");
}

asio::awaitable<void> V3HistoryRecordsModel::follow(std::weak_ptr<V3HistoryRecordsModel> weak,
                                                    history::V3HistoryRuntimeConnection connection) {
  auto current = co_await connection.currentSnapshot();
  if (auto self = weak.lock()) {
    self->runtimeSnapshot_ = std::move(current);
    self->notify();
  } else {
    co_return;
  }
  auto stream = connection.snapshots();
  for (;;) {
    auto snapshot = co_await stream.next();
    if (!snapshot) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    self->accept(*snapshot);
  }
}

void V3HistoryRecordsModel::accept(const history::V3HistoryRuntimeSnapshot& snapshot) {
  const auto& previous = runtimeSnapshot_;
  const bool countsChanged = previous && (previous->baseCount != snapshot.baseCount ||
                                          previous->temporaryCount != snapshot.temporaryCount);
  const std::optional<kit::Uuid> previousUser = previous ? previous->activeUserID : std::nullopt;
  if (previousUser != snapshot.activeUserID) {
    selectedDate_ = today();
    span_ = 0;
    filter_.clear();
    source_.clear();
    records_ = {};
    filterCacheDirty_ = true;
    scheduleReload(true);
  }
  runtimeSnapshot_ = snapshot;
  if (loaded_ && countsChanged) scheduleReload(false);
  if (const auto& latest = snapshot.latestRecord) {
    const auto days = displayedBizDays();
    if (std::find(days.begin(), days.end(), latest->bizDay) != days.end()) {
      std::erase_if(source_, [&](const history::V3HistoryRecord& record) { return record.period == latest->period; });
      auto at = std::find_if(source_.begin(), source_.end(),
                             [&](const history::V3HistoryRecord& record) { return record.period < latest->period; });
      source_.insert(at, *latest);
      filterCacheDirty_ = true;
      applyFilter();
      return;
    }
  }
  notify();
}

}  // namespace orv::ui
