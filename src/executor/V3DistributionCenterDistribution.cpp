// Period distribution: from the gates of one received plan to the hand-over of its frozen cycle to
// the per-account submission, with the failure path and the allocator's diagnostic re-run.

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

#include "distribution/DistributionAllocator.h"
#include "distribution/LedgerCrashPoint.h"
#include "executor/V3DistributionCenter.h"
#include "history/V3DrawTimingRuntime.h"
#include "kit/Crypto.h"
#include "kit/Error.h"

namespace orv::executor {

namespace {

using distribution::DistributionCycleID;
using distribution::UnifiedSchedulerError;

constexpr const char* kDistributeNormal = "正常";
constexpr const char* kNoParticipants = "没有任何在线且启用的账号";
constexpr const char* kNobodyEligible = "所有账号本期都无法参与分销";
// Reached when the submit-time wait begins: the cycle is frozen, nothing is handed over.
constexpr std::string_view kSubmitTimeWait = "submit_time_wait";

// The longest waits for the new period and for the submit time, in seconds.
constexpr double kNewPeriodWaitCap = 120.0;
constexpr double kSubmitWaitCap = 60.0;

// Sleeps on the monotonic clock; a cancelled sleep ends quietly.
asio::awaitable<void> distributeSleep(kit::Clock& clock, double seconds) {
  try {
    co_await clock.sleepFor(kit::durationFromSeconds(seconds));
  } catch (const boost::system::system_error& e) {
    if (e.code() != asio::error::operation_aborted) throw;
  }
}

std::string distributeFixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}


bool distributeIsCase(std::exception_ptr error, bool (*test)(const UnifiedSchedulerError&)) {
  try {
    std::rethrow_exception(error);
  } catch (const UnifiedSchedulerError& e) {
    return test(e);
  } catch (...) {
    return false;
  }
}

bool distributeAlreadyFrozen(std::exception_ptr error) {
  return distributeIsCase(error, [](const UnifiedSchedulerError& e) {
    return e.is<UnifiedSchedulerError::PeriodAlreadyFrozen>();
  });
}

bool distributeAllocationFailed(std::exception_ptr error) {
  return distributeIsCase(error, [](const UnifiedSchedulerError& e) {
    return e.is<UnifiedSchedulerError::AllocationFailed>();
  });
}

std::string distributeExclusion(const distribution::DistributionAccountExclusion& exclusion) {
  const auto text = exclusion.accountID.rawValue().upperString();
  return (text.size() <= 6 ? text : text.substr(text.size() - 6)) + ":" + std::string(toString(exclusion.reason));
}

const std::vector<distribution::DistributionAccountExclusion>& distributeExclusionsOf(
    const distribution::DistributionCellAllocationOutcome& outcome) {
  return std::visit([](const auto& cell) -> const std::vector<distribution::DistributionAccountExclusion>& {
    return cell.accountExclusions;
  }, outcome);
}

}  // namespace

std::string V3DistributionCenter::base36(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  do {
    text.push_back(kDigits[value % 36]);
    value /= 36;
  } while (value != 0);
  std::reverse(text.begin(), text.end());
  return text;
}

std::string V3DistributionCenter::replaySeed(const strategy::StrategyPlan& plan,
                                             const foundation::PeriodID& drawPeriod) const {
  std::string seed;
  if (assignedPlansOnly()) {
    seed = plan.strategyInstanceID.rawValue().upperString();
  } else {
    const auto bytes = kit::crypto::randomBytes(sizeof(std::uint64_t));
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    seed = base36(value);
  }
  return userID_.rawValue().upperString() + "|" + drawPeriod.rawValue() + "|" + seed;
}

std::vector<std::string> V3DistributionCenter::exclusionSummary(const distribution::DistributionAllocatorOutput& allocation) {
  std::set<std::string> texts;
  for (const auto& outcome : allocation.outcomes) {
    for (const auto& exclusion : distributeExclusionsOf(outcome)) texts.insert(distributeExclusion(exclusion));
  }
  return {texts.begin(), texts.end()};
}

