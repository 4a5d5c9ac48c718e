#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/V3HistoryCollectionModels.h"
#include "history/V3HistoryRecord.h"
#include "history/V3HistoryRuntime.h"
#include "history/V3HistoryRuntimeSnapshot.h"
#include "history/V3ManualDraw.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::history {

// The port through which the rest of the program reaches one public draw history runtime. Every
// operation may be called from any task. A runtime's port holds it weakly: once the runtime is gone the
// reads answer empty, the controls that would change nothing return, and the others throw superseded.
// Copies of a port share its closures.
struct V3HistoryRuntimeConnection {
  // These four start at the answers of a port of no runtime; a runtime's port replaces them.
  std::function<asio::awaitable<std::optional<std::string>>()> serverAddress;
  std::function<asio::awaitable<void>(std::string address)> saveServerAddress;  // storeUnavailable
  std::function<asio::awaitable<V3ManualDrawTicket>()> beginManualDraw;         // V3ManualDrawFailure::unavailable
  std::function<asio::awaitable<void>(V3ManualDrawTicket, std::vector<std::int64_t> balls)> submitManualDraw;

  kit::Uuid scopeID = kit::Uuid::random();  // the runtime the port leads to
  std::function<bool()> isConnected;
  // A new subscriber stream; no wait for the runtime.
  std::function<V3HistorySnapshotStream()> snapshots;
  std::function<asio::awaitable<V3HistoryRuntimeSnapshot>()> currentSnapshot;
  // At most `count` newest records, manual draws merged in.
  std::function<asio::awaitable<std::vector<V3HistoryRecord>>(int count)> latest;
  std::function<asio::awaitable<std::vector<V3HistoryRecord>>(std::vector<std::string> bizDays)> records;
  // Records with from <= period <= to, manual draws merged in; empty for a negative `from` or `to`
  // below `from`. A port without it cannot read by period range.
  std::function<asio::awaitable<std::vector<V3HistoryRecord>>(std::int64_t from, std::int64_t to)> periodRange;
  std::function<asio::awaitable<std::vector<V3HistoryRecord>>()> allRecordsForExport;
  // How many of the records fail verification.
  std::function<asio::awaitable<std::int64_t>(std::vector<V3HistoryRecord>)> verify;
  std::function<asio::awaitable<void>(V3HistoryCollectionNetworkMode)> selectNetworkMode;
  std::function<asio::awaitable<void>(std::vector<kit::Uuid>)> selectProxyNodes;
  std::function<asio::awaitable<void>()> start;
  std::function<asio::awaitable<void>()> pause;
  std::function<asio::awaitable<void>()> resume;
  std::function<asio::awaitable<void>()> stop;
  std::function<asio::awaitable<void>()> acknowledgeError;

  V3HistoryRuntimeConnection();

  // The port of no runtime, built once per process (its scopeID stays the same): no user, no records,
  // no range reads; the controls throw noActiveUser.
  static V3HistoryRuntimeConnection disconnected();
  // What the port of no runtime shows: the data error "history_not_connected". A new value each call.
  static V3HistoryRuntimeSnapshot disconnectedSnapshot();
};

}  // namespace orv::history
