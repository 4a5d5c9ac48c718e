#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/BCLCTransport.h"
#include "history/Orvane2HistoryReader.h"
#include "history/URLSessionBCLCTransport.h"
#include "history/V3HistoryRuntime.h"

namespace orv::history {

// Reaches the runtime's private state and steps the way its own tasks would.
class V3HistoryRuntimeTestPeer {
 public:
  explicit V3HistoryRuntimeTestPeer(std::shared_ptr<V3HistoryRuntime> runtime) : rt(std::move(runtime)) {}

  std::uint64_t generation() const { return rt->generation_; }
  std::uint64_t advanceGeneration() { return rt->advanceGeneration(); }
  void ensureCurrent(kit::Uuid user, std::uint64_t generation) { rt->ensureCurrent(user, generation); }
  const V3HistoryRuntimePhase& phase() const { return rt->phase_; }
  const std::optional<kit::Instant>& lastErrorAt() const { return rt->lastErrorAt_; }
  std::size_t subscriberCount() const { return rt->subscribers_.size(); }
  bool hasEngine() const { return rt->engine_.has_value(); }
  std::shared_ptr<Orvane2HistoryStore> base() const { return rt->baseStore_; }
  std::shared_ptr<Orvane2HistoryStore> temp() const { return rt->temporaryStore_; }
  void replaceReader(std::shared_ptr<Orvane2HistoryReadable> source) { rt->reader_ = Orvane2HistoryReader(std::move(source)); }
  void setActiveProxyNodes(std::vector<kit::Uuid> ids) { rt->activeProxyNodeIDs_ = std::move(ids); }
  void setLatest(std::optional<V3HistoryRecord> record) { rt->latestRecord_ = std::move(record); }
  void publish() { rt->publish(); }
  void setPendingMessageOnly(std::string message) {
    rt->pendingDataError_ = std::move(message);
    rt->pendingDataErrorCode_.reset();
  }
  static V3HistoryRecord rtMap(const Orvane2HistoryRecord& record) { return V3HistoryRuntime::map(record); }

  void installEngine(V3HistoryRuntimeEngineDriver driver) {
    rt->engine_ = V3HistoryRuntime::ActiveEngine{rt->generation_, std::move(driver)};
  }
  void apply(const V3HistoryRuntimeEngineDriver::Snapshot& snapshot) {
    rt->applyEngineSnapshot(snapshot, *rt->activeUserID_, rt->generation_);
  }
  void apply(const V3HistoryRuntimeEngineDriver::Snapshot& snapshot, std::uint64_t generation) {
    rt->applyEngineSnapshot(snapshot, *rt->activeUserID_, generation);
  }
  void observeHedge(std::string summary, std::uint64_t generation) {
    rt->observeHedge(std::move(summary), *rt->activeUserID_, generation);
  }
  void setDataError(std::string code, std::string message) { rt->setDataError(std::move(code), std::move(message)); }
  asio::awaitable<V3HistoryNetworkSelection> normalized(V3HistoryNetworkSelection selection,
                                                        std::vector<V3HistoryProxyEndpoint> nodes, kit::Uuid user,
                                                        std::uint64_t generation) {
    return rt->normalizedSelection(std::move(selection), std::move(nodes), user, generation);
  }
  asio::awaitable<void> reconcile() { return rt->reconcileManualHistory(*rt->activeUserID_, rt->generation_); }
  asio::awaitable<V3HistoryRuntime::CountsAndLatest> loadCountsAndLatest() { return rt->loadCountsAndLatest(); }

  // Collection: retries, the break wait, the route health check and the engine's transports.
  std::int64_t retryCounter() const { return rt->unexpectedEndRecoveryAttempt_; }
  bool retryPending() const { return rt->unexpectedEndRecoveryTask_ != nullptr; }
  bool deferredStartPending() const { return rt->deferredStartTask_ != nullptr; }
  const std::vector<kit::Uuid>& activeProxyNodeIDs() const { return rt->activeProxyNodeIDs_; }
  void setAvailable(std::vector<V3HistoryProxyEndpoint> nodes) { rt->availableProxyNodes_ = std::move(nodes); }
  std::optional<kit::Instant> breakResumeAt() const { return rt->officialBreakResumeAt(); }
  void useEndpoints(BCLCEndpoints endpoints) { rt->kenoEndpoints_ = std::move(endpoints); }
  std::shared_ptr<BCLCTransport> hedged(std::vector<std::shared_ptr<BCLCTransport>> nodes) {
    return rt->makeHedgedTransport(std::move(nodes), *rt->activeUserID_, rt->generation_);
  }
  // The request time-outs of the transports handed on, in order. The check holds the runtime itself,
  // not this peer: a peer made for one statement may be gone long before a spawned check ends.
  asio::awaitable<std::vector<double>> healthy(V3HistoryNetworkSelection selection) {
    return healthyTimeouts(rt, std::move(selection));
  }
  static asio::awaitable<std::vector<double>> healthyTimeouts(std::shared_ptr<V3HistoryRuntime> runtime,
                                                              V3HistoryNetworkSelection selection) {
    const auto transports =
        co_await runtime->healthyTransports(std::move(selection), *runtime->activeUserID_, runtime->generation_);
    std::vector<double> timeouts;
    for (const auto& transport : transports) timeouts.push_back(transport->requestTimeout());
    co_return timeouts;
  }

  // Commands.
  void forgetSelection() { rt->networkSelection_.reset(); }
  asio::awaitable<void> reportStreamEnd(V3HistoryRuntimeEngineDriver driver, kit::Uuid user, std::uint64_t generation) {
    return rt->onStrand(rt->recoverFromUnexpectedStreamEnd(std::move(driver), user, generation));
  }

  std::shared_ptr<V3HistoryRuntime> rt;
};

}  // namespace orv::history
