#include "assistant/PostBetOdds.h"

#include "assistant/ExecutionVocabulary.h"

namespace orv::assistant {

using kit::json::ObjectReader;
using kit::json::ObjectWriter;

kit::json::Value toJson(const PostBetOddsDeviation& deviation) {
  return ObjectWriter()
      .field("itemKey", deviation.itemKey)
      .field("actualOdds", deviation.actualOdds)
      .field("presetOdds", deviation.presetOdds)
      .field("baseline", foundation::toJson(deviation.baseline))
      .field("difference", deviation.difference)
      .field("decreasePercent", deviation.decreasePercent)
      .take();
}

void fromJson(const kit::json::Value& value, PostBetOddsDeviation& deviation) {
  const ObjectReader reader(value);
  deviation.itemKey = reader.required<std::string>("itemKey");
  deviation.actualOdds = reader.required<kit::Decimal>("actualOdds");
  deviation.presetOdds = reader.required<kit::Decimal>("presetOdds");
  deviation.baseline = reader.required<PostBetOddsBaseline>("baseline");
  deviation.difference = reader.required<kit::Decimal>("difference");
  deviation.decreasePercent = reader.required<kit::Decimal>("decreasePercent");
}

kit::json::Value toJson(const PostBetOddsStreakRow& row) {
  return ObjectWriter().field("period", row.period).field("deviations", row.deviations).take();
}

void fromJson(const kit::json::Value& value, PostBetOddsStreakRow& row) {
  const ObjectReader reader(value);
  row.period = reader.required<std::string>("period");
  row.deviations = reader.required<std::vector<PostBetOddsDeviation>>("deviations");
}

kit::json::Value toJson(const PostBetOddsEvaluation& evaluation) {
  return ObjectWriter()
      .field("account", evaluation.account)
      .field("period", evaluation.period)
      .field("hasDeviation", evaluation.hasDeviation)
      .field("deviations", evaluation.deviations)
      .field("consecutivePeriods", evaluation.consecutivePeriods)
      .field("consecutiveDetails", evaluation.consecutiveDetails)
      .take();
}

void fromJson(const kit::json::Value& value, PostBetOddsEvaluation& evaluation) {
  const ObjectReader reader(value);
  evaluation.account = reader.required<std::string>("account");
  evaluation.period = reader.required<std::string>("period");
  evaluation.hasDeviation = reader.required<bool>("hasDeviation");
  evaluation.deviations = reader.required<std::vector<PostBetOddsDeviation>>("deviations");
  evaluation.consecutivePeriods = reader.required<std::int64_t>("consecutivePeriods");
  evaluation.consecutiveDetails = reader.required<std::vector<PostBetOddsStreakRow>>("consecutiveDetails");
}

}  // namespace orv::assistant
