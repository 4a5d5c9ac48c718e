#include <algorithm>

#include "assistant/AuthoritativeDistribution.h"
#include "foundation/CoreBettingError.h"

namespace orv::assistant {

using foundation::CoreBettingError;

foundation::AuthoritativeBatch AuthoritativeBatchPreparer::prepare(
    const std::vector<foundation::BetPlan>& plans, const std::vector<foundation::AccountConfiguration>& accounts,
    const std::vector<SubmittedBatchEvidence>& existingEvidence, kit::Instant preparedAt,
    foundation::ActualShare::RoundingUnit rounding) {
  if (plans.empty() || !plans.front().batchGuard) throw CoreBettingError(CoreBettingError::BatchNotComplete{});
  const foundation::DistributionBatchGuard& guard = *plans.front().batchGuard;
  std::string authorityBatchID = foundation::LockedBatchHandle::authorityBatchID(guard.batchID);
  DistributionBatchGate::validate(plans, guard, existingEvidence);
  DistributionAccounts byInstance(accounts);

  std::vector<foundation::AccountConfigurationSnapshot> snapshots;
  for (const auto& plan : plans) {
    const foundation::AccountConfiguration& configuration = byInstance.named(plan.accountInstanceID, plan.account);
    const foundation::ActualShare& share = byInstance.share(configuration);
    kit::Decimal realSum;
    std::int64_t virtualSum = 0;
    for (const auto& item : plan.items) {
      const std::int64_t expected =
          share.virtualAmount(item.realAmount(), configuration.name, item.itemKey(), rounding);
      if (item.virtualAmount() != expected) {
        throw CoreBettingError(CoreBettingError::VirtualAmountMismatch{configuration.name, item.itemKey()});
      }
      const auto grown = kit::Decimal::tryAdd(realSum, item.realAmount());
      if (!grown) throw CoreBettingError(CoreBettingError::InvalidRealAmount{configuration.name, item.itemKey()});
      realSum = *grown;
      if (__builtin_add_overflow(virtualSum, expected, &virtualSum)) {
        throw CoreBettingError(CoreBettingError::VirtualAmountOverflow{configuration.name, item.itemKey()});
      }
    }
    if (!amountsEqual(realSum, plan.realTotal) || virtualSum != plan.virtualTotal) {
      throw CoreBettingError(CoreBettingError::TotalMismatch{configuration.name});
    }
    const bool taken = std::any_of(snapshots.begin(), snapshots.end(), [&](const auto& snapshot) {
      return snapshot.accountInstanceID == configuration.instanceID;
    });
    if (!taken) snapshots.push_back(foundation::AccountConfigurationSnapshot::of(configuration));
  }
  std::sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
    return a.accountInstanceID.rawValue() < b.accountInstanceID.rawValue();
  });
  return foundation::AuthoritativeBatch{foundation::LockedBatchHandle(std::move(authorityBatchID)), preparedAt, plans,
                                        std::move(snapshots)};
}

std::vector<foundation::BetPlan> AuthoritativeBatchPreparer::validateForSubmission(
    const foundation::AuthoritativeBatch& batch, const std::vector<foundation::AccountConfiguration>& accounts,
    const std::vector<SubmittedBatchEvidence>& existingEvidence, foundation::ActualShare::RoundingUnit rounding) {
  const auto byInstance = accountConfigurationMap(accounts);
  for (const auto& snapshot : batch.accountSnapshots) {
    const auto current = byInstance.find(snapshot.accountInstanceID);
    if (current == byInstance.end() || foundation::AccountConfigurationSnapshot::of(current->second) != snapshot) {
      throw CoreBettingError(CoreBettingError::AccountConfigurationChanged{snapshot.accountInstanceID.rawValue()});
    }
  }
  prepare(batch.plans, accounts, existingEvidence, batch.preparedAt, rounding);
  if (batch.authorityBatchID() != foundation::LockedBatchHandle::authorityBatchID(batch.businessBatchKey())) {
    throw CoreBettingError(CoreBettingError::InvalidAuthorityBatchID{});
  }
  return batch.plans;
}

}  // namespace orv::assistant
