#include <algorithm>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionLedgerFieldContract.h"
#include "kit/Text.h"

namespace orv::distribution::DistributionAllocator {

namespace {

using Kind = DistributionLedgerDecimalKind;
using Reason = DistributionAccountExclusionReason;
namespace math = DistributionDecimalMath;

// The market letter of an account's market code: "0"-"3" and "A"-"D"; none for any other text.
std::optional<std::string> marketLetter(const std::optional<std::string>& code) {
  if (!code || code->size() != 1) return std::nullopt;
  switch ((*code)[0]) {
    case '0':
    case 'A':
      return "A";
    case '1':
    case 'B':
      return "B";
    case '2':
    case 'C':
      return "C";
    case '3':
    case 'D':
      return "D";
    default:
      return std::nullopt;
  }
}

const foundation::AccountPlayFacts* firstPlay(const foundation::AccountProductFacts& product,
                                              const foundation::PlayID& playID) {
  for (const auto& play : product.plays) {
    if (play.playID == playID) return &play;
  }
  return nullptr;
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
  const auto routed = routing.marketByProduct.find(productID);
  const std::string* routingMarket = routed == routing.marketByProduct.end() ? nullptr : &routed->second;
  if (!validMarket(routingMarket)) {
    throw AllocationError(DistributionAllocationFailureReason::incompleteProductMapping);
  }

  CandidateSelection selection;
  std::vector<DistributionAccountExclusion> exclusions;
  for (const PreparedAccount& account : accounts) {
    const foundation::AccountPlatformFacts& facts = account.lease.facts;
    const foundation::AccountID& accountID = account.snapshot.identity.accountID;
    auto exclude = [&](Reason reason) { exclusions.push_back(DistributionAccountExclusion{accountID, reason}); };

    const auto productEntry = facts.products.find(productID);
    if (productEntry == facts.products.end()) {
      exclude(Reason::missingProduct);
      continue;
    }
    const foundation::AccountProductFacts& product = productEntry->second;
    if (product.productID != productID) {
      exclude(Reason::invalidExecutionFacts);
      continue;
    }
    if (!product.totalPeriodLimit) {
      exclude(Reason::invalidLimit);
      continue;
    }
    if (!DistributionLedgerFieldContract::accepts(facts.platformQuota.value(), Kind::moneyNonnegative) ||
        !DistributionLedgerFieldContract::accepts(product.totalPeriodLimit->value(), Kind::moneyNonnegative)) {
      exclude(Reason::invalidLimit);
      continue;
    }
    const foundation::AccountPlayFacts* play = firstPlay(product, playID);
    if (play == nullptr) {
      exclude(Reason::missingPlay);
      continue;
    }
    if (!play->odds) {
      exclude(Reason::missingOdds);
      continue;
    }
    if (!DistributionLedgerFieldContract::accepts(play->odds->value(), Kind::odds)) {
      exclude(Reason::invalidOdds);
      continue;
    }
    if (!play->rebate) {
      exclude(Reason::missingRebate);
      continue;
    }
    if (!DistributionLedgerFieldContract::accepts(play->rebate->value(), Kind::rebate)) {
      exclude(Reason::invalidRebate);
      continue;
    }
    if (!DistributionLedgerFieldContract::accepts(play->singleLimit.value(), Kind::moneyNonnegative) ||
        !DistributionLedgerFieldContract::accepts(play->periodLimit.value(), Kind::moneyNonnegative)) {
      exclude(Reason::invalidLimit);
      continue;
    }

    const kit::Decimal ratio = math::divide(account.settings.actualShare.value(), math::ten);
    const kit::Decimal quotaRoom =
        math::subtract(math::multiply(facts.platformQuota.value(), ratio), capacity.quota(accountID));
    const kit::Decimal productRoom = math::subtract(math::multiply(product.totalPeriodLimit->value(), ratio),
                                                    capacity.product(ProductCapacityKey{accountID, productID}));
    const kit::Decimal playRoom = math::subtract(math::multiply(play->periodLimit.value(), ratio),
                                                 capacity.play(PlayCapacityKey{accountID, productID, playID}));
    const kit::Decimal singleRoom = math::multiply(play->singleLimit.value(), ratio);
    const kit::Decimal room = smaller(smaller(quotaRoom, productRoom), smaller(playRoom, singleRoom));
    if (!(room > 0)) continue;

    const auto weight = weighting.weights.find(accountID);
    const auto rank = weighting.ranks.find(accountID);
    auto letter = marketLetter(facts.marketCode);
    selection.candidates.push_back(Candidate{
        .accountID = accountID,
        .productID = productID,
        .playID = playID,
        .market = letter ? std::move(*letter) : *routingMarket,
        .odds = *play->odds,
        .rebate = *play->rebate,
        .weight = weight == weighting.weights.end() ? std::uint16_t{0} : weight->second,
        .capacity = room,
        .rank = rank == weighting.ranks.end() ? std::uint64_t{0} : rank->second,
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
