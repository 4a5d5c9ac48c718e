#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/BCLCTransport.h"
#include "kit/Clock.h"

namespace orv::history {

enum class HedgeOperation { realtime, backfill };

// "realtime", "backfill".
std::string_view toString(HedgeOperation operation);
std::optional<HedgeOperation> parseHedgeOperation(std::string_view rawValue);

// One completed operation of a hedged transport.
struct HedgeObservation {
  HedgeOperation operation = HedgeOperation::realtime;
  bool succeeded = false;
  int winnerIndex = -1;
  double elapsedSeconds = 0;
  bool hedgeFired = false;
  int nodeCount = 0;
  int failedNodeCount = 0;

  // "主节点·0.4s", "备用1·1.3s·对冲触发", "全部失败·3/3节点·2.5s".
  std::string summary() const;

  friend bool operator==(const HedgeObservation&, const HedgeObservation&) = default;
};

// A keno transport in front of an ordered list of routes (node 0 the primary, 1, 2, … backups). Most
// requests race: node i starts i × hedgeDelay after node 0 unless an answer has won already; the
// first acceptable answer wins and the other attempts are cancelled. Immutable; copies share nodes
// and callbacks. The callbacks may be called from any thread; whoever supplies them makes them safe.
class HedgedBCLCTransport final : public BCLCTransport {
 public:
  using Observer = std::function<void(const HedgeObservation&)>;
  using RejectionObserver = std::function<void(int nodeIndex, const BCLCResponseValidationError&)>;

  // `nodes` must hold at least one transport (else the process stops: "对冲传输至少要 1 个节点");
  // `hedgeDelay` must be finite and not negative. Sleeps and elapsed times come from `clock`.
  HedgedBCLCTransport(std::vector<std::shared_ptr<BCLCTransport>> nodes, double hedgeDelay, Observer observer,
                      RejectionObserver rejectionObserver, kit::Clock& clock = kit::SystemClock::instance());

  using BCLCTransport::latestPageJSON;
  using BCLCTransport::nextDrawXML;
  // Races when there is more than one node (the answer must parse as a next draw); one node: a single
  // observed attempt that passes the node's own error on.
  asio::awaitable<std::string> nextDrawXML() override;
  // Races, also with one node; validation failures are told to the rejection observer.
  asio::awaitable<std::string> nextDrawXML(std::int64_t minimumPeriod) override;
  // Nodes one after the other in index order (the page must parse); no racing.
  asio::awaitable<std::string> latestPageJSON(int count, int offset) override;
  // Races, also with one node; validation failures are told to the rejection observer.
  asio::awaitable<std::string> latestPageJSON(int count, int offset, std::int64_t containingPeriod) override;
  // Every node's warm-up at once; returns when all have returned.
  asio::awaitable<void> warmUpConnection() override;

  std::size_t nodeCount() const;
  double hedgeDelay() const;

  struct Shared;
  // One node's attempt: returns the answer or throws.
  using Attempt = std::function<asio::awaitable<std::string>(std::shared_ptr<BCLCTransport>, int)>;

 private:
  // The bodies of the operations take the shared part by value and never touch the transport, so an
  // operation in flight outlives the last holder of its transport.
  using SharedRef = std::shared_ptr<const Shared>;
  static asio::awaitable<std::string> race(SharedRef shared, HedgeOperation operation, Attempt attempt);
  static asio::awaitable<std::string> nextDrawBody(SharedRef shared);
  static asio::awaitable<std::string> nextDrawBody(SharedRef shared, std::int64_t minimumPeriod);
  static asio::awaitable<std::string> pageBody(SharedRef shared, int count, int offset);
  static asio::awaitable<std::string> pageBody(SharedRef shared, int count, int offset,
                                               std::int64_t containingPeriod);
  static asio::awaitable<void> warmUpBody(SharedRef shared);
  static void report(const SharedRef& shared, HedgeOperation operation, bool succeeded, int winner,
                     kit::Clock::TimePoint start, bool hedgeFired, int failed);

  std::shared_ptr<const Shared> shared_;
};

}  // namespace orv::history
