#pragma once

// The signed-in user's run intent (should scheduling run?) and the two parts that follow it: the
// distributor node, which takes the hub's plans, and the unified scheduler of the distribution cycle.
// Starting starts both, stopping stops both, and the once-a-second repair brings a part that runs
// against the intent (or does not run with it) back in line. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distribution/DistributionRuntimeSnapshot.h"
#include "kit/Asio.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::distributor {
class DistributorModel;
}
namespace orv::distribution {
class UnifiedDistributionScheduler;
}

namespace orv::executor {

// What the control needs of the distributor node.
class ExecutorDistributorControls {
 public:
  virtual ~ExecutorDistributorControls() = default;
  virtual bool canStart() const = 0;
  virtual bool isRunning() const = 0;
  // Throws when the node cannot start; nothing when it already runs.
  virtual void start() = 0;
  // No reason: the node shows its own stop text.
  virtual void stop(std::optional<std::string> reason) = 0;

  // The node itself; it must outlive the controls (the root owns both).
  static std::shared_ptr<ExecutorDistributorControls> of(distributor::DistributorModel& node);
};

// What the control needs of the unified scheduler (an actor: every call is a wait).
class ExecutorSchedulerControls {
 public:
  virtual ~ExecutorSchedulerControls() = default;
  virtual asio::awaitable<distribution::DistributionRuntimeState> state() = 0;
  virtual asio::awaitable<void> start() = 0;
  virtual asio::awaitable<void> stop() = 0;

  static std::shared_ptr<ExecutorSchedulerControls> of(std::shared_ptr<distribution::UnifiedDistributionScheduler> s);
};

class ExecutorDistributionControl : public std::enable_shared_from_this<ExecutorDistributionControl> {
 public:
  static constexpr const char* kUserStopReason = "界面点停止";
  static constexpr const char* kLogoutStopReason = "退出登录 / 退出程序";
  static constexpr const char* kReplacedStopReason = "同名调度机被顶掉";
  static constexpr const char* kLeftoverStopReason = "用户已停止，收回残留运行状态";

  static std::shared_ptr<ExecutorDistributionControl> create(std::shared_ptr<ExecutorDistributorControls> distributor,
                                                             std::shared_ptr<ExecutorSchedulerControls> scheduler,
                                                             std::function<bool()> isCurrent);

  // Hooks the runtime assembly installs; without them nothing is stored or traced.
  std::function<void(bool running)> persistIntent;
  std::function<void(const std::string& line)> trace;
  // Awaited inside start() right after its revision is taken (for tests of interleavings).
  std::function<asio::awaitable<void>()> beforeStartForValidation;

  bool wantsRunning() const noexcept { return wantsRunning_; }
  const std::optional<std::string>& lastStopReason() const noexcept { return lastStopReason_; }

  // Adopts a stored intent; starts nothing and writes nothing.
  void restoreIntent(bool running);
  // The user's start. Throws scheduler::SchedulerError busy when refused, or the error of the part
  // whose start failed (both parts are then stopped again).
  asio::awaitable<void> start();
  // Never refused; takes over from a start under way. Throws the scheduler's stop error.
  asio::awaitable<void> stop(std::string reason = kUserStopReason, std::optional<std::string> display = std::nullopt,
                             bool keepIntent = false);
  // The repair; never throws.
  asio::awaitable<void> synchronize();

 private:
  ExecutorDistributionControl(std::shared_ptr<ExecutorDistributorControls> distributor,
                              std::shared_ptr<ExecutorSchedulerControls> scheduler, std::function<bool()> isCurrent);

  static asio::awaitable<void> doStart(std::weak_ptr<ExecutorDistributionControl> weak);
  static asio::awaitable<void> doStop(std::weak_ptr<ExecutorDistributionControl> weak, std::string reason,
                                      std::optional<std::string> display, bool keepIntent);
  static asio::awaitable<void> doSynchronize(std::weak_ptr<ExecutorDistributionControl> weak);
  static asio::awaitable<void> rollback(std::shared_ptr<ExecutorDistributorControls> distributor,
                                        std::shared_ptr<ExecutorSchedulerControls> scheduler);
  void traceLine(const std::string& line) const;
  // A repair failure is traced when it was not among the failures of the previous pass.
  void traceRepairFailure(const std::string& line);
  bool current() const { return isCurrent_ && isCurrent_(); }

  std::shared_ptr<ExecutorDistributorControls> distributor_;
  std::shared_ptr<ExecutorSchedulerControls> scheduler_;
  std::function<bool()> isCurrent_;
  kit::Uuid revision_;
  bool starting_ = false;
  bool stopping_ = false;
  bool wantsRunning_ = false;
  std::optional<std::string> lastStopReason_;
  std::string lastRepairNote_;
  std::vector<std::string> repairFailures_;      // traced in the pass under way
  std::vector<std::string> lastRepairFailures_;  // traced in the previous pass
};

// "run-intent.json" in the user's folder: {"running":true} or {"running":false}.
// True only for an object of boolean members whose "running" is true; anything else (missing,
// unreadable, not JSON) is false.
bool readRunIntent(const std::filesystem::path& userRoot, kit::FileSystem& files = kit::FileSystem::real());
// Writes the intent whole and atomically. When storing false fails, the file is removed instead (an
// absent file reads as stopped), so that a user's stop is never undone at the next sign-in; `trace`
// hears of every failure.
void writeRunIntent(const std::filesystem::path& userRoot, bool running,
                    const std::function<void(const std::string&)>& trace,
                    kit::FileSystem& files = kit::FileSystem::real());

}  // namespace orv::executor
