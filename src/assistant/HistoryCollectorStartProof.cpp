#include "assistant/HistoryCollectorStartProof.h"

#include "assistant/AutomaticStrategyRecords.h"

namespace orv::assistant {

void HistoryCollectorStartProof::validate() const {
  const bool countersValid =
      sessionGeneration != 0 && configRevision != 0 && productGeneration != 0 && productRevision != 0;
  bool admitted = false;
  if (countersValid) {
    switch (holder.kind()) {
      case BrowserScopeKind::captureSource:
        admitted = readiness == HistoryCollectorReadiness::captureSourceReady && explicitStart;
        break;
      case BrowserScopeKind::account:
        admitted = readiness == HistoryCollectorReadiness::authenticatedAccount;
        break;
    }
  }
  if (!admitted) throw HistoryCollectorStartProofError(start_proof_error::NotReady{});
}

HistoryCorrectionDisposition HistoryCorrectionGate::decide(HistoryDependentPlanStage stage, std::uint64_t generation,
                                                           std::uint64_t revision) {
  using D = HistoryCorrectionDisposition;
  if (generation == 0 || revision == 0) {
    throw AutomaticStrategyPersistenceError(automatic_error::InvalidRecord{});
  }
  switch (stage) {
    case HistoryDependentPlanStage::noPlan:
      return D{D::ConsumeNormally{}};
    case HistoryDependentPlanStage::generated:
      return D{D::Recompute{generation, revision}};
    case HistoryDependentPlanStage::armed:
      return D{D::SupersedeSchedule{}};
    case HistoryDependentPlanStage::executionCreated:
    case HistoryDependentPlanStage::requestSent:
      break;
  }
  return D{D::PreserveExecutionAndRequireVerification{}};
}

}  // namespace orv::assistant
