#include "assistant/PlanOriginationGate.h"

#include "assistant/PostBetOdds.h"

namespace orv::assistant {

std::string PlanOriginationError::userMessage() const {
  using E = PlanOriginationError;
  if (const auto* c = as<E::StrategyGenerationRequiresDrawData>()) {
    return "策略计划只能在开奖数据入库之后生成（收到的是 " + std::string(foundation::toString(c->value)) + "）";
  }
  if (const auto* c = as<E::DispatchSignalMismatch>()) {
    return std::string(foundation::toString(c->line)) + " 的发送信号不能是 " +
           std::string(foundation::toString(c->signal));
  }
  if (is<E::CustomPlanMustNotWaitForDrawData>()) return "计划（custom）不等开奖数据，不能挂在开奖入库事件上";
  if (is<E::DailyStopSuspendsPlanGeneration>()) return "下一期落在停盘时间内，暂不出计划（预热时间才恢复）";
  return "停盘时间配置无效（六个停盘/预热/恢复时刻没填全），暂不出计划；请到「设置 → 时间设置」补齐";
}

void PlanOriginationGate::assertStrategyMayGenerate(PlanOriginationSignal signal) {
  if (signal != PlanOriginationSignal::drawDataIngested) {
    throw PlanOriginationError(PlanOriginationError::StrategyGenerationRequiresDrawData{signal});
  }
}

void PlanOriginationGate::assertCustomPlanMayGenerate(PlanOriginationSignal signal) {
  if (signal == PlanOriginationSignal::drawDataIngested) {
    throw PlanOriginationError(PlanOriginationError::CustomPlanMustNotWaitForDrawData{});
  }
}

void PlanOriginationGate::assertMayGenerateOutsideDailyStop(bool scheduledOpenInDailyBreak) {
  if (ScheduledInterfaceThrottle::planGenerationSuspended(scheduledOpenInDailyBreak)) {
    throw PlanOriginationError(PlanOriginationError::DailyStopSuspendsPlanGeneration{});
  }
}

std::optional<PlanOriginationError> planOriginationError(ScheduledOpenDailyBreakVerdict verdict) {
  switch (verdict) {
    case ScheduledOpenDailyBreakVerdict::outsideDailyBreak:
      return std::nullopt;
    case ScheduledOpenDailyBreakVerdict::insideDailyBreak:
      return PlanOriginationError(PlanOriginationError::DailyStopSuspendsPlanGeneration{});
    case ScheduledOpenDailyBreakVerdict::invalidSchedule:
      return PlanOriginationError(PlanOriginationError::DailyScheduleConfigurationInvalid{});
  }
  return std::nullopt;
}

void PlanOriginationGate::assertMayGenerateOutsideDailyStop(ScheduledOpenDailyBreakVerdict verdict) {
  if (auto error = planOriginationError(verdict)) throw std::move(*error);
}

void PlanOriginationGate::assertMayDispatch(PlanOriginationLine line, PlanOriginationSignal signal) {
  if (signal != PlanOriginationSignal::openingSignal) {
    throw PlanOriginationError(PlanOriginationError::DispatchSignalMismatch{line, signal});
  }
}

}  // namespace orv::assistant
