#pragma once

// The built-in automatic strategy A10: a ladder of ten stakes walked over the sequence of draw totals.
// While the totals stay away from the extremes it climbs one rung per draw; an extreme total sends it
// into one repeat period with its own stake; past the tenth rung it waits, staking nothing, until the
// next extreme total. Everything here is a value or a pure function over values; the caller keeps the
// runtime. The start-up reconciliation brings a saved runtime up to date from the draw history.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/CaseError.h"
#include "assistant/ExecutionVocabulary.h"  // the JSON form of raw-valued enumerations
#include "foundation/RawValueEnum.h"
#include "kit/Json.h"

namespace orv::assistant {

enum class A10RuntimeState { normal, repeatOnce, wait };

// Whether an automatic strategy runs: "stopped", "running" or "paused".
enum class A10RunStatus { stopped, running, paused };
// A saved status restored: "running" and "paused" as they are, anything else (or nothing) stopped.
A10RunStatus restoringA10RunStatus(const std::optional<std::string>& saved);
enum class A10TransitionKind { activated, advanced, ignoredDuplicate, waitingGap };

namespace a10_case {
using foundation::error_case::Plain;
}

// The failures of the strategy; no payloads, no message texts.
using A10StrategyError =
    foundation::CaseError<a10_case::Plain<"invalidDefinition">, a10_case::Plain<"invalidRuntime">,
                          a10_case::Plain<"invalidDraw">, a10_case::Plain<"missingRecoveryBaseline">,
                          a10_case::Plain<"periodOverflow">>;
namespace a10_error {
using InvalidDefinition = a10_case::Plain<"invalidDefinition">;
using InvalidRuntime = a10_case::Plain<"invalidRuntime">;
using InvalidDraw = a10_case::Plain<"invalidDraw">;
using MissingRecoveryBaseline = a10_case::Plain<"missingRecoveryBaseline">;
using PeriodOverflow = a10_case::Plain<"periodOverflow">;
}  // namespace a10_error

// The parameters: the ladder of ten side amounts, the repeat amount and the two extreme bounds (a total
// at or below extremeSmallMaximum, or at or above extremeBigMinimum, is extreme).
struct A10StrategyDefinition {
  std::vector<std::int64_t> normalSideAmounts;
  std::int64_t repeatSideAmount = 0;
  std::int64_t extremeSmallMaximum = 0;
  std::int64_t extremeBigMinimum = 0;

  // Ten amounts above zero, a repeat amount above zero, small maximum below big minimum.
  void validate() const;
  // The fixed parameter set: 57 … 616, repeat 50, extremes ≤ 5 and ≥ 22.
  static const A10StrategyDefinition& electronFrozen();

  friend bool operator==(const A10StrategyDefinition&, const A10StrategyDefinition&) = default;
};

// The progress of one running strategy. Default-constructed it is the initial runtime.
struct A10StrategyRuntime {
  A10RuntimeState state = A10RuntimeState::normal;
  std::int64_t normalLevel = 1;
  bool activated = false;
  std::string lastProcessedPeriod;
  std::string readyTargetPeriod;
  std::string businessDay;
  std::uint64_t transitionCount = 0;

  // Level 1 to 10 (1 outside NORMAL); the two periods empty or 5 to 12 digits; the day empty or a
  // yyyy-mm-dd shape.
  void validate() const;

  friend bool operator==(const A10StrategyRuntime&, const A10StrategyRuntime&) = default;
};

// One draw as the strategy sees it. The constructor checks the period and day; decoding does not.
class A10DrawFact {
 public:
  // Throws invalidDraw unless the period has 5 to 12 digits and the day the yyyy-mm-dd shape.
  A10DrawFact(std::string period, std::int64_t total, std::string businessDay);
  // The values as they are (decoded draws).
  static A10DrawFact unchecked(std::string period, std::int64_t total, std::string businessDay);

  const std::string& period() const noexcept { return period_; }
  std::int64_t total() const noexcept { return total_; }
  const std::string& businessDay() const noexcept { return businessDay_; }

  friend bool operator==(const A10DrawFact&, const A10DrawFact&) = default;

 private:
  struct Unchecked {};
  A10DrawFact(Unchecked, std::string period, std::int64_t total, std::string businessDay)
      : period_(std::move(period)), total_(total), businessDay_(std::move(businessDay)) {}

  std::string period_;
  std::int64_t total_ = 0;
  std::string businessDay_;
};

// The result of one step: what it did, the state and level before it, the runtime after it, and the
// period whose draw the runtime expects or is ready for.
struct A10Transition {
  A10TransitionKind kind = A10TransitionKind::ignoredDuplicate;
  A10RuntimeState previousState = A10RuntimeState::normal;
  std::int64_t previousLevel = 1;
  A10StrategyRuntime runtime;
  std::optional<std::string> expectedPeriod;

  friend bool operator==(const A10Transition&, const A10Transition&) = default;
};

// The outcome of a start.
enum class A10StartReason {
  historyEmpty,
  legacyBaselineMissing,
  baselineMissing,
  readyCurrentPeriod,
  readyTargetPeriod,
  targetPeriodNotContiguous,
  currentPeriodInvalid,
  currentPeriodNotAllowed,
  currentPeriodNotContiguous,
};

struct A10StartReconciliation {
  A10StrategyRuntime runtime;
  std::vector<A10Transition> transitions;  // the advanced ones of the replay, in period order
  A10StartReason reason = A10StartReason::historyEmpty;
  std::string latestHistoryPeriod;
  bool legacyRecovered = false;
  bool currentEligible = false;
  bool targetEligible = false;

