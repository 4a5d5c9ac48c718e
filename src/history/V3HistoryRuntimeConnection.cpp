#include "history/V3HistoryRuntimeConnection.h"

namespace orv::history {

namespace {
asio::awaitable<V3HistoryRuntimeSnapshot> noSnapshot() { co_return V3HistoryRuntimeSnapshot{}; }
asio::awaitable<std::vector<V3HistoryRecord>> noRecords() { co_return std::vector<V3HistoryRecord>{}; }
}  // namespace

V3HistoryRuntimeConnection V3HistoryRuntimeConnection::disconnected() {
  V3HistoryRuntimeConnection port;
  port.currentSnapshot = [] { return noSnapshot(); };
  port.latest = [](int) { return noRecords(); };
  return port;
}

}  // namespace orv::history
