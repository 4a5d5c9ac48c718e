#include <algorithm>
#include <set>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"
#include "foundation/AccountFactsValidator.h"

namespace orv::distribution::DistributionAllocator {

namespace {

std::string allocationErrorCode(DistributionAllocationFailureReason reason) { return std::string(toString(reason)); }

}  // namespace

AllocationError::AllocationError(DistributionAllocationFailureReason reason,
                                 std::vector<DistributionAccountExclusion> exclusions)
    : kit::Error(allocationErrorCode(reason)), reason_(reason), exclusions_(std::move(exclusions)) {}

bool isExecutionFactFailure(DistributionAccountExclusionReason reason) noexcept {
  using enum DistributionAccountExclusionReason;
  switch (reason) {
    case missingProduct:
    case missingPlay:
    case missingOdds:
    case invalidOdds:
    case missingRebate:
    case invalidRebate:
    case invalidLimit:
    case invalidExecutionFacts:
      return true;
    default:
      return false;
  }
}

std::string uuidText(const foundation::AccountID& accountID) { return accountID.rawValue().lowerString(); }

// The lower-case text of two UUIDs orders as their bytes do (fixed-width hexadecimal, '0'-'9' before
// 'a'-'f', hyphens at the same places), so the bytes are compared without building the texts.
bool accountOrder(const AccountDistributionSnapshot& a, const AccountDistributionSnapshot& b) noexcept {
  return a.identity.accountID < b.identity.accountID;
}

DistributionAccountExclusionReason exclusionReason(foundation::AccountFactsValidationFailure failure) noexcept {
  using F = foundation::AccountFactsValidationFailure;
  using R = DistributionAccountExclusionReason;
  switch (failure) {
    case F::invalidFinancialValue:
    case F::missingTotalPeriodLimit:
      return R::invalidLimit;
    case F::missingProduct:
      return R::missingProduct;
    case F::missingPlay:
      return R::missingPlay;
    case F::invalidIdentity:
    case F::identityMismatch:
      return R::sessionMismatch;
    case F::periodMismatch:
      return R::periodMismatch;
    case F::requestMismatch:
    case F::requestKindMismatch:
    case F::requestNotSucceeded:
      return R::missingExecutionFacts;
    case F::expiredBeforeCompletion:
    case F::leaseExpired:
      return R::expiredExecutionFacts;
    default:
      return R::invalidExecutionFacts;
  }
}

PreparedAccounts prepareAccounts(const DistributionAllocatorRequest& request) {
  std::vector<const AccountDistributionSnapshot*> ordered;
  ordered.reserve(request.accounts.size());
  for (const auto& snapshot : request.accounts) ordered.push_back(&snapshot);
  stableOrder(ordered, [](const auto* a, const auto* b) { return accountOrder(*a, *b); });

  PreparedAccounts result;
  std::optional<foundation::UserID> expectedUser;
  std::set<foundation::AccountID> seen;
  const auto& settings = request.settings;
  for (const AccountDistributionSnapshot* snapshot : ordered) {
    const foundation::AccountID& accountID = snapshot->identity.accountID;
    auto exclude = [&](DistributionAccountExclusionReason reason) {
      result.exclusions.push_back(DistributionAccountExclusion{accountID, reason});
    };
    if (!seen.insert(accountID).second) {
      result.failure = DistributionAllocationFailureReason::invalidPlanIdentity;
      continue;
    }
    if (!expectedUser) {
      expectedUser = snapshot->identity.userID;
    } else if (snapshot->identity.userID != *expectedUser) {
      result.failure = DistributionAllocationFailureReason::invalidPlanIdentity;
      continue;
    }
    if (snapshot->connection != AccountConnectionState::online) {
      exclude(DistributionAccountExclusionReason::loggedOut);
      continue;
    }
    if (snapshot->userParticipation != UserParticipationState::enabled) {
      exclude(DistributionAccountExclusionReason::userDisabled);
      continue;
    }
    if (snapshot->manualAssistance) {
      exclude(DistributionAccountExclusionReason::manualAssistancePaused);
      continue;
    }
    if (!snapshot->executionFacts) {
      exclude(DistributionAccountExclusionReason::missingExecutionFacts);
      continue;
    }
    if (const auto failure = foundation::AccountFactsValidator::validateExecutionLease(
            *snapshot->executionFacts, snapshot->identity, request.plan.targetPeriod, snapshot->executionRequest,
            snapshot->platformFactsContract, request.evaluatedAt)) {
      exclude(exclusionReason(*failure));
      continue;
    }
    const auto accountSettings = settings.accounts.find(accountID);
    if (accountSettings == settings.accounts.end() || !(accountSettings->second.actualShare.value() > 0) ||
        accountSettings->second.actualShare.value() > 10) {
      result.failure = DistributionAllocationFailureReason::invalidActualShare;
      continue;
    }
    if (const auto& minimum = accountSettings->second.minimumActualQuota) {
      try {
        const kit::Decimal actualQuota = DistributionDecimalMath::divide(
            DistributionDecimalMath::multiply(snapshot->executionFacts->facts.platformQuota.value(),
                                              accountSettings->second.actualShare.value()),
            DistributionDecimalMath::ten);
        if (actualQuota < minimum->value()) {
          exclude(DistributionAccountExclusionReason::belowMinimumQuota);
          continue;
        }
      } catch (const DistributionDecimalMathError&) {
        // A quota that cannot be computed excludes nothing here.
      }
    }
    result.accounts.push_back(PreparedAccount{*snapshot, *snapshot->executionFacts, accountSettings->second});
  }
  return result;
}

}  // namespace orv::distribution::DistributionAllocator
