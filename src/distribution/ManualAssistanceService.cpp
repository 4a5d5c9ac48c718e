#include "distribution/ManualAssistanceService.h"

#include <string>

namespace orv::distribution {

std::string_view toString(ManualAssistanceClearFailure failure) noexcept {
  switch (failure) {
    case ManualAssistanceClearFailure::noActivePause: return "noActivePause";
    case ManualAssistanceClearFailure::snapshotIdentityMismatch: return "snapshotIdentityMismatch";
    case ManualAssistanceClearFailure::completionIdentityMismatch: return "completionIdentityMismatch";
    case ManualAssistanceClearFailure::actionMismatch: return "actionMismatch";
    case ManualAssistanceClearFailure::periodMismatch: return "periodMismatch";
    case ManualAssistanceClearFailure::boundaryPeriodMismatch: return "boundaryPeriodMismatch";
  }
  return "noActivePause";
}

ManualAssistanceClearError::ManualAssistanceClearError(ManualAssistanceClearFailure failure)
    : kit::Error(std::string(toString(failure))), failure_(failure) {}

namespace ManualAssistanceService {

ManualAssistanceClearance complete(const AccountDistributionSnapshot& snapshot,
                                   const foundation::AccountActionIdentity& completionIdentity,
                                   const DistributionFreezeBoundary& boundary) {
  using enum ManualAssistanceClearFailure;
  if (!snapshot.manualAssistance) throw ManualAssistanceClearError(noActivePause);
  const foundation::AccountActionIdentity& paused = snapshot.manualAssistance->identity;
  if (paused.session != snapshot.identity) throw ManualAssistanceClearError(snapshotIdentityMismatch);
  if (completionIdentity.session != snapshot.identity) throw ManualAssistanceClearError(completionIdentityMismatch);
  if (completionIdentity.actionID != paused.actionID) throw ManualAssistanceClearError(actionMismatch);
  if (completionIdentity.targetPeriod != paused.targetPeriod) throw ManualAssistanceClearError(periodMismatch);
  if (boundary.targetPeriod != paused.targetPeriod) throw ManualAssistanceClearError(boundaryPeriodMismatch);

  ManualAssistanceClearance clearance{snapshot, ManualAssistanceFreezeEffect::clearedBeforeFreeze};
  clearance.snapshot.manualAssistance.reset();
  if (boundary.state == DistributionFreezeState::frozen) {
    clearance.freezeEffect = ManualAssistanceFreezeEffect::clearedAfterFreeze;
  }
  return clearance;
}

}  // namespace ManualAssistanceService

}  // namespace orv::distribution
