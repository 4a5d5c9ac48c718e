#pragma once

// The run toggle, hub line and readiness lamps of the main window, polled from the signed-in session.
//
// Usage (main thread):
//
//   // once at the end of a successful start-up, and from the periodic task below:
//   co_await app::refreshRunControl(weakRoot, [weakSelf] {
//     auto self = weakSelf.lock();
//     return self && self->controller ? self->controller->displayModel() : nullptr;
//   });
//
//   // the periodic refresh of a signed-in period; cancel (or drop) it at the teardown:
//   runControlTask = app::startRunControlTask(kit::mainthread::executor(), root->clock(), [weakRoot, model] {
//     return app::refreshRunControl(weakRoot, model);
//   });
//
// `runControlState` is the pure rule from the session's facts to the state the homepage model shows;
// `readRunControlFacts` reads those facts from a distributor node (asking it for its link health only
// while it is connected). No GTK here.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hub/HubTypes.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Task.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::distributor {
class DistributorModel;
}
namespace orv::executor {
class ExecutorRoot;
}

namespace orv::app {

// What one refresh reads of the session: the node's published fields, whether the start-up gate is
// still preparing and, while connected, the hub link's health (none when the node has no client).
struct RunControlFacts {
  bool running = false;
  bool connected = false;
  std::string group;
  std::string connectionText;
  std::string progress;
  bool preparing = false;
  std::optional<hub::HubLinkHealth> health;
};

// The readiness lamps' name of this machine.
inline constexpr const char* kSelfLampName = "调度机";
inline constexpr const char* kPreparingProgressText = "正在准备调度…";
inline constexpr const char* kAwaitingReportReason = "等待服务器回报";
inline constexpr const char* kAllReadySuffix = " · 三端已全部就绪";

// The state the homepage shows for these facts, built from the defaults.
ui::V3RunControlState runControlState(const RunControlFacts& facts);

// The node's facts now; the link health is awaited (holding the node) only while it reports connected.
asio::awaitable<RunControlFacts> readRunControlFacts(std::shared_ptr<distributor::DistributorModel> node,
                                                     bool preparing);

// Where a refresh puts its state: the current main window's homepage model, or none (the state is
// then computed and dropped).
using RunControlTarget = std::function<std::shared_ptr<ui::V3HomepageDisplayModel>()>;

// One refresh: reads the root's node and start-up gate, builds the state and applies it to the model
// the target gives after the link health has come (the model then notifies its observers unless the
// state is unchanged). Does nothing once the root is gone or has no node. Never throws, except the
// cancellation of the calling task.
asio::awaitable<void> refreshRunControl(std::weak_ptr<executor::ExecutorRoot> root, RunControlTarget target);

// The period of the run-control task.
inline constexpr std::chrono::seconds kRunControlPeriod{2};

// Starts the run-control task on `executor` (the main thread): it sleeps kRunControlPeriod on the
// clock's monotonic time, then awaits `refresh()`, and again, until cancelled (a cancelled sleep ends
// it). The first refresh comes one period after the start. `clock` must outlive the task.
kit::Task startRunControlTask(asio::any_io_executor executor, kit::Clock& clock,
                              std::function<asio::awaitable<void>()> refresh);

}  // namespace orv::app
