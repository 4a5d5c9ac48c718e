#include "assistant/ExecutionPolicies.h"

#include <algorithm>

#include "foundation/PeriodNumber.h"

namespace orv::assistant {

DistributionParticipation TakeoverDistributionPolicy::reconcile(const foundation::AccountInstanceID& accountInstanceID,
                                                                const DistributionParticipation& current,
                                                                const std::vector<ExecutionRecord>& executions,
                                                                bool trustedExecutionSnapshot) {
  const auto takeover = std::find_if(executions.begin(), executions.end(), [&](const ExecutionRecord& r) {
    return r.accountInstanceID() == accountInstanceID && r.requiresManualTakeover();
  });
  if (takeover != executions.end()) {
    if (current.disabled) return current;
    return DistributionParticipation{true, foundation::DistributionDisabledSource::takeover, takeover->plan.period};
  }
  if (trustedExecutionSnapshot && current.disabled &&
      current.source == foundation::DistributionDisabledSource::takeover) {
    return DistributionParticipation{false, std::nullopt, ""};
  }
  return current;
}

ExecutionArchiveRejection::ExecutionArchiveRejection(ExecutionArchiveRejectionCode rejection)
    : kit::Error(std::string(foundation::toString(rejection))), rejection_(rejection) {}

bool ExecutionArchiveEligibility::numericIsBefore(std::string_view a, std::string_view b) {
  // Only ASCII digits make a period number: other Unicode digits, and texts of equal length compared
  // by code point, would let "١٢٣" pass for a period before "999".
  const auto first = foundation::PeriodNumber::parse(a);
  const auto second = foundation::PeriodNumber::parse(b);
  return first && second && *first < *second;
}

void ExecutionArchiveEligibility::validate(const std::vector<ExecutionArchiveCandidate>& candidates,
                                           const std::set<foundation::AccountInstanceID>& expectedAccounts,
                                           const std::map<std::string, std::int64_t>& expectedRevisions,
                                           std::string_view period, std::string_view currentAuthorityTargetPeriod,
                                           bool batchClosed) {
  using Code = ExecutionArchiveRejectionCode;
  const auto reject = [](Code code) { return ExecutionArchiveRejection(code); };
  if (!batchClosed) throw reject(Code::batchNotClosed);
  if (!numericIsBefore(period, currentAuthorityTargetPeriod)) throw reject(Code::currentOrFuturePeriod);
  if (candidates.empty() || period.empty() ||
      std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.period != period; })) {
    throw reject(Code::mixedPeriod);
  }
  std::set<foundation::AccountInstanceID> accounts;
  std::set<std::string> keys;
  bool repeatedKey = false;
  for (const auto& candidate : candidates) {
    accounts.insert(candidate.accountInstanceID);
    repeatedKey = repeatedKey || !keys.insert(candidate.idempotencyKey).second;
  }
  std::set<std::string> expectedKeys;
  for (const auto& [key, revision] : expectedRevisions) expectedKeys.insert(key);
  if (accounts != expectedAccounts || repeatedKey || keys != expectedKeys) throw reject(Code::expectedSetMismatch);
  for (const auto& candidate : candidates) {
    if (candidate.status != ExecutionStatus::verified || candidate.sendEvidence != SendEvidence::sent ||
        candidate.requiresManualTakeover) {
      throw reject(Code::unsafeExecutionState);
    }
  }
  for (const auto& candidate : candidates) {
    if (expectedRevisions.at(candidate.idempotencyKey) != candidate.revision) throw reject(Code::revisionDrift);
  }
}

}  // namespace orv::assistant
