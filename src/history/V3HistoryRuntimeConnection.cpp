#include "history/V3HistoryRuntimeConnection.h"

#include <memory>
#include <utility>

namespace orv::history {

namespace {

using WeakRuntime = std::weak_ptr<V3HistoryRuntime>;

// Not lambdas with captures: a coroutine keeps its arguments in its own frame, so what it awaits
// stays valid even when the port that made it is gone first.
template <class T, class Call, class Gone>
asio::awaitable<T> reachRuntime(WeakRuntime weak, Call call, Gone gone) {
  if (auto runtime = weak.lock()) co_return co_await call(*runtime);
  co_return gone();
}

template <class T>
asio::awaitable<T> portAnswer(T value) {
  co_return value;
}

asio::awaitable<void> portNothingToDo() { co_return; }

template <class T>
asio::awaitable<T> throwRuntimeFailure(V3HistoryRuntimeFailure failure) {
  throw V3HistoryRuntimeException(failure);
  co_return T{};
}
template <>
asio::awaitable<void> throwRuntimeFailure<void>(V3HistoryRuntimeFailure failure) {
  throw V3HistoryRuntimeException(failure);
  co_return;
}

template <class T>
asio::awaitable<T> throwManualUnavailable() {
  throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  co_return T{};
}
template <>
asio::awaitable<void> throwManualUnavailable<void>() {
  throw V3ManualDrawException(V3ManualDrawFailure::unavailable);
  co_return;
}

[[noreturn]] void throwSuperseded() { throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::superseded); }
[[noreturn]] void throwManualDrawUnavailable() { throw V3ManualDrawException(V3ManualDrawFailure::unavailable); }

using PortRecords = std::vector<V3HistoryRecord>;

V3HistoryRuntimeConnection makeDisconnectedHistoryPort() {
  V3HistoryRuntimeConnection port;
  port.isConnected = [] { return false; };
  port.snapshots = [] { return V3HistorySnapshotStream::finished(); };
  port.currentSnapshot = [] { return portAnswer(V3HistoryRuntimeConnection::disconnectedSnapshot()); };
  port.latest = [](int) { return portAnswer(PortRecords{}); };
  port.records = [](std::vector<std::string>) { return portAnswer(PortRecords{}); };
  port.allRecordsForExport = [] { return portAnswer(PortRecords{}); };
  port.verify = [](PortRecords records) { return portAnswer(static_cast<std::int64_t>(records.size())); };
  port.selectNetworkMode = [](V3HistoryCollectionNetworkMode) {
    return throwRuntimeFailure<void>(V3HistoryRuntimeFailure::noActiveUser);
  };
  port.selectProxyNodes = [](std::vector<kit::Uuid>) {
    return throwRuntimeFailure<void>(V3HistoryRuntimeFailure::noActiveUser);
  };
  port.start = [] { return throwRuntimeFailure<void>(V3HistoryRuntimeFailure::noActiveUser); };
  port.resume = [] { return throwRuntimeFailure<void>(V3HistoryRuntimeFailure::noActiveUser); };
  port.pause = [] { return portNothingToDo(); };
  port.stop = [] { return portNothingToDo(); };
  port.acknowledgeError = [] { return portNothingToDo(); };
  return port;
}

}  // namespace

V3HistoryRuntimeConnection::V3HistoryRuntimeConnection()
    : serverAddress([] { return portAnswer(std::optional<std::string>()); }),
      saveServerAddress(
          [](std::string) { return throwRuntimeFailure<void>(V3HistoryRuntimeFailure::storeUnavailable); }),
      beginManualDraw([] { return throwManualUnavailable<V3ManualDrawTicket>(); }),
      submitManualDraw([](V3ManualDrawTicket, std::vector<std::int64_t>) { return throwManualUnavailable<void>(); }) {}

V3HistoryRuntimeConnection V3HistoryRuntimeConnection::disconnected() {
  static const V3HistoryRuntimeConnection port = makeDisconnectedHistoryPort();
  return port;
}

V3HistoryRuntimeSnapshot V3HistoryRuntimeConnection::disconnectedSnapshot() {
  V3HistoryRuntimeSnapshot snapshot;
  snapshot.phase =
      V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::data, "history_not_connected", "历史运行时未接线");
  snapshot.pendingDataError = "历史运行时未接线";
  return snapshot;
}

