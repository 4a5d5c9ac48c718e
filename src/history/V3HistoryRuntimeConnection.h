#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "history/V3HistoryRecord.h"
#include "history/V3HistoryRuntimeSnapshot.h"
#include "kit/Asio.h"

namespace orv::history {

// The port of the public draw history runtime, as the draw timing runtime reads it. Every operation
// may be called from any task and never fails; once the runtime is gone they answer empty.
struct V3HistoryRuntimeConnection {
  std::function<asio::awaitable<V3HistoryRuntimeSnapshot>()> currentSnapshot;
  // At most `count` newest records, manual draws merged in.
  std::function<asio::awaitable<std::vector<V3HistoryRecord>>(int count)> latest;
  // Records with from <= period <= to, manual draws merged in; empty for a negative `from` or `to`
  // below `from`. A port without it cannot read by period range.
  std::function<asio::awaitable<std::vector<V3HistoryRecord>>(std::int64_t from, std::int64_t to)> periodRange;

  // A port of no runtime: no active user, no records, no range reads.
  static V3HistoryRuntimeConnection disconnected();
};

}  // namespace orv::history
