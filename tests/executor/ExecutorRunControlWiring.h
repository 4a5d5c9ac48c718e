#pragma once

// The run control wired into a signed-in root the way the runtime assembly wires it: a fresh session
// lifetime, the node behind the control, "control " traces into the executor log, the run-intent
// writer on the user's folder, the stored intent restored, and the repair as the root's upkeep hook.

#include <memory>
#include <string>
#include <utility>

#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorRoot.h"
#include "kit/Asio.h"
#include "kit/FileSystem.h"

namespace orv::test::executor {

inline asio::awaitable<void> repairIfAlive(std::weak_ptr<orv::executor::ExecutorDistributionControl> weak) {
  if (auto control = weak.lock()) co_await control->synchronize();
}

// `installRepair` false leaves the upkeep hook to the caller (the assembly lets repair run only once
// the distribution center has started).
inline std::shared_ptr<orv::executor::ExecutorDistributionControl> wireRunControl(
    orv::executor::ExecutorRoot& root, std::shared_ptr<orv::executor::ExecutorSchedulerControls> scheduler,
    bool installRepair = true, kit::FileSystem& files = kit::FileSystem::real()) {
  using namespace orv::executor;
  root.v3Lifetime = std::make_shared<HomepageSchedulerConnectionLifetime>();
  auto control = ExecutorDistributionControl::create(ExecutorDistributorControls::of(*root.distributor),
                                                     std::move(scheduler),
                                                     [lifetime = root.v3Lifetime] { return lifetime->isActive(); });
  const std::weak_ptr<ExecutorRoot> weak = root.weak_from_this();
  auto trace = [weak](const std::string& line) {
    if (auto alive = weak.lock()) alive->diagnostic("control " + line);
  };
  control->trace = trace;
  const auto folder = *root.userRoot;
  control->persistIntent = [folder, trace, &files](bool running) { writeRunIntent(folder, running, trace, files); };
  root.distributionControl = control;
  if (readRunIntent(folder, files)) control->restoreIntent(true);
  if (installRepair) {
    root.maintainV3 = [weakControl = std::weak_ptr<ExecutorDistributionControl>(control)] {
      return repairIfAlive(weakControl);
    };
  }
  return control;
}

}  // namespace orv::test::executor
