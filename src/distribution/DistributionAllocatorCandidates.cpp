#include <algorithm>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"
#include "kit/Text.h"

namespace orv::distribution::DistributionAllocator {

namespace {

using Reason = DistributionAccountExclusionReason;
namespace math = DistributionDecimalMath;

// A limit scaled by the share, which fails the cell when it could not be computed.
const kit::Decimal& computed(const std::optional<kit::Decimal>& value) {
  if (!value) throw DistributionDecimalMathError();
  return *value;
}

const kit::Decimal& smaller(const kit::Decimal& a, const kit::Decimal& b) { return b < a ? b : a; }

}  // namespace

bool validMarket(const std::string* market) {
  if (market == nullptr || market->empty()) return false;
  if (kit::text::trim(*market) != *market) return false;
  const std::size_t count = kit::text::graphemeCount(*market);
  return count >= 1 && count <= 16;
}

bool validMarket(const std::optional<std::string>& market) { return validMarket(market ? &*market : nullptr); }

std::vector<DistributionAccountExclusion> mergedExclusions(std::span<const DistributionAccountExclusion> exclusions) {
  std::vector<DistributionAccountExclusion> sorted(exclusions.begin(), exclusions.end());
  // The key "account text|word": account texts have one length, so it orders by account, then word.
  stableOrder(sorted, [](const auto& a, const auto& b) {
    if (a.accountID != b.accountID) return a.accountID < b.accountID;
    return toString(a.reason) < toString(b.reason);
  });
  const auto [first, last] = std::ranges::unique(sorted);
  sorted.erase(first, last);
  return sorted;
}

CandidateSelection candidates(const foundation::ProductID& productID, const foundation::PlayID& playID,
                              const DistributionPlayRouting& routing, std::span<const PreparedAccount> accounts,
                              const CapacityState& capacity, const Weighting& weighting) {
  // Each account's weight and rank, 0 where the weighting has none.
  AccountWeights placed;
  placed.weights.reserve(accounts.size());
  placed.ranks.reserve(accounts.size());
  for (const PreparedAccount& account : accounts) {
    const foundation::AccountID& accountID = account.snapshot.identity.accountID;
    const auto weight = weighting.weights.find(accountID);
    const auto rank = weighting.ranks.find(accountID);
    placed.weights.push_back(weight == weighting.weights.end() ? std::uint16_t{0} : weight->second);
    placed.ranks.push_back(rank == weighting.ranks.end() ? std::uint64_t{0} : rank->second);
  }
  return placedCandidates(productID, playID, routing, accounts, capacity, placed);
}

CandidateSelection placedCandidates(const foundation::ProductID& productID, const foundation::PlayID& playID,
                                    const DistributionPlayRouting& routing, std::span<const PreparedAccount> accounts,
                                    const CapacityState& capacity, const AccountWeights& weighting) {
  const auto routed = routing.marketByProduct.find(productID);
  const std::string* routingMarket = routed == routing.marketByProduct.end() ? nullptr : &routed->second;
  if (!validMarket(routingMarket)) {
    throw AllocationError(DistributionAllocationFailureReason::incompleteProductMapping);
  }

  CandidateSelection selection;
  selection.candidates.reserve(accounts.size());
  std::vector<DistributionAccountExclusion> exclusions;
  for (std::size_t index = 0; index < accounts.size(); ++index) {
    const PreparedAccount& account = accounts[index];
    const foundation::AccountID& accountID = account.snapshot.identity.accountID;
    auto exclude = [&](Reason reason) { exclusions.push_back(DistributionAccountExclusion{accountID, reason}); };

    const PreparedProduct* product = account.product(productID);
    if (product == nullptr) {
      exclude(Reason::missingProduct);
      continue;
    }
    if (product->exclusion) {
      exclude(*product->exclusion);
      continue;
    }
    const auto playEntry = product->plays.find(&playID);
    if (playEntry == product->plays.end()) {
      exclude(Reason::missingPlay);
      continue;
    }
    const PreparedPlay& play = playEntry->second;
    if (play.exclusion) {
      exclude(*play.exclusion);
      continue;
    }

    const kit::Decimal quotaRoom = math::subtract(computed(account.quotaRoom), capacity.quota(accountID));
    const kit::Decimal productRoom =
        math::subtract(computed(product->totalRoom), capacity.product(ProductCapacityKey{accountID, productID}));
    const kit::Decimal playRoom = math::subtract(computed(play.periodRoom),
                                                 capacity.play(PlayCapacityKey{accountID, productID, playID}));
    const kit::Decimal& singleRoom = computed(play.singleRoom);
    const kit::Decimal room = smaller(smaller(quotaRoom, productRoom), smaller(playRoom, singleRoom));
    if (!(room > 0)) continue;

    selection.candidates.push_back(Candidate{
        .accountID = accountID,
        .productID = productID,
        .playID = playID,
        .market = account.marketLetter ? *account.marketLetter : *routingMarket,
        .odds = *play.facts->odds,
        .rebate = *play.facts->rebate,
        .weight = weighting.weights.at(index),
        .capacity = room,
        .rank = weighting.ranks.at(index),
    });
  }
  stableOrder(selection.candidates, [](const Candidate& a, const Candidate& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.accountID < b.accountID;
  });
  selection.exclusions = mergedExclusions(exclusions);
  return selection;
}

}  // namespace orv::distribution::DistributionAllocator
