#pragma once

// An in-memory store of strategy instances and plan decisions for the tests of the lifecycle and
// planning coordinators. It refuses an insert over an existing record, and a swap or a lock whose
// expected version is not the stored one, all or nothing. Hooks let a test park the next load until
// it releases it, alter what a write answers, or change the store in the middle of a call.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "assistant/StrategyInstanceLifecycle.h"
#include "assistant/StrategyPlanDomain.h"
#include "kit/AsyncNotifier.h"

namespace orv::assistant::fixtures {

class MemoryStrategyStore final : public StrategyInstanceLifecycleRepository, public StrategyPlanningRepository {
 public:
  // ---- Instances
  std::map<std::string, StrategyInstanceLifecycleRecord> records;
  std::optional<std::vector<StrategyInstanceLifecycleRecord>> listed;  // loadAll's answer when set
  std::optional<StrategyInstanceLifecycleRecord> loadAnswer;          // load's answer when set
  std::function<StrategyInstanceLifecycleRecord(StrategyInstanceLifecycleRecord)> alterAnswer;
  bool parkNextLoad = false;  // the next load reads, then waits for `release`
  kit::AsyncNotifier release;
  int writes = 0;

  // ---- Decisions
  std::map<std::string, ImmutableStrategyPlanDecision> decisions;
  std::vector<std::string> lockBegun;     // decision identifiers, in order
  std::vector<std::string> lockCompleted;
  std::function<void()> duringPersist;  // runs inside persistDecision, after storing
  std::function<ImmutableStrategyPlanDecision(ImmutableStrategyPlanDecision)> alterPersisted;
  std::optional<StrategyPlanningStartupSnapshot> startup;

  asio::awaitable<StrategyInstanceLifecycleRecord> insert(StrategyInstanceLifecycleRecord record,
                                                          kit::Instant) override {
    if (records.contains(record.instanceID().rawValue())) throw std::runtime_error("exists");
    ++writes;
    records.insert_or_assign(record.instanceID().rawValue(), record);
    co_return alterAnswer ? alterAnswer(record) : record;
  }
  asio::awaitable<std::optional<StrategyInstanceLifecycleRecord>> load(StrategyInstanceID instanceID) override {
    std::optional<StrategyInstanceLifecycleRecord> found = loadAnswer;
    if (!found) {
      if (auto it = records.find(instanceID.rawValue()); it != records.end()) found = it->second;
    }
    if (parkNextLoad) {
      parkNextLoad = false;
      co_await release.waitChange(release.generation());
    }
    co_return found;
  }
  asio::awaitable<std::vector<StrategyInstanceLifecycleRecord>> loadAll() override {
    if (listed) co_return *listed;
    std::vector<StrategyInstanceLifecycleRecord> all;
    for (const auto& [id, record] : records) all.push_back(record);
    co_return all;
  }
  asio::awaitable<StrategyInstanceLifecycleRecord> compareAndSwap(StrategyInstanceID instanceID,
                                                                  StrategyInstanceVersion expectedVersion,
                                                                  StrategyInstanceLifecycleRecord replacement,
                                                                  kit::Instant) override {
    auto it = records.find(instanceID.rawValue());
    if (it == records.end() || it->second.version() != expectedVersion) throw std::runtime_error("conflict");
    ++writes;
    it->second = replacement;
    co_return alterAnswer ? alterAnswer(replacement) : replacement;
  }

  asio::awaitable<std::optional<StrategyInstanceSnapshot>> loadInstance(StrategyInstanceID instanceID) override {
    auto it = records.find(instanceID.rawValue());
    if (it == records.end()) co_return std::nullopt;
    co_return it->second.snapshot();
  }
  asio::awaitable<ImmutableStrategyPlanDecision> persistDecision(ImmutableStrategyPlanDecision decision) override {
    const auto stored = decisions.try_emplace(decision.decisionID.rawValue, decision).first->second;
    if (duringPersist) duringPersist();
    co_return alterPersisted ? alterPersisted(stored) : stored;
  }
  asio::awaitable<ImmutableStrategyPlanDecision> beginLock(StrategyPlanDecisionID decisionID,
                                                           StrategyInstanceID instanceID,
                                                           StrategyInstanceVersion expectedVersion) override {
    auto decision = decisions.find(decisionID.rawValue);
    auto record = records.find(instanceID.rawValue());
    if (decision == decisions.end() || record == records.end() || record->second.version() != expectedVersion) {
      throw std::runtime_error("conflict");
    }
    lockBegun.push_back(decisionID.rawValue);
    co_return decision->second;
  }
  asio::awaitable<void> completeLock(StrategyPlanDecisionID decisionID) override {
    lockCompleted.push_back(decisionID.rawValue);
    co_return;
  }
  asio::awaitable<StrategyPlanningStartupSnapshot> loadStartupSnapshot() override {
    if (startup) co_return *startup;
    StrategyPlanningStartupSnapshot snapshot;
    for (const auto& [id, decision] : decisions) snapshot.decisions.push_back(decision);
    snapshot.hasUnresolvedLockingDecision = lockBegun.size() > lockCompleted.size();
    co_return snapshot;
  }
};

// co_spawn hands a result over through a default-constructed value: records travel in an optional.
template <class T>
asio::awaitable<std::optional<T>> inOptional(asio::awaitable<T> op) {
  co_return co_await std::move(op);
}

}  // namespace orv::assistant::fixtures
