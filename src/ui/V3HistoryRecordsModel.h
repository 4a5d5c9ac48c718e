#pragma once

// The shared main-thread model behind every list of public draw records: one business day at a time
// (Beijing dates, the official day), a filter, the day's records as the history runtime answers them,
// the filtered list cached and published in pages of 500, and the runtime's snapshots followed so that
// a new draw joins the list at once and a change of the stored counts reloads it.
//
//   auto model = V3HistoryRecordsModel::shared(connection);   // one per runtime scope, held by views
//   auto token = model->observe([weakView] { ... re-read model->records() ... });
//   co_await model->loadInitial(standalone);
//   model->select(date); model->setFilter(text); model->loadNextPage();
//   model->removeObserver(token);
//
// Reloads and the snapshot follower are tasks on the main thread that hold the model weakly; a reload's
// answer lands only while no newer reload (nor, for the initial load, any reload) has started since.
// Main thread only; no GTK here except the export and re-check, whose dialogs live with the views.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/V3HistoryRecord.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "history/V3HistoryRuntimeSnapshot.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/Task.h"
#include "kit/Uuid.h"
#include "ui/V3DrawRecordTexts.h"

namespace orv::ui {

// The published page: the first `size()` records of the model's cached filtered list, shared, never
// copied by paging.
class V3HistoryRecordSlice {
 public:
  V3HistoryRecordSlice() = default;
  V3HistoryRecordSlice(std::shared_ptr<const std::vector<history::V3HistoryRecord>> list, std::size_t count)
      : list_(std::move(list)), count_(list_ ? std::min(count, list_->size()) : 0) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const history::V3HistoryRecord& operator[](std::size_t i) const { return (*list_)[i]; }
  const history::V3HistoryRecord* begin() const { return list_ ? list_->data() : nullptr; }
  const history::V3HistoryRecord* end() const { return begin() + count_; }
  std::vector<history::V3HistoryRecord> toVector() const { return {begin(), end()}; }

 private:
  std::shared_ptr<const std::vector<history::V3HistoryRecord>> list_;
  std::size_t count_ = 0;
};

class V3HistoryRecordsModel : public std::enable_shared_from_this<V3HistoryRecordsModel> {
 public:
  static constexpr std::int64_t kPageSize = 500;
  static constexpr int kInitialCount = 1500;

  // The live model of the connection's scope, made on first use (with `clock` for "today"); the
  // registry holds models weakly and drops the gone ones on every call.
  static std::shared_ptr<V3HistoryRecordsModel> shared(const history::V3HistoryRuntimeConnection& connection,
                                                       kit::Clock& clock = kit::SystemClock::instance());
  // A model of its own (views use shared()); starts following the snapshots.
  static std::shared_ptr<V3HistoryRecordsModel> create(const history::V3HistoryRuntimeConnection& connection,
                                                       kit::Clock& clock = kit::SystemClock::instance());
  ~V3HistoryRecordsModel();
  V3HistoryRecordsModel(const V3HistoryRecordsModel&) = delete;
  V3HistoryRecordsModel& operator=(const V3HistoryRecordsModel&) = delete;

  // Registers a change callback (not called now).
  kit::Uuid observe(std::function<void()> callback);
  // An id that names no callback changes nothing.
  void removeObserver(const kit::Uuid& id);
  // Called before the observers on every change.
  std::function<void()> onChange;

  const V3HistoryRecordSlice& records() const { return records_; }
  kit::Instant selectedDate() const { return selectedDate_; }
  const std::optional<history::V3HistoryRuntimeSnapshot>& runtimeSnapshot() const { return runtimeSnapshot_; }
  const history::V3HistoryRuntimeConnection& connection() const { return connection_; }
  const std::string& filterText() const { return filter_; }
  std::int64_t span() const { return span_; }
  bool loaded() const { return loaded_; }
  std::int64_t visibleLimit() const { return visibleLimit_; }
  std::size_t filteredCount() const { return filteredSource_ ? filteredSource_->size() : 0; }
  // "最近记录" on today's business day, else the selected day (with its day count for a span).
  std::string displayRangeText() const;

  static std::string formatDay(kit::Instant date) { return V3ShanghaiCalendar::shared().dayText(date); }
  static kit::Instant currentBusinessDate(kit::Instant now);
  static const V3ShanghaiCalendar& shanghaiCalendar() { return V3ShanghaiCalendar::shared(); }
  kit::Instant today() const { return currentBusinessDate(clock_->now()); }
  kit::Clock& clock() const { return *clock_; }

  // The first load: the newest 1500 records, the selected day's among the three newest days; with
  // `latestDay` it moves to the newest record's day first. A second call without `latestDay` returns
  // at once. Its answer is dropped when a reload started meanwhile.
  asio::awaitable<void> loadInitial(bool latestDay = false);
  void select(kit::Instant date);
  void selectDayOffset(int offset);
  void selectSpan(std::int64_t span);
  void setFilter(const std::string& text);
  void loadNextPage();

  // The records the filter keeps, newest period first.
  std::vector<history::V3HistoryRecord> filtered(std::vector<history::V3HistoryRecord> list) const;

  // Asks the range, then writes the CSV (the dialogs and save panel of the draw records views).
  void exportVisibleRecords();
  // Re-checks the shown page and reports the count in a dialog.
  void verifyVisibleRecords();

  // Test hooks: the reload in flight and the snapshot follower are running.
  bool reloadRunningForValidation() const { return queryTask_.isRunning(); }

 private:
  V3HistoryRecordsModel(history::V3HistoryRuntimeConnection connection, kit::Clock& clock);
  void startFollowing();
  static asio::awaitable<void> follow(std::weak_ptr<V3HistoryRecordsModel> weak,
                                      history::V3HistoryRuntimeConnection connection);
  static asio::awaitable<void> reload(std::weak_ptr<V3HistoryRecordsModel> weak, std::int64_t generation);
  static asio::awaitable<void> initial(std::weak_ptr<V3HistoryRecordsModel> weak, bool latestDay);
  void accept(const history::V3HistoryRuntimeSnapshot& snapshot);
  void scheduleReload(bool resetVisibleLimit = true);
  void applyFilter();
  void publishVisible();
  void notify();
  std::vector<std::string> displayedBizDays() const;

  std::map<kit::Uuid, std::function<void()>> observers_;
  history::V3HistoryRuntimeConnection connection_;
  kit::Clock* clock_;
  V3HistoryRecordSlice records_;
  kit::Instant selectedDate_;
  std::optional<history::V3HistoryRuntimeSnapshot> runtimeSnapshot_;
  std::vector<history::V3HistoryRecord> source_;
  std::int64_t span_ = 0;
  std::string filter_;
  bool loaded_ = false;
  std::int64_t visibleLimit_ = kPageSize;
  kit::Task queryTask_;
  kit::Task snapshotTask_;
  std::int64_t generation_ = 0;
  std::shared_ptr<const std::vector<history::V3HistoryRecord>> filteredSource_;
  bool filterCacheDirty_ = true;
};

}  // namespace orv::ui