V3HistoryRuntimeConnection V3HistoryRuntime::connection() {
  V3HistoryRuntimeConnection port;
  const WeakRuntime weak = weak_from_this();
  port.scopeID = connectionScopeID_;
  port.isConnected = [weak] { return !weak.expired(); };
  port.snapshots = [weak] {
    if (auto runtime = weak.lock()) return runtime->snapshotStream();
    return V3HistorySnapshotStream::finished();
  };
  port.currentSnapshot = [weak] {
    return reachRuntime<V3HistoryRuntimeSnapshot>(
        weak, [](V3HistoryRuntime& r) { return r.currentSnapshot(); },
        [] { return V3HistoryRuntimeConnection::disconnectedSnapshot(); });
  };
  port.latest = [weak](int count) {
    return reachRuntime<PortRecords>(
        weak, [count](V3HistoryRuntime& r) { return r.latest(count); }, [] { return PortRecords{}; });
  };
  port.records = [weak](std::vector<std::string> bizDays) {
    return reachRuntime<PortRecords>(
        weak, [bizDays = std::move(bizDays)](V3HistoryRuntime& r) { return r.records(bizDays); },
        [] { return PortRecords{}; });
  };
  port.periodRange = [weak](std::int64_t from, std::int64_t to) {
    return reachRuntime<PortRecords>(
        weak, [from, to](V3HistoryRuntime& r) { return r.records(from, to); }, [] { return PortRecords{}; });
  };
  port.allRecordsForExport = [weak] {
    return reachRuntime<PortRecords>(
        weak, [](V3HistoryRuntime& r) { return r.allRecordsForExport(); }, [] { return PortRecords{}; });
  };
  port.verify = [weak](PortRecords records) {
    const auto count = static_cast<std::int64_t>(records.size());  // all fail without a runtime
    return reachRuntime<std::int64_t>(
        weak, [records = std::move(records)](V3HistoryRuntime& r) { return r.invalidRecordCount(records); },
        [count] { return count; });
  };
  port.selectNetworkMode = [weak](V3HistoryCollectionNetworkMode mode) {
    return reachRuntime<void>(
        weak, [mode](V3HistoryRuntime& r) { return r.selectNetworkMode(mode); }, [] { throwSuperseded(); });
  };
  port.selectProxyNodes = [weak](std::vector<kit::Uuid> nodeIDs) {
    return reachRuntime<void>(
        weak, [nodeIDs = std::move(nodeIDs)](V3HistoryRuntime& r) { return r.selectProxyNodes(nodeIDs); },
        [] { throwSuperseded(); });
  };
  port.start = [weak] {
    return reachRuntime<void>(
        weak, [](V3HistoryRuntime& r) { return r.start(); }, [] { throwSuperseded(); });
  };
  port.resume = [weak] {
    return reachRuntime<void>(
        weak, [](V3HistoryRuntime& r) { return r.resume(); }, [] { throwSuperseded(); });
  };
  port.pause = [weak] {
    return reachRuntime<void>(
        weak, [](V3HistoryRuntime& r) { return r.pause(); }, [] {});
  };
  port.stop = [weak] {
    return reachRuntime<void>(
        weak, [](V3HistoryRuntime& r) { return r.stop(); }, [] {});
  };
  port.acknowledgeError = [weak] {
    return reachRuntime<void>(
        weak, [](V3HistoryRuntime& r) { return r.acknowledgeError(); }, [] {});
  };
  port.serverAddress = [weak] {
    return reachRuntime<std::optional<std::string>>(
        weak,
        [](V3HistoryRuntime& r) { return portAnswer(r.configuredServerAddress()); },
        [] { return std::optional<std::string>(); });
  };
  port.saveServerAddress = [weak](std::string address) {
    return reachRuntime<void>(
        weak, [address = std::move(address)](V3HistoryRuntime& r) { return r.saveServerAddress(address); },
        [] { throwSuperseded(); });
  };
  port.beginManualDraw = [weak] {
    return reachRuntime<V3ManualDrawTicket>(
        weak, [](V3HistoryRuntime& r) { return r.beginManualDraw(); },
        []() -> V3ManualDrawTicket { throwManualDrawUnavailable(); });
  };
  port.submitManualDraw = [weak](V3ManualDrawTicket ticket, std::vector<std::int64_t> balls) {
    return reachRuntime<void>(
        weak,
        [ticket = std::move(ticket), balls = std::move(balls)](V3HistoryRuntime& r) {
          return r.submitManualDraw(ticket, balls);
        },
        [] { throwManualDrawUnavailable(); });
  };
  return port;
}

}  // namespace orv::history
