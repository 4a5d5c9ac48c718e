#pragma once

// Values of the assistant's submission workflow that the execution rules hand on: the events of the
// takeover intervention log, the workflow's error and the proven stable draw history a decision was
// made on. The workflow itself is not built yet.

#include <cstdint>
#include <string>
#include <string_view>

#include <vector>

#include "assistant/StrategyInstanceValues.h"
#include "foundation/CaseError.h"
#include "foundation/OverviewAllocation.h"
#include "foundation/RawValueEnum.h"

namespace orv::assistant {

// The kinds of event of the takeover intervention log that an automatic dismissal writes.
enum class InterventionLogEvent {
  autoVoidedAfterSeal,      // the period's betting closed and the platform shows no order
  autoReleasedPeriodDrawn,  // the period was drawn and the execution can no longer be verified
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::InterventionLogEvent> {
  using E = assistant::InterventionLogEvent;
  static constexpr RawValueTable<E, 2> table{
      {{{E::autoVoidedAfterSeal, "auto_voided_after_seal"}, {E::autoReleasedPeriodDrawn, "auto_released_period_drawn"}}},
      "InterventionLogEvent"};
};
}  // namespace orv::foundation

namespace orv::assistant {

namespace workflow_case {
using foundation::error_case::Plain;
}

// The refusals of the submission workflow's values; no payloads, no message.
using OrvaneAssistantWorkflowError =
    foundation::CaseError<workflow_case::Plain<"invalidHistorySnapshot">, workflow_case::Plain<"invalidStrategyDecision">,
                          workflow_case::Plain<"strategyAccountSetMismatch">>;
using InvalidHistorySnapshot = workflow_case::Plain<"invalidHistorySnapshot">;
using InvalidStrategyDecision = workflow_case::Plain<"invalidStrategyDecision">;
using StrategyAccountSetMismatch = workflow_case::Plain<"strategyAccountSetMismatch">;

// The proven stable draw history a strategy decision was made on.
class WorkflowStableHistorySnapshot {
 public:
  // Trims both texts of white space and newlines and keeps the trimmed texts. Throws
  // OrvaneAssistantWorkflowError invalidHistorySnapshot unless generation and revision are at least 1,
  // the period is 5 to 12 ASCII digits, the record count is above 0 and the digest has at least 16
  // characters.
  WorkflowStableHistorySnapshot(std::uint64_t generation, std::uint64_t revision, std::string_view latestCompletedPeriod,
                                std::int64_t recordCount, std::string_view contentDigest);

  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  const std::string& latestCompletedPeriod() const noexcept { return latestCompletedPeriod_; }
  std::int64_t recordCount() const noexcept { return recordCount_; }
  const std::string& contentDigest() const noexcept { return contentDigest_; }

  friend bool operator==(const WorkflowStableHistorySnapshot&, const WorkflowStableHistorySnapshot&) = default;

 private:
  std::uint64_t generation_;
  std::uint64_t revision_;
  std::string latestCompletedPeriod_;
  std::int64_t recordCount_;
  std::string contentDigest_;
};

// The validated view of one strategy plan decision: instance, versions, the history proof it was made
// on, the target period and the allocations.
class WorkflowStrategyDecisionSnapshot {
 public:
  // Trims the digest and the two periods and keeps them trimmed; keeps everything else as passed.
  // Throws OrvaneAssistantWorkflowError invalidStrategyDecision unless every version and history
  // number is at least 1, the digest has at least 16 characters, both periods are 5 to 12 ASCII digits,
  // there are allocations, each of exactly the target period, and their accounts fit the scope (for
  // an account scope exactly that account).
  WorkflowStrategyDecisionSnapshot(StrategyInstanceID instanceID, StrategyInstanceScope scope, std::uint64_t generation,
                                   std::uint64_t revision, StrategyInstancePhase strategyPhase,
                                   std::uint64_t basedOnHistoryGeneration, std::uint64_t basedOnHistoryRevision,
                                   std::int64_t basedOnHistoryRecordCount, std::string_view basedOnHistoryContentDigest,
                                   std::string_view basedOnLatestCompletedPeriod, std::string_view targetPeriod,
                                   std::vector<foundation::OverviewAllocation> allocations);

  const StrategyInstanceID& instanceID() const noexcept { return instanceID_; }
  const StrategyInstanceScope& scope() const noexcept { return scope_; }
  std::uint64_t generation() const noexcept { return generation_; }
  std::uint64_t revision() const noexcept { return revision_; }
  StrategyInstancePhase strategyPhase() const noexcept { return strategyPhase_; }
  std::uint64_t basedOnHistoryGeneration() const noexcept { return basedOnHistoryGeneration_; }
  std::uint64_t basedOnHistoryRevision() const noexcept { return basedOnHistoryRevision_; }
  std::int64_t basedOnHistoryRecordCount() const noexcept { return basedOnHistoryRecordCount_; }
  const std::string& basedOnHistoryContentDigest() const noexcept { return basedOnHistoryContentDigest_; }
  const std::string& basedOnLatestCompletedPeriod() const noexcept { return basedOnLatestCompletedPeriod_; }
  const std::string& targetPeriod() const noexcept { return targetPeriod_; }
  const std::vector<foundation::OverviewAllocation>& allocations() const noexcept { return allocations_; }

  friend bool operator==(const WorkflowStrategyDecisionSnapshot&, const WorkflowStrategyDecisionSnapshot&) = default;

 private:
  StrategyInstanceID instanceID_;
  StrategyInstanceScope scope_;
  std::uint64_t generation_;
  std::uint64_t revision_;
  StrategyInstancePhase strategyPhase_;
  std::uint64_t basedOnHistoryGeneration_;
  std::uint64_t basedOnHistoryRevision_;
  std::int64_t basedOnHistoryRecordCount_;
  std::string basedOnHistoryContentDigest_;
  std::string basedOnLatestCompletedPeriod_;
  std::string targetPeriod_;
  std::vector<foundation::OverviewAllocation> allocations_;
};

}  // namespace orv::assistant
