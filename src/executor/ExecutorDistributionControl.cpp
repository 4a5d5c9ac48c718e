#include "executor/ExecutorDistributionControl.h"

#include <algorithm>
#include <exception>

#include "distribution/UnifiedDistributionScheduler.h"
#include "distributor/DistributorModel.h"
#include "kit/AtomicFile.h"
#include "kit/Error.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"

namespace orv::executor {
namespace {

using distribution::DistributionRuntimeState;

constexpr const char* kRunIntentFile = "run-intent.json";
constexpr std::size_t kRunIntentCap = 4096;

scheduler::SchedulerError busy() { return scheduler::SchedulerError(scheduler::SchedulerError::Kind::busy); }

std::string describe(const std::exception_ptr& error) { return kit::describeError(error, "unknown"); }

const char* text(bool value) { return value ? "true" : "false"; }

class NodeControls final : public ExecutorDistributorControls {
 public:
  explicit NodeControls(distributor::DistributorModel& node) : node_(node) {}
  bool canStart() const override { return node_.canStart(); }
  bool isRunning() const override { return node_.running.get(); }
  void start() override { node_.start(); }
  void stop(std::optional<std::string> reason) override { node_.stop(std::move(reason)); }

 private:
  distributor::DistributorModel& node_;
};

class UnifiedSchedulerControls final : public ExecutorSchedulerControls {
 public:
  explicit UnifiedSchedulerControls(std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler)
      : scheduler_(std::move(scheduler)) {}
  asio::awaitable<DistributionRuntimeState> state() override {
    co_return (co_await scheduler_->runtimeSnapshot()).state;
  }
  asio::awaitable<void> start() override { co_await scheduler_->start(); }
  asio::awaitable<void> stop() override { co_await scheduler_->stop(); }

