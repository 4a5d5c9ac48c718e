#include "app/RunControl.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "kit/Uncaught.h"

namespace orv::app {

namespace {

using ui::V3ReadinessLamp;

std::optional<int> narrowCount(const std::optional<std::int64_t>& value) {
  if (!value) return std::nullopt;
  return static_cast<int>(std::clamp<std::int64_t>(*value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

V3ReadinessLamp schedulerLamp(const hub::HubReadiness::Part& part) {
  std::vector<V3ReadinessLamp::SchedulerDetail> details;
  details.reserve(part.details.size());
  for (const auto& detail : part.details) details.push_back({detail.user, detail.ok, detail.reason});
  return V3ReadinessLamp::scheduler(part.online, part.ok, part.reason, narrowCount(part.total),
                                    narrowCount(part.ready), details);
}

}  // namespace

ui::V3RunControlState runControlState(const RunControlFacts& facts) {
  ui::V3RunControlState state;
  state.isRunning = facts.running;
  state.hubConnected = facts.connected;
  state.hubText = facts.group + " · " + facts.connectionText;
  state.progressText = facts.preparing ? std::string(kPreparingProgressText) : facts.progress;

  // The health only counts while connected (a stale answer of a dropped link says nothing).
  const auto& health = facts.connected ? facts.health : std::optional<hub::HubLinkHealth>();
  if (health && health->rttMs) state.hubText += " · " + std::to_string(*health->rttMs) + "ms";
  const auto* readiness = health && health->readiness ? &*health->readiness : nullptr;

  if (readiness == nullptr) {
    if (facts.connected) {
      for (const auto& name : V3ReadinessLamp::chainNames()) {
        const auto level = name == kSelfLampName ? V3ReadinessLamp::Level::partial : V3ReadinessLamp::Level::unknown;
        state.lamps.push_back(V3ReadinessLamp{name, level, kAwaitingReportReason});
      }
      state.linkPartial = true;
    } else {
      state.lamps = V3ReadinessLamp::disconnected(kSelfLampName, facts.connectionText);
    }
    return state;
  }

  state.lamps.push_back(V3ReadinessLamp::part("策略机", readiness->strategy.online, readiness->strategy.ok,
                                              readiness->strategy.reason));
  state.lamps.push_back(V3ReadinessLamp::part("分销机", readiness->distribution.online, readiness->distribution.ok,
                                              readiness->distribution.reason));
  state.lamps.push_back(schedulerLamp(readiness->scheduler));
  state.linkPartial = !readiness->allReady();
  std::string lines;
  for (const auto& lamp : state.lamps) {
    if (lamp.level == V3ReadinessLamp::Level::ok) continue;
    lines += "\n" + lamp.line();
  }
  state.hubText += lines.empty() ? std::string(kAllReadySuffix) : lines;
  return state;
}

asio::awaitable<RunControlFacts> readRunControlFacts(std::shared_ptr<distributor::DistributorModel> node,
                                                     bool preparing) {
  RunControlFacts facts;
  facts.running = node->running.get();
  facts.connected = node->connected.get();
  facts.group = node->configuration->group;
  facts.connectionText = node->connectionText.get();
  facts.progress = node->progress.get();
  facts.preparing = preparing;
  if (!facts.connected) co_return facts;
  try {
    facts.health = co_await node->linkHealth();  // `node` is held across the wait
  } catch (...) {
    if (kit::isOperationAborted(std::current_exception())) throw;
    // The health request has no failure of its own; anything else reads as no answer.
    kit::reportUncaught("app.runControl.linkHealth", std::current_exception());
  }
  co_return facts;
}

asio::awaitable<void> refreshRunControl(std::weak_ptr<executor::ExecutorRoot> weakRoot, RunControlTarget target) {
  std::shared_ptr<distributor::DistributorModel> node;
  bool preparing = false;
  {
    auto root = weakRoot.lock();
    if (!root || !root->distributor) co_return;
    node = root->distributor;
    preparing = root->startup().isPreparing();
  }  // the root is not held across the wait
  const auto facts = co_await readRunControlFacts(std::move(node), preparing);
  const auto state = runControlState(facts);
  if (!target) co_return;
  if (auto model = target()) model->applyRunControl(state);
}

namespace {

asio::awaitable<void> runControlLoop(kit::Clock& clock, std::function<asio::awaitable<void>()> refresh) {
  for (;;) {
    co_await clock.sleepFor(kRunControlPeriod);  // a cancelled sleep throws and ends the task
    co_await refresh();
  }
}

}  // namespace

kit::Task startRunControlTask(asio::any_io_executor executor, kit::Clock& clock,
                              std::function<asio::awaitable<void>()> refresh) {
  return kit::Task::start(std::move(executor), runControlLoop(clock, std::move(refresh)), "app.runControl");
}

}  // namespace orv::app
