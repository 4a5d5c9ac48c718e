#include "foundation/AccountPlatformFactsContract.h"

#include <algorithm>

namespace orv::foundation {

namespace {

bool everyProductHasPlays(const std::map<ProductID, std::set<PlayID>>& playsByProduct) {
  return !playsByProduct.empty() &&
         std::ranges::none_of(playsByProduct, [](const auto& entry) { return entry.second.empty(); });
}

}  // namespace

bool AccountPlatformFactsContract::isStructurallyValid() const {
  return everyProductHasPlays(expectedPlaysByProduct);
}

bool AccountExecutionFreshnessPolicy::isStructurallyValid() const {
  return permittedTTL.contains(ttl) && permittedClockSkew.contains(maximumClockSkew);
}

bool AccountExecutionFactsRequirements::isValid(const AccountPlatformFactsContract& contract) const {
  if (!contract.isStructurallyValid() || !freshness.isStructurallyValid()) return false;
  if (!everyProductHasPlays(playsByProduct)) return false;
  for (const auto& [product, plays] : playsByProduct) {
    const auto expected = contract.expectedPlaysByProduct.find(product);
    if (expected == contract.expectedPlaysByProduct.end()) return false;
    if (!std::ranges::includes(expected->second, plays)) return false;
  }
  return true;
}

}  // namespace orv::foundation