asio::awaitable<bool> V3DistributionCenter::beforeSeal(Self self, std::int64_t extraSeconds) {
  const auto seal = co_await self->ports_.sealInfo();
  if (!seal.scheduledOpenAt) co_return false;
  const double left = seal.scheduledOpenAt->secondsSince(self->clock_.now());
  co_return static_cast<double>(seal.sealSeconds + extraSeconds) < left;
}

asio::awaitable<void> V3DistributionCenter::reportNoParticipants(Self self, std::string reason) {
  self->progress_ = reason + "，本期未分配";
  log("本期未分配：" + reason + "（调度保持开始，不自动停止）");
  co_await self->ports_.onCycleChanged();
}

asio::awaitable<bool> V3DistributionCenter::logAllocationDiagnostics(Self self, strategy::StrategyPlan plan,
                                                                     distribution::DistributionAllocatorSettings settings) {
  auto snapshots = co_await self->hub_.store->allSnapshots();
  const auto target = plan.targetPeriod.rawValue();
  const distribution::DistributionAllocatorRequest request{std::move(plan), std::move(snapshots), std::move(settings),
                                                           "diag|" + target, self->clock_.now()};
  const auto output = distribution::DistributionAllocator::allocate(request);
  bool everyCellWithoutAccounts = !output.outcomes.empty();
  for (const auto& outcome : output.outcomes) {
    std::string exclusions;
    for (const auto& exclusion : distributeExclusionsOf(outcome)) {
      if (!exclusions.empty()) exclusions += " ";
      exclusions += distributeExclusion(exclusion);
    }
    if (exclusions.empty()) exclusions = "无";
    if (const auto* failed = std::get_if<distribution::DistributionAllocationFailure>(&outcome)) {
      if (failed->reason != distribution::DistributionAllocationFailureReason::noEligibleAccounts) {
        everyCellWithoutAccounts = false;
      }
      log("  格 " + failed->cellStableKey + " 失败 " + std::string(toString(failed->reason)) + "；排除：" + exclusions);
    } else {
      const auto& cell = std::get<distribution::DistributionAllocatedCell>(outcome);
      everyCellWithoutAccounts = false;
      log("  格 " + cell.stableKey + " 已分配 " + std::to_string(cell.commands.size()) + " 条；排除：" + exclusions);
    }
  }
  co_return everyCellWithoutAccounts;
}

asio::awaitable<void> V3DistributionCenter::distributionFailed(
    Self self, const strategy::StrategyPlan& plan, const strategy::DrawFact& draw,
    const std::optional<distribution::DistributionAllocatorSettings>& settings, std::exception_ptr error) {
  const auto text = errorText(error);
  self->progress_ = "分销未完成";
  log(draw.period.rawValue() + " 期分配未完成：" + text);
  self->reportWriter_->writeSkipped(plan.targetPeriod, "分配未完成：" + text);
  if (!self->assignedPlansOnly() && settings && distributeAllocationFailed(error)) {
    if (co_await self->logAllocationDiagnostics(self, plan, *settings)) {
      co_await self->reportNoParticipants(self, kNobodyEligible);
      co_return;
    }
  }
  co_await self->ports_.onCycleChanged();
}

asio::awaitable<std::optional<DistributionCycleID>> V3DistributionCenter::distribute(Self self,
                                                                                    strategy::StrategyPlan plan,
                                                                                    strategy::DrawFact draw,
                                                                                    bool manualStart) {
  const auto target = plan.targetPeriod.rawValue();
  std::exception_ptr failure;
  try {
    co_return co_await distributeSteps(std::move(self), std::move(plan), std::move(draw), manualStart);
  } catch (...) {
    failure = std::current_exception();
  }
  // The caller went away: it gets its cancellation back. Any other error of a port ends this plan's
  // distribution with one line; the caller sees none.
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  log(target + " 期分配中断：" + errorText(failure));
  co_return std::nullopt;
}

