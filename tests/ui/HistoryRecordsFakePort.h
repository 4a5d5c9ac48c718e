#pragma once

// A scripted history port over a list of stored draws for the draw records tests, and draws of one
// business day.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/LatestValueStream.h"
#include "support/FakePortScript.h"

namespace orv::ui {

using history::V3HistoryRecord;
using history::V3HistoryRuntimeSnapshot;

// Draws of one business day: period numbers from `first` upwards, 210 s apart from 19:00 Beijing.
inline std::vector<V3HistoryRecord> modelDay(const std::string& day, std::int64_t first, int count) {
  const auto start = *kit::Instant::parseIso8601(day + "T19:00:00+08:00");
  std::vector<V3HistoryRecord> out;
  for (int i = 0; i < count; ++i) {
    V3HistoryRecord r;
    r.period = first + i;
    r.openAt = start.plus(-86400 + 210.0 * i);
    r.bizDay = day;
    r.ball1 = i % 10;
    r.ball2 = (i / 10) % 10;
    r.ball3 = 3;
    r.sum = r.ball1 + r.ball2 + r.ball3;
    r.size = r.sum >= 14 ? "大" : "小";
    r.parity = r.sum % 2 ? "单" : "双";
    r.extreme = "普通";
    r.combo = r.size + r.parity;
    r.source = "live";
    out.push_back(r);
  }
  return out;
}


// A history port over a list of stored draws. Each call enters the script under its operation name,
// and `records` also under "records:<first day>", so that reloads of two days can be held apart and
// released in either order.
struct ModelFakePort {
  std::shared_ptr<test::FakePortScript> script = std::make_shared<test::FakePortScript>();
  std::shared_ptr<std::vector<V3HistoryRecord>> stored = std::make_shared<std::vector<V3HistoryRecord>>();
  std::shared_ptr<kit::LatestValueStream<V3HistoryRuntimeSnapshot>> values =
      std::make_shared<kit::LatestValueStream<V3HistoryRuntimeSnapshot>>();
  kit::Uuid user = kit::Uuid::random();
  bool withPeriodRange = true;
  // What verify answers.
  std::shared_ptr<std::int64_t> inconsistent = std::make_shared<std::int64_t>(0);

  static std::vector<V3HistoryRecord> newestFirst(std::vector<V3HistoryRecord> list) {
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.period > b.period; });
    return list;
  }

  V3HistoryRuntimeSnapshot snapshot() const {
    V3HistoryRuntimeSnapshot s;
    s.activeUserID = user;
    s.baseCount = static_cast<std::int64_t>(stored->size());
    return s;
  }
  void publish(V3HistoryRuntimeSnapshot s) { values->publish(std::move(s)); }

  history::V3HistoryRuntimeConnection connection() {
    history::V3HistoryRuntimeConnection port;
    auto script = this->script;
    auto stored = this->stored;
    auto values = this->values;
    publish(snapshot());
    port.currentSnapshot = [values]() -> asio::awaitable<V3HistoryRuntimeSnapshot> {
      auto sub = values->subscribe();
      co_return *sub.tryNext();
    };
    port.snapshots = [values] { return history::V3HistorySnapshotStream::over(values); };
    port.latest = [script, stored](int count) -> asio::awaitable<std::vector<V3HistoryRecord>> {
      co_await script->enter({"latest", {}, {std::to_string(count)}, {}});
      auto all = newestFirst(*stored);
      if (static_cast<int>(all.size()) > count) all.resize(static_cast<std::size_t>(count));
      co_return all;
    };
    port.records = [script, stored](std::vector<std::string> days) -> asio::awaitable<std::vector<V3HistoryRecord>> {
      co_await script->enter({"records", {}, days, {}});
      co_await script->enter({"records:" + (days.empty() ? std::string() : days.front()), {}, {}, {}});
      std::vector<V3HistoryRecord> out;
      for (const auto& r : *stored)
        if (std::find(days.begin(), days.end(), r.bizDay) != days.end()) out.push_back(r);
      co_return newestFirst(out);
    };
    if (withPeriodRange) {
      port.periodRange = [script, stored](std::int64_t from, std::int64_t to) -> asio::awaitable<std::vector<V3HistoryRecord>> {
        co_await script->enter({"periodRange", {}, {std::to_string(from), std::to_string(to)}, {}});
        std::vector<V3HistoryRecord> out;
        for (const auto& r : *stored)
          if (r.period >= from && r.period <= to) out.push_back(r);
        co_return newestFirst(out);
      };
    } else {
      port.periodRange = nullptr;
    }
    port.verify = [script, answer = inconsistent](std::vector<V3HistoryRecord> records) -> asio::awaitable<std::int64_t> {
      co_await script->enter({"verify", {}, {std::to_string(records.size())}, {}});
      co_return *answer;
    };
    port.allRecordsForExport = [script, stored]() -> asio::awaitable<std::vector<V3HistoryRecord>> {
      co_await script->enter({"allRecordsForExport", {}, {}, {}});
      co_return newestFirst(*stored);
    };
    return port;
  }
};

}  // namespace orv::ui