 private:
  std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler_;
};

}  // namespace

std::shared_ptr<ExecutorDistributorControls> ExecutorDistributorControls::of(distributor::DistributorModel& node) {
  return std::make_shared<NodeControls>(node);
}

std::shared_ptr<ExecutorSchedulerControls> ExecutorSchedulerControls::of(
    std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler) {
  return std::make_shared<UnifiedSchedulerControls>(std::move(scheduler));
}

ExecutorDistributionControl::ExecutorDistributionControl(std::shared_ptr<ExecutorDistributorControls> distributor,
                                                         std::shared_ptr<ExecutorSchedulerControls> scheduler,
                                                         std::function<bool()> isCurrent)
    : distributor_(std::move(distributor)),
      scheduler_(std::move(scheduler)),
      isCurrent_(std::move(isCurrent)),
      revision_(kit::Uuid::random()) {}

std::shared_ptr<ExecutorDistributionControl> ExecutorDistributionControl::create(
    std::shared_ptr<ExecutorDistributorControls> distributor, std::shared_ptr<ExecutorSchedulerControls> scheduler,
    std::function<bool()> isCurrent) {
  return std::shared_ptr<ExecutorDistributionControl>(
      new ExecutorDistributionControl(std::move(distributor), std::move(scheduler), std::move(isCurrent)));
}

void ExecutorDistributionControl::traceLine(const std::string& line) const {
  if (trace) trace(line);
}

void ExecutorDistributionControl::traceRepairFailure(const std::string& line) {
  repairFailures_.push_back(line);
  if (std::find(lastRepairFailures_.begin(), lastRepairFailures_.end(), line) == lastRepairFailures_.end()) {
    traceLine(line);
  }
}

void ExecutorDistributionControl::restoreIntent(bool running) {
  if (!running || wantsRunning_) return;
  wantsRunning_ = true;
  traceLine("恢复上次的调度开始意图：连上中转后自动开始");
}

asio::awaitable<void> ExecutorDistributionControl::start() { return doStart(weak_from_this()); }

asio::awaitable<void> ExecutorDistributionControl::doStart(std::weak_ptr<ExecutorDistributionControl> weak) {
  auto self = weak.lock();
  if (!self || !self->current() || self->starting_ || self->stopping_ || !self->distributor_->canStart()) {
    throw busy();
  }
  if (self->distributor_->isRunning()) {
    self->wantsRunning_ = true;
    co_return;
  }
  self->starting_ = true;
  const kit::Uuid token = kit::Uuid::random();
  self->revision_ = token;
  // The parts are held for the rollback even if the control goes away meanwhile.
  const auto distributor = self->distributor_;
  const auto scheduler = self->scheduler_;
  auto hook = self->beforeStartForValidation;
  self.reset();

  std::exception_ptr failure;
  try {
    if (hook) co_await hook();
    self = weak.lock();
    if (!self || self->revision_ != token || !self->current()) throw busy();
    self.reset();
    if (co_await scheduler->state() != DistributionRuntimeState::running) co_await scheduler->start();
    self = weak.lock();
    if (!self || self->revision_ != token || !self->current()) throw busy();
    distributor->start();
    self->wantsRunning_ = true;
    self->lastStopReason_.reset();
    self->lastRepairNote_.clear();
    if (self->persistIntent) self->persistIntent(true);
    self->starting_ = false;
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto alive = weak.lock()) alive->traceLine("start 失败回滚：" + describe(failure));
  co_await rollback(distributor, scheduler);
  if (auto alive = weak.lock()) alive->starting_ = false;
  std::rethrow_exception(failure);
}

asio::awaitable<void> ExecutorDistributionControl::rollback(std::shared_ptr<ExecutorDistributorControls> distributor,
                                                           std::shared_ptr<ExecutorSchedulerControls> scheduler) {
  distributor->stop(std::nullopt);
  try {
    co_await scheduler->stop();
  } catch (...) {
    // The error that failed the start is the one the caller hears of.
  }
}

asio::awaitable<void> ExecutorDistributionControl::stop(std::string reason, std::optional<std::string> display,
                                                        bool keepIntent) {
  return doStop(weak_from_this(), std::move(reason), std::move(display), keepIntent);
}

asio::awaitable<void> ExecutorDistributionControl::doStop(std::weak_ptr<ExecutorDistributionControl> weak,
                                                          std::string reason, std::optional<std::string> display,
                                                          bool keepIntent) {
  auto self = weak.lock();
  if (!self) co_return;
  self->traceLine("stop 原因=" + reason + " running=" + text(self->distributor_->isRunning()));
  self->revision_ = kit::Uuid::random();
  self->wantsRunning_ = false;
  self->lastStopReason_ = display;
  if (!keepIntent && self->persistIntent) self->persistIntent(false);
  self->distributor_->stop(display);
  if (self->stopping_) co_return;
  self->stopping_ = true;
  const auto scheduler = self->scheduler_;
  self.reset();
  std::exception_ptr failure;
  try {
    co_await scheduler->stop();
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto alive = weak.lock()) alive->stopping_ = false;
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> ExecutorDistributionControl::synchronize() { return doSynchronize(weak_from_this()); }

asio::awaitable<void> ExecutorDistributionControl::doSynchronize(std::weak_ptr<ExecutorDistributionControl> weak) {
  auto self = weak.lock();
  if (!self || !self->current() || self->starting_ || self->stopping_) co_return;
  const kit::Uuid token = self->revision_;
  const auto scheduler = self->scheduler_;
  self.reset();
  DistributionRuntimeState state = DistributionRuntimeState::stopped;
  try {
    state = co_await scheduler->state();
  } catch (...) {
    co_return;
  }
  self = weak.lock();
  if (!self || !self->current() || self->starting_ || self->stopping_ || self->revision_ != token) co_return;
  const auto distributor = self->distributor_;

  if (!self->wantsRunning_) {
    if (state == DistributionRuntimeState::running || distributor->isRunning()) {
      self->traceLine(std::string("用户已停止，收回残留运行状态 调度器=") + std::string(toString(state)) +
                      " 分销核心running=" + text(distributor->isRunning()));
      auto display = self->lastStopReason_;
      auto stopping = self->stop(kLeftoverStopReason, std::move(display), false);
      self.reset();
      try {
        co_await std::move(stopping);
      } catch (...) {
      }
    }
    co_return;
  }

  if (state != DistributionRuntimeState::stopped && distributor->isRunning()) {
    self->lastRepairNote_.clear();
    self->lastRepairFailures_.clear();
    co_return;
  }
  self->lastRepairFailures_.swap(self->repairFailures_);
  self->repairFailures_.clear();
  const std::string note = std::string("状态不一致，按用户意图恢复运行 调度器=") + std::string(toString(state)) +
                           " 分销核心running=" + text(distributor->isRunning()) +
                           " 可开始=" + text(distributor->canStart());
  if (note != self->lastRepairNote_) {
    self->traceLine(note);
    self->lastRepairNote_ = note;
  }
  if (state == DistributionRuntimeState::stopped) {
    self.reset();
    std::exception_ptr failure;
    try {
      co_await scheduler->start();
    } catch (...) {
      failure = std::current_exception();
    }
    self = weak.lock();
    if (!self) co_return;
    if (failure) self->traceRepairFailure("恢复调度器运行失败：" + describe(failure));
    if (!self->current() || self->stopping_ || self->revision_ != token || !self->wantsRunning_) co_return;
  }
  if (!distributor->isRunning() && distributor->canStart()) {
    try {
      distributor->start();
    } catch (...) {
      self->traceRepairFailure("恢复分销核心运行失败：" + describe(std::current_exception()));
    }
  }
}

bool readRunIntent(const std::filesystem::path& userRoot, kit::FileSystem& files) {
  try {
    const auto content = kit::readFileIfPresent(userRoot / kRunIntentFile, kRunIntentCap, files);
    if (!content) return false;
    const auto document = kit::json::parse(*content);
    if (!document.isObject()) return false;
    bool running = false;
    for (const auto& [key, value] : document.asObject()) {
      if (!value.isBool()) return false;
      if (key == "running") running = value.asBool();
    }
    return running;
  } catch (const std::exception&) {
    return false;
  }
}

void writeRunIntent(const std::filesystem::path& userRoot, bool running,
                    const std::function<void(const std::string&)>& trace, kit::FileSystem& files) {
  const auto path = userRoot / kRunIntentFile;
  try {
    kit::AtomicFile::write(path, running ? R"({"running":true})" : R"({"running":false})", files);
    return;
  } catch (const std::exception& error) {
    if (running) {
      if (trace) trace(std::string("运行意图保存失败：") + error.what());
      return;
    }
    const int removed = files.unlink(path);
    if (trace) {
      trace(std::string("运行意图保存失败：") + error.what() +
            (removed == 0 || removed == -ENOENT ? "；已删除 run-intent.json，下次登录不会自动开始"
                                                : "；run-intent.json 也未能删除"));
    }
  }
}

}  // namespace orv::executor