asio::awaitable<std::optional<DistributionCycleID>> V3DistributionCenter::distributeSteps(Self self,
                                                                                         strategy::StrategyPlan plan,
                                                                                         strategy::DrawFact draw,
                                                                                         bool manualStart) {
  const Weak weak = self;
  kit::Clock& clock = self->clock_;
  const auto& T = plan.targetPeriod;
  const auto& D = draw.period;
  const auto generation = co_await self->scheduler_->executionGeneration();

  // 1
  if (!co_await self->scheduler_->isExecutionCurrent(generation)) co_return std::nullopt;

  // 2: the restart gate; a ledger that cannot answer counts as "not yet".
  if (!self->assignedPlansOnly()) {
    bool frozenBefore = false;
    std::exception_ptr failure;
    try {
      frozenBefore = co_await self->ledger_->hasFrozenCycle(T);
    } catch (...) {
      failure = std::current_exception();
    }
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    if (frozenBefore) {
      co_await self->doRestoreManagement(self, T);
      self->frozenPeriod_ = T;
      self->handedPeriods_.insert(T.rawValue());
      self->progress_ = "分销完成";
      log(T.rawValue() + " 期已经分销过（重启前），本期不重复分配");
      co_await self->ports_.onCycleChanged();
      co_return std::nullopt;
    }
  }

  // 3: the stop-phase gate.
  const auto phase = (co_await self->ports_.sealInfo()).marketPhase;
  if (phase != kDistributeNormal) {
    self->progress_ =
        history::V3DrawTimingRuntime::officialPhase(clock.now()) == kDistributeNormal ? "软件停盘" : "官方停盘";
    self->reportWriter_->writeSkipped(T, "停盘时段（" + phase + "）");
    log(T.rawValue() + " 期处于停盘时段（" + phase + "），不分配");
    co_await self->ports_.onCycleChanged();
    co_return std::nullopt;
  }

  // 4: the seal gate.
  if (!co_await self->beforeSeal(self, manualStart ? 3 : 0)) {
    self->progress_ = "已封盘，未分销";
    self->reportWriter_->writeSkipped(T, "已过封盘判定时间");
    log(T.rawValue() + " 期已过封盘判定时间，本期不分配，等下一期");
    co_await self->ports_.onCycleChanged();
    co_return std::nullopt;
  }

  // 5: the participants gate.
  if ((co_await self->hub_.participatingIdentities()).empty()) {
    self->reportWriter_->writeSkipped(T, kNoParticipants);
    co_await self->reportNoParticipants(self, kNoParticipants);
    co_return std::nullopt;
  }

  // 6: the new-period wait, outside the assigned-plans mode and a manual start.
  if (!self->assignedPlansOnly() && !manualStart &&
      (co_await self->settings_->values(self->userID_)).preparation() == "新期准备") {
    const double remaining = draw.drawnAt.plus(10.0).secondsSince(clock.now());
    if (remaining > 0) {
      self->progress_ = "等新期准备";
      co_await self->ports_.onCycleChanged();
      self.reset();
      co_await distributeSleep(clock, std::min(remaining, kNewPeriodWaitCap));
      self = weak.lock();
      if (!self) co_return std::nullopt;
    }
  }

  // 7-8
  if (!co_await self->scheduler_->isExecutionCurrent(generation)) co_return std::nullopt;
  self->progress_ = "分销中";
  co_await self->ports_.onCycleChanged();

  // 9-10
  co_await self->planSource_->set(plan, D, self->remotePlanName_);
  const auto seed = self->replaySeed(plan, D);

  // 11-15: settings, preparation (once more after closing a stuck period) and freeze; any failure
  // takes the failure path.
  std::optional<distribution::DistributionAllocatorSettings> settings;
  std::optional<distribution::PreparedUnifiedDistributionCycle> prepared;
  std::optional<distribution::PreparedUnifiedDistributionCycle> frozen;
  const DistributionCycleID C(kit::Uuid::random());
  kit::Decimal total = kit::Decimal::zero();
  std::exception_ptr failure;
  try {
    std::optional<foundation::ProductID> primary;
    if (!plan.entries.empty()) primary = plan.entries.front().productID;
    settings = co_await self->allocatorSettings(self, std::move(primary));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // 12
    if (!co_await self->scheduler_->isExecutionCurrent(generation)) co_return std::nullopt;
    // 13
    try {
      try {
        prepared = co_await self->scheduler_->prepare(draw, *settings, seed, C, clock.now(), self->assignedAccountID_);
      } catch (...) {
        auto first = std::current_exception();
        if (!distributeAlreadyFrozen(first)) throw;
      }
      if (!prepared) {
        auto stuck = (co_await self->scheduler_->runtimeSnapshot()).targetPeriod;
        if (!stuck) stuck = self->frozenPeriod_;
        if (stuck) {
          log("调度器仍停在 " + stuck->rawValue() + " 期冻结状态，先收口再分配 " + T.rawValue() + " 期");
          co_await self->scheduler_->closePeriod(*stuck);
        }
        self->frozenPeriod_.reset();
        prepared = co_await self->scheduler_->prepare(draw, *settings, seed, C, clock.now(), self->assignedAccountID_);
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (!failure) {
    // 14
    if (!co_await self->scheduler_->isExecutionCurrent(generation)) co_return std::nullopt;
    // 15
    try {
      for (const auto& entry : plan.entries) total += entry.amount.value();
      frozen = co_await self->scheduler_->freezePreparedCycle(total);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    co_await self->distributionFailed(self, plan, draw, settings, failure);
    co_return std::nullopt;
  }

  // 16-17
  co_await self->doWriteDistributionReport(self, C, frozen->context.targetPeriod, D, prepared->allocation);
  if (const auto excluded = exclusionSummary(prepared->allocation); !excluded.empty()) {
    std::string joined;
    for (const auto& text : excluded) joined += (joined.empty() ? "" : " ") + text;
    log(T.rawValue() + " 期分配排除：" + joined);
  }

  // 18: the freeze is recorded.
  self->frozenPlanTotal_ = PlanTotal{C, total};
  self->frozenPeriod_ = T;
  self->currentCycleID_ = C;
  self->handedPeriods_.insert(T.rawValue());
  self->progress_ = "分销完成";
  log(T.rawValue() + " 期分配已冻结（" + std::to_string(frozen->commands.size()) + " 条命令）");

  // 19: the submit-time wait.
  const auto milliseconds = co_await self->ports_.submissionDelay();
  const double remaining =
      draw.drawnAt.plus(static_cast<double>(milliseconds) / 1000.0).secondsSince(clock.now());
  if (remaining > 0) {
    self->progress_ = "等提交时间";
    co_await self->ports_.onCycleChanged();
    log("按提交时间 " + std::to_string(milliseconds) + " 毫秒，等 " + distributeFixed("%.1f", remaining) + " 秒后提交");
    distribution::LedgerCrashPoint::reach(kSubmitTimeWait);
    self.reset();
    co_await distributeSleep(clock, std::min(remaining, kSubmitWaitCap));
    self = weak.lock();
    if (!self) co_return std::nullopt;
  }

  // 20: a run that ended keeps the cycle frozen and hands nothing over.
  if (!co_await self->scheduler_->isExecutionCurrent(generation)) co_return std::nullopt;

  // 21-22: the hand-over.
  const auto now = clock.now();
  log(T.rawValue() + " 期进入提交 at=" + timestamp(now) + " sinceDraw=" +
      distributeFixed("%.3f", now.secondsSince(draw.drawnAt)) + "s");
  co_await self->doSubmitPlatform(self, std::move(*frozen), C, D);
  self->scheduleSealPrepare(T);
  co_await self->ports_.onCycleChanged();
  co_return C;
}

}  // namespace orv::executor
