#include "assistant/WorkflowRecords.h"

#include "kit/Text.h"

namespace orv::assistant {

namespace {

// A draw period of the workflow's snapshots: 5 to 12 ASCII digits (digits of other scripts never name
// a period of this program).
bool isWorkflowPeriod(std::string_view period) {
  return period.size() >= 5 && period.size() <= 12 && kit::text::isAsciiDigits(period);
}

}  // namespace

WorkflowStableHistorySnapshot::WorkflowStableHistorySnapshot(std::uint64_t generation, std::uint64_t revision,
                                                             std::string_view latestCompletedPeriod,
                                                             std::int64_t recordCount, std::string_view contentDigest)
    : generation_(generation),
      revision_(revision),
      latestCompletedPeriod_(kit::text::trim(latestCompletedPeriod)),
      recordCount_(recordCount),
      contentDigest_(kit::text::trim(contentDigest)) {
  if (generation_ < 1 || revision_ < 1 || !isWorkflowPeriod(latestCompletedPeriod_) || recordCount_ <= 0 ||
      kit::text::graphemeCount(contentDigest_) < 16) {
    throw OrvaneAssistantWorkflowError(InvalidHistorySnapshot{});
  }
}

WorkflowStrategyDecisionSnapshot::WorkflowStrategyDecisionSnapshot(
    StrategyInstanceID instanceID, StrategyInstanceScope scope, std::uint64_t generation, std::uint64_t revision,
    StrategyInstancePhase strategyPhase, std::uint64_t basedOnHistoryGeneration, std::uint64_t basedOnHistoryRevision,
    std::int64_t basedOnHistoryRecordCount, std::string_view basedOnHistoryContentDigest,
    std::string_view basedOnLatestCompletedPeriod, std::string_view targetPeriod,
    std::vector<foundation::OverviewAllocation> allocations)
    : instanceID_(std::move(instanceID)),
      scope_(std::move(scope)),
      generation_(generation),
      revision_(revision),
      strategyPhase_(strategyPhase),
      basedOnHistoryGeneration_(basedOnHistoryGeneration),
      basedOnHistoryRevision_(basedOnHistoryRevision),
      basedOnHistoryRecordCount_(basedOnHistoryRecordCount),
      basedOnHistoryContentDigest_(kit::text::trim(basedOnHistoryContentDigest)),
      basedOnLatestCompletedPeriod_(kit::text::trim(basedOnLatestCompletedPeriod)),
      targetPeriod_(kit::text::trim(targetPeriod)),
      allocations_(std::move(allocations)) {
  const auto refuse = [] { return OrvaneAssistantWorkflowError(InvalidStrategyDecision{}); };
  if (generation_ < 1 || revision_ < 1 || basedOnHistoryGeneration_ < 1 || basedOnHistoryRevision_ < 1 ||
      basedOnHistoryRecordCount_ <= 0 || kit::text::graphemeCount(basedOnHistoryContentDigest_) < 16 ||
      !isWorkflowPeriod(basedOnLatestCompletedPeriod_) || !isWorkflowPeriod(targetPeriod_) || allocations_.empty()) {
    throw refuse();
  }
  for (const auto& allocation : allocations_) {
    if (allocation.period != targetPeriod_) throw refuse();
    if (const auto* account = scope_.accountInstanceID(); account && allocation.accountInstanceID != *account) {
      throw refuse();
    }
  }
}

}  // namespace orv::assistant
