#pragma once

// What the assistant keeps about odds after betting: the items the platform accepted at lower odds
// than the plan assumed, and the account's run of periods with such deviations. The tracker that
// produces them is not built yet; an execution record carries its result.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::assistant {

// Which odds a deviation was compared against.
enum class PostBetOddsBaseline {
  plan,    // the item's planned odds
  preset,  // the item's preset odds
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::PostBetOddsBaseline> {
  using E = assistant::PostBetOddsBaseline;
  static constexpr RawValueTable<E, 2> table{{{{E::plan, "plan"}, {E::preset, "preset"}}},
                                             "PostBetOddsDeviation.Baseline"};
};
}  // namespace orv::foundation

namespace orv::assistant {

// One item accepted at lower odds.
struct PostBetOddsDeviation {
  using Baseline = PostBetOddsBaseline;

  std::string itemKey;
  kit::Decimal actualOdds;
  kit::Decimal presetOdds;
  Baseline baseline = Baseline::plan;
  kit::Decimal difference;       // actual minus preset
  kit::Decimal decreasePercent;  // (preset - actual) / preset × 100

  friend bool operator==(const PostBetOddsDeviation&, const PostBetOddsDeviation&) = default;
};

// One period of a run of deviations.
struct PostBetOddsStreakRow {
  std::string period;
  std::vector<PostBetOddsDeviation> deviations;

  friend bool operator==(const PostBetOddsStreakRow&, const PostBetOddsStreakRow&) = default;
};

// The result of one check of odds after betting.
struct PostBetOddsEvaluation {
  std::string account;
  std::string period;
  bool hasDeviation = false;
  std::vector<PostBetOddsDeviation> deviations;
  std::int64_t consecutivePeriods = 0;
  std::vector<PostBetOddsStreakRow> consecutiveDetails;  // oldest first

  friend bool operator==(const PostBetOddsEvaluation&, const PostBetOddsEvaluation&) = default;
};

// Keys are the field names in order, every key required when reading; decimals as JSON numbers.
kit::json::Value toJson(const PostBetOddsDeviation& deviation);
void fromJson(const kit::json::Value& value, PostBetOddsDeviation& deviation);
kit::json::Value toJson(const PostBetOddsStreakRow& row);
void fromJson(const kit::json::Value& value, PostBetOddsStreakRow& row);
kit::json::Value toJson(const PostBetOddsEvaluation& evaluation);
void fromJson(const kit::json::Value& value, PostBetOddsEvaluation& evaluation);

// Whether plan generation waits: exactly while the next scheduled opening lies in the daily break.
struct ScheduledInterfaceThrottle {
  static constexpr bool planGenerationSuspended(bool scheduledOpenInDailyBreak) { return scheduledOpenInDailyBreak; }
};

}  // namespace orv::assistant
