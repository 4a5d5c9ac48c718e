#include "distribution/DistributionAllocator.h"

#include <set>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionControlledPlayCatalog.h"
#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionPlanCanonicalizer.h"
#include "kit/Text.h"

namespace orv::distribution::DistributionAllocator {

namespace {

namespace drivermath = DistributionDecimalMath;
using Failure = DistributionAllocationFailureReason;

// A failure of the decimal arithmetic, as opposed to a stored failure word.
template <class Body>
auto decimalFailureOr(Body&& body, auto&& onDecimalFailure) -> decltype(body()) {
  try {
    return body();
  } catch (const DistributionDecimalMathError&) {
  } catch (const foundation::DecimalAmountError&) {
  } catch (const kit::DecimalError&) {
  }
  return onDecimalFailure();
}

bool usableCellKey(const std::string& key) {
  return !key.empty() && kit::text::trim(key) == key && kit::text::graphemeCount(key) <= 128;
}

DistributionAllocatorOutput emptyOutput(const DistributionAllocatorRequest& request,
                                        std::optional<DistributionPlanIdentity> planIdentity,
                                        std::optional<DistributionReplaySeedDigest> seedDigest) {
  DistributionAllocatorOutput output{request.plan.targetPeriod, request.plan.strategyID,
                                     request.plan.strategyInstanceID, std::move(planIdentity), std::move(seedDigest),
                                     {}};
  output.outcomes.reserve(request.plan.entries.size());
  return output;
}

}  // namespace

DistributionAllocationFailure failure(const strategy::StrategyPlanEntry& entry,
                                      DistributionAllocationFailureReason reason,
                                      std::vector<DistributionAccountExclusion> exclusions) {
  return DistributionAllocationFailure(entry.stableKey, entry.playID, reason, std::move(exclusions));
}

DistributionAllocatorOutput allocate(const DistributionAllocatorRequest& request) {
  CapacityState capacity;
  std::set<std::string> seenKeys;
  const PreparedAccounts prepared = prepareAccounts(request);
  const auto planIdentity = DistributionPlanCanonicalizer::identity(request.plan);
  const auto seedDigest = DistributionPlanCanonicalizer::seedDigest(request.replaySeed);
  DistributionAllocatorOutput output = emptyOutput(request, planIdentity, seedDigest);
  const auto& settings = request.settings;
  const WeightingContext weightingShared = weightingContext(request, prepared.accounts);

  for (const strategy::StrategyPlanEntry& entry : request.plan.entries) {
    auto fail = [&](Failure reason) { output.outcomes.emplace_back(failure(entry, reason, prepared.exclusions)); };

    const std::string key = DistributionPlanCanonicalizer::canonical(entry.stableKey);
    if (!usableCellKey(key) || !planIdentity) {
      fail(Failure::invalidPlanIdentity);
      continue;
    }
    if (!seenKeys.insert(key).second) {
      fail(Failure::duplicateCellIdentity);
      continue;
    }
    if (!seedDigest) {
      fail(Failure::emptyReplaySeed);
      continue;
    }
    if (prepared.failure) {
      fail(*prepared.failure);
      continue;
    }
    if (entry.amount.value().isNegative()) {
      fail(Failure::negativeTarget);
      continue;
    }
    const kit::Decimal target = drivermath::normalizedInput(entry.amount.value(), settings.inputAmountMode);
    if (!(target > 0)) {
      fail(Failure::zeroTarget);
      continue;
    }
    const auto policy = DistributionControlledPlayCatalog::policy(entry.playID.rawValue(), settings.playCatalogVersion);
    if (!policy) {
      fail(Failure::unsupportedPlayIdentifier);
      continue;
    }
    const auto routing = settings.routingByPlay.find(entry.playID);
    if (entry.productID != settings.primaryProductID || settings.primaryProductID == settings.fallbackProductID ||
        routing == settings.routingByPlay.end()) {
      fail(Failure::incompleteProductMapping);
      continue;
    }
    const auto& markets = routing->second.marketByProduct;
    const auto primaryMarket = markets.find(settings.primaryProductID);
    const auto fallbackMarket = markets.find(settings.fallbackProductID);
    if (!validMarket(primaryMarket == markets.end() ? nullptr : &primaryMarket->second) ||
        !validMarket(fallbackMarket == markets.end() ? nullptr : &fallbackMarket->second)) {
      fail(Failure::incompleteProductMapping);
      continue;
    }
    const bool allowsFallback = *policy == DistributionControlledPlayCatalog::FallbackPolicy::callerControlled &&
                                routing->second.fallbackProductRequested;

    // The cell works on the request's capacity state; a failed cell takes back all it consumed.
    try {
      auto cell = decimalFailureOr(
          [&]() -> std::optional<DistributionAllocatedCell> {
            return allocateCell(request, entry, key, *planIdentity, *seedDigest, target, routing->second,
                                allowsFallback, prepared.accounts, weightingShared, prepared.exclusions, capacity);
          },
          []() -> std::optional<DistributionAllocatedCell> { return std::nullopt; });
      if (cell) {
        capacity.commit();
        output.outcomes.emplace_back(std::move(*cell));
      } else {
        capacity.rollback();
        fail(Failure::decimalCalculationFailed);
      }
    } catch (const AllocationError& error) {
      capacity.rollback();
      std::vector<DistributionAccountExclusion> all = prepared.exclusions;
      all.insert(all.end(), error.exclusions().begin(), error.exclusions().end());
      output.outcomes.emplace_back(failure(entry, error.reason(), mergedExclusions(all)));
    }
  }
  return output;
}

DistributionAllocatorOutput prepareAssigned(const DistributionAllocatorRequest& request,
                                            const foundation::AccountID& accountID) {
  DistributionAllocatorRequest assigned{request.plan, {}, request.settings, request.replaySeed, request.evaluatedAt};
  for (const AccountDistributionSnapshot& snapshot : request.accounts) {
    if (snapshot.identity.accountID == accountID) assigned.accounts.push_back(snapshot);
  }
  const PreparedAccounts prepared = prepareAccounts(assigned);
  const auto planIdentity = DistributionPlanCanonicalizer::identity(assigned.plan);
  const auto seedDigest = DistributionPlanCanonicalizer::seedDigest(assigned.replaySeed);
  CapacityState capacity;
  std::set<std::string> seenKeys;
  DistributionAllocatorOutput output = emptyOutput(assigned, planIdentity, seedDigest);

  for (const strategy::StrategyPlanEntry& entry : assigned.plan.entries) {
    auto cellOutcome = [&]() -> DistributionAllocatedCell {
      const auto noEligible = [] { return AllocationError(Failure::noEligibleAccounts); };
      if (!planIdentity || !seedDigest) throw noEligible();
      if (!seenKeys.insert(DistributionPlanCanonicalizer::canonical(entry.stableKey)).second) throw noEligible();
      if (prepared.accounts.empty() || prepared.failure) throw noEligible();
      if (!(entry.amount.value() > 0)) throw noEligible();
      const auto routing = assigned.settings.routingByPlay.find(entry.playID);
      if (routing == assigned.settings.routingByPlay.end()) throw noEligible();

      const PreparedAccount& account = prepared.accounts.front();
      const foundation::AccountID& id = account.snapshot.identity.accountID;
      Weighting weighting;
      weighting.weights[id] = 100;
      weighting.ranks[id] = 0;
      const CandidateSelection selection = candidates(entry.productID, entry.playID, routing->second,
                                                      std::span(&account, 1), capacity, weighting);
      const kit::Decimal& amount = entry.amount.value();
      if (selection.candidates.empty() || selection.candidates.front().capacity < amount) {
        throw AllocationError(Failure::combinedCapacityInsufficient);
      }
      const Candidate& candidate = selection.candidates.front();
      DistributionCommandDraft draft = makeCommand(assigned, entry, entry.stableKey, *planIdentity, *seedDigest,
                                                   amount, account, candidate, amount);
      if (!draft.freezes()) throw AllocationError(Failure::invalidDecimal);
      const kit::Decimal real = drivermath::divide(
          drivermath::multiply(draft.finalVirtual.value(), draft.actualShare.value()), drivermath::ten);
      if (candidate.capacity < real) throw AllocationError(Failure::combinedCapacityInsufficient);
      capacity.consume(id, entry.productID, entry.playID, real);
      capacity.commit();
      return DistributionAllocatedCell{entry.stableKey, entry.playID, entry.amount, entry.amount, {}, {},
                                       {std::move(draft)}};
    };
    try {
      auto cell = decimalFailureOr([&]() -> std::optional<DistributionAllocatedCell> { return cellOutcome(); },
                                   []() -> std::optional<DistributionAllocatedCell> { return std::nullopt; });
      if (cell) {
        output.outcomes.emplace_back(std::move(*cell));
      } else {
        output.outcomes.emplace_back(failure(entry, Failure::decimalCalculationFailed, prepared.exclusions));
      }
    } catch (const AllocationError& error) {
      output.outcomes.emplace_back(failure(entry, error.reason(), prepared.exclusions));
    }
  }
  return output;
}

}  // namespace orv::distribution::DistributionAllocator