  friend bool operator==(const A10StartReconciliation&, const A10StartReconciliation&) = default;
};

struct A10AdvanceResult {
  A10StrategyRuntime runtime;
  std::vector<A10Transition> transitions;

  friend bool operator==(const A10AdvanceResult&, const A10AdvanceResult&) = default;
};

struct A10StartRequest {
  A10StrategyRuntime saved;
  std::vector<A10DrawFact> draws;  // any order
  A10StrategyDefinition definition;
  bool restart = false;
  std::string currentPeriod;
  std::string targetPeriod;
  std::string businessDay;
  bool allowCurrentPeriod = false;
  bool allowTargetPeriod = false;
};

// The operations of the strategy; all static, all pure.
struct A10AutomaticStrategy {
  // Anchors a runtime that is not activated yet on a baseline draw (its total is not used).
  static A10Transition activate(const A10StrategyRuntime& runtime, const A10DrawFact& baseline);
  // Takes the draw of the expected next period; earlier, duplicate and later draws leave the progress
  // as it was. A runtime that already counted 2^64 − 1 draws cannot count another: invalidRuntime.
  static A10Transition advance(const A10StrategyRuntime& runtime, const A10DrawFact& draw,
                               const A10StrategyDefinition& definition);
  static std::int64_t sideAmount(const A10StrategyRuntime& runtime, const A10StrategyDefinition& definition);
  // The runtime with a well-formed day stamped on; an empty or malformed day keeps its own.
  static A10StrategyRuntime prepareForBusinessDay(const A10StrategyRuntime& runtime, std::string_view businessDay);
  // The successor without leading zeros; empty for anything that is not a number below 2^64 − 1.
  static std::string nextPeriod(std::string_view period);
  // Whether a is a readable period after b; every readable period is after an unreadable one.
  static bool periodGreater(std::string_view a, std::string_view b);
  // The successor, or periodOverflow (an optional sign is accepted as in the standard reading).
  static std::string following(std::string_view period);

  // Start-up.
  static A10StartReconciliation reconcileStart(const A10StartRequest& request);
  static A10AdvanceResult advanceMany(const A10StrategyRuntime& runtime, const std::vector<A10DrawFact>& draws,
                                      const A10StrategyDefinition& definition);
  // A stable sort by period: readable periods by value first, then the others by their bytes.
  static std::vector<A10DrawFact> orderedValidDraws(std::vector<A10DrawFact> draws);
  // An activated runtime that never advanced and claims its ready period as already processed.
  static bool isLegacyStartPoison(const A10StrategyRuntime& runtime);
  // The period after which the history matters for a start; empty for the whole history.
  static std::string historyAfterPeriodForStart(const A10StrategyRuntime& runtime, bool restart);
  static std::string previousPeriod(std::string_view period);
};

kit::json::Value toJson(const A10StrategyDefinition& value);
A10StrategyDefinition fromJson(const kit::json::Value& value, kit::json::Tag<A10StrategyDefinition>);
kit::json::Value toJson(const A10StrategyRuntime& value);
A10StrategyRuntime fromJson(const kit::json::Value& value, kit::json::Tag<A10StrategyRuntime>);
kit::json::Value toJson(const A10DrawFact& value);
A10DrawFact fromJson(const kit::json::Value& value, kit::json::Tag<A10DrawFact>);
kit::json::Value toJson(const A10Transition& value);
A10Transition fromJson(const kit::json::Value& value, kit::json::Tag<A10Transition>);

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::A10RuntimeState> {
  using E = assistant::A10RuntimeState;
  static constexpr RawValueTable<E, 3> table{
      {{{E::normal, "NORMAL"}, {E::repeatOnce, "REPEAT"}, {E::wait, "WAIT"}}}, "A10RuntimeState"};
};
template <>
struct RawValues<assistant::A10RunStatus> {
  using E = assistant::A10RunStatus;
  static constexpr RawValueTable<E, 3> table{
      {{{E::stopped, "stopped"}, {E::running, "running"}, {E::paused, "paused"}}}, "A10RunStatus"};
};
template <>
struct RawValues<assistant::A10TransitionKind> {
  using E = assistant::A10TransitionKind;
  static constexpr RawValueTable<E, 4> table{{{{E::activated, "activated"},
                                               {E::advanced, "advanced"},
                                               {E::ignoredDuplicate, "ignoredDuplicate"},
                                               {E::waitingGap, "waitingGap"}}},
                                             "A10TransitionKind"};
};
template <>
struct RawValues<assistant::A10StartReason> {
  using E = assistant::A10StartReason;
  static constexpr RawValueTable<E, 9> table{{{{E::historyEmpty, "history_empty"},
                                               {E::legacyBaselineMissing, "legacy_baseline_missing"},
                                               {E::baselineMissing, "baseline_missing"},
                                               {E::readyCurrentPeriod, "ready_current_period"},
                                               {E::readyTargetPeriod, "ready_target_period"},
                                               {E::targetPeriodNotContiguous, "target_period_not_contiguous"},
                                               {E::currentPeriodInvalid, "current_period_invalid"},
                                               {E::currentPeriodNotAllowed, "current_period_not_allowed"},
                                               {E::currentPeriodNotContiguous, "current_period_not_contiguous"}}},
                                             "A10StartReason"};
};
}  // namespace orv::foundation
