#include "assistant/WorkflowRecords.h"

#include "kit/Text.h"

namespace orv::assistant {

WorkflowStableHistorySnapshot::WorkflowStableHistorySnapshot(std::uint64_t generation, std::uint64_t revision,
                                                             std::string_view latestCompletedPeriod,
                                                             std::int64_t recordCount, std::string_view contentDigest)
    : generation_(generation),
      revision_(revision),
      latestCompletedPeriod_(kit::text::trim(latestCompletedPeriod)),
      recordCount_(recordCount),
      contentDigest_(kit::text::trim(contentDigest)) {
  const std::size_t periodLength = latestCompletedPeriod_.size();
  const bool periodValid = periodLength >= 5 && periodLength <= 12 && kit::text::isAsciiDigits(latestCompletedPeriod_);
  if (generation_ < 1 || revision_ < 1 || !periodValid || recordCount_ <= 0 ||
      kit::text::graphemeCount(contentDigest_) < 16) {
    throw OrvaneAssistantWorkflowError(InvalidHistorySnapshot{});
  }
}

}  // namespace orv::assistant
