#pragma once

// Which signal may start plan generation and sending. Strategy plans follow from the draw history and
// are generated only once a draw is stored; custom plans are composed without waiting for a draw; no
// plan is generated while the next scheduled opening lies in the daily stop; a plan is sent only on the
// opening signal. Each rule is an assertion that returns when the action is allowed and throws a
// PlanOriginationError with the user's text when it is not. The gate keeps no state.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/CaseError.h"
#include "foundation/RawValueEnum.h"

namespace orv::assistant {

enum class PlanOriginationSignal { drawDataIngested, openingSignal, timer, manualComposition };
enum class PlanOriginationLine { customPlan, strategy };
enum class ScheduledOpenDailyBreakVerdict { outsideDailyBreak, insideDailyBreak, invalidSchedule };

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::PlanOriginationSignal> {
  using E = assistant::PlanOriginationSignal;
  static constexpr RawValueTable<E, 4> table{{{{E::drawDataIngested, "draw_data_ingested"},
                                               {E::openingSignal, "opening_signal"},
                                               {E::timer, "timer"},
                                               {E::manualComposition, "manual_composition"}}},
                                             "PlanOriginationSignal"};
};
template <>
struct RawValues<assistant::PlanOriginationLine> {
  using E = assistant::PlanOriginationLine;
  static constexpr RawValueTable<E, 2> table{{{{E::customPlan, "custom_plan"}, {E::strategy, "strategy"}}},
                                             "PlanOriginationLine"};
};
template <>
struct RawValues<assistant::ScheduledOpenDailyBreakVerdict> {
  using E = assistant::ScheduledOpenDailyBreakVerdict;
  static constexpr RawValueTable<E, 3> table{{{{E::outsideDailyBreak, "outside_daily_break"},
                                               {E::insideDailyBreak, "inside_daily_break"},
                                               {E::invalidSchedule, "invalid_schedule"}}},
                                             "ScheduledOpenDailyBreakVerdict"};
};
}  // namespace orv::foundation

namespace orv::assistant {

namespace origination_case {
using foundation::error_case::Plain;
using foundation::error_case::Value;
struct DispatchSignalMismatch {
  static constexpr std::string_view kCode = "dispatchSignalMismatch";
  PlanOriginationLine line = PlanOriginationLine::strategy;
  PlanOriginationSignal signal = PlanOriginationSignal::timer;
  friend bool operator==(const DispatchSignalMismatch&, const DispatchSignalMismatch&) = default;
};
}  // namespace origination_case

// A refused generation or sending; userMessage() is the text for the user.
struct PlanOriginationError
    : foundation::CaseError<origination_case::Value<"strategyGenerationRequiresDrawData", PlanOriginationSignal>,
                            origination_case::DispatchSignalMismatch,
                            origination_case::Plain<"customPlanMustNotWaitForDrawData">,
                            origination_case::Plain<"dailyStopSuspendsPlanGeneration">,
                            origination_case::Plain<"dailyScheduleConfigurationInvalid">> {
  using CaseError::CaseError;
  using StrategyGenerationRequiresDrawData =
      origination_case::Value<"strategyGenerationRequiresDrawData", PlanOriginationSignal>;
  using DispatchSignalMismatch = origination_case::DispatchSignalMismatch;
  using CustomPlanMustNotWaitForDrawData = origination_case::Plain<"customPlanMustNotWaitForDrawData">;
  using DailyStopSuspendsPlanGeneration = origination_case::Plain<"dailyStopSuspendsPlanGeneration">;
  using DailyScheduleConfigurationInvalid = origination_case::Plain<"dailyScheduleConfigurationInvalid">;

  std::string userMessage() const;
};

// The refusal a verdict stands for: none outside the daily break, dailyStopSuspendsPlanGeneration
// inside it, dailyScheduleConfigurationInvalid for an invalid schedule.
std::optional<PlanOriginationError> planOriginationError(ScheduledOpenDailyBreakVerdict verdict);

struct PlanOriginationGate {
  // Only on drawDataIngested; else strategyGenerationRequiresDrawData(signal).
  static void assertStrategyMayGenerate(PlanOriginationSignal signal);
  // On every signal but drawDataIngested (customPlanMustNotWaitForDrawData).
  static void assertCustomPlanMayGenerate(PlanOriginationSignal signal);
  // dailyStopSuspendsPlanGeneration when the scheduled opening lies in the daily break.
  static void assertMayGenerateOutsideDailyStop(bool scheduledOpenInDailyBreak);
  // insideDailyBreak → dailyStopSuspendsPlanGeneration, invalidSchedule → dailyScheduleConfigurationInvalid.
  static void assertMayGenerateOutsideDailyStop(ScheduledOpenDailyBreakVerdict verdict);
  // Only on openingSignal, for either line; else dispatchSignalMismatch(line, signal).
  static void assertMayDispatch(PlanOriginationLine line, PlanOriginationSignal signal);
};

}  // namespace orv::assistant
