#include <algorithm>
#include <numeric>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"

namespace orv::distribution::DistributionAllocator {

namespace {

namespace dmath = DistributionDecimalMath;

template <class Map, class Key>
kit::Decimal consumedOf(const Map& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? kit::Decimal() : found->second;
}

const kit::Decimal& lesser(const kit::Decimal& a, const kit::Decimal& b) { return b < a ? b : a; }

// Every capacity is at most this bound when each of its floors, and any sum of a million of them,
// stays far inside the decimal's 38 digits: then no addition of the one-pass feasible capacity fails.
const kit::Decimal kOnePassBound{std::int64_t{1'000'000'000'000'000'000}};
constexpr std::size_t kOnePassCount = 1'000'000;

// The feasible capacity exactly as defined: for each candidate, the floors of the other accounts'
// capacities plus its own capacity.
kit::Decimal feasibleCapacityByDefinition(std::span<const Candidate> candidates) {
  kit::Decimal best;
  for (const Candidate& c : candidates) {
    std::vector<kit::Decimal> floors;
    for (const Candidate& other : candidates) {
      if (other.accountID != c.accountID) floors.push_back(dmath::floor(other.capacity));
    }
    const kit::Decimal value = dmath::add(dmath::sum(floors), c.capacity);
    if (value > best) best = value;
  }
  return best;
}

}  // namespace

void CapacityState::consume(const foundation::AccountID& accountID, const foundation::ProductID& productID,
                            const foundation::PlayID& playID, const kit::Decimal& amount) {
  {
    auto [it, inserted] = consumedQuota.try_emplace(accountID);
    journal_.push_back(Undo{Undo::Map::quota, accountID, std::nullopt, std::nullopt,
                            inserted ? std::nullopt : std::optional(it->second)});
    it->second = dmath::add(it->second, amount);
  }
  {
    auto [it, inserted] = consumedProduct.try_emplace(ProductCapacityKey{accountID, productID});
    journal_.push_back(Undo{Undo::Map::product, accountID, productID, std::nullopt,
                            inserted ? std::nullopt : std::optional(it->second)});
    it->second = dmath::add(it->second, amount);
  }
  {
    auto [it, inserted] = consumedPlay.try_emplace(PlayCapacityKey{accountID, productID, playID});
    journal_.push_back(Undo{Undo::Map::play, accountID, productID, playID,
                            inserted ? std::nullopt : std::optional(it->second)});
    it->second = dmath::add(it->second, amount);
  }
}

kit::Decimal CapacityState::quota(const foundation::AccountID& accountID) const {
  return consumedOf(consumedQuota, accountID);
}
kit::Decimal CapacityState::product(const ProductCapacityKey& key) const { return consumedOf(consumedProduct, key); }
kit::Decimal CapacityState::play(const PlayCapacityKey& key) const { return consumedOf(consumedPlay, key); }

void CapacityState::rollback() {
  for (auto undo = journal_.rbegin(); undo != journal_.rend(); ++undo) {
    auto restore = [&](auto& map, const auto& key) {
      if (undo->previous) {
        map[key] = *undo->previous;
      } else {
        map.erase(key);
      }
    };
    switch (undo->map) {
      case Undo::Map::quota:
        restore(consumedQuota, undo->accountID);
        break;
      case Undo::Map::product:
        restore(consumedProduct, ProductCapacityKey{undo->accountID, *undo->productID});
        break;
      case Undo::Map::play:
        restore(consumedPlay, PlayCapacityKey{undo->accountID, *undo->productID, *undo->playID});
        break;
    }
  }
  journal_.clear();
}

kit::Decimal feasibleCapacity(std::span<const Candidate> candidates) {
  if (candidates.empty()) return kit::Decimal();
  // One pass: the floors of all candidates, less those of the candidate's own account. Exact, so equal
  // to the definition whenever no addition can fail there; otherwise the definition itself decides.
  const bool bounded = candidates.size() <= kOnePassCount && std::ranges::all_of(candidates, [](const Candidate& c) {
                         return !c.capacity.isNaN() && !c.capacity.isNegative() && c.capacity <= kOnePassBound;
                       });
  if (!bounded) return feasibleCapacityByDefinition(candidates);

  // Candidates of distinct accounts (as candidates() gives them): each account's floors are its own.
  std::vector<const foundation::AccountID*> accountIDs;
  accountIDs.reserve(candidates.size());
  for (const Candidate& c : candidates) accountIDs.push_back(&c.accountID);
  std::ranges::sort(accountIDs, [](const auto* a, const auto* b) { return *a < *b; });
  const bool distinct =
      std::ranges::adjacent_find(accountIDs, [](const auto* a, const auto* b) { return *a == *b; }) == accountIDs.end();
  if (distinct) {
    std::vector<kit::Decimal> floors;
    floors.reserve(candidates.size());
    kit::Decimal total;
    for (const Candidate& c : candidates) {
      floors.push_back(dmath::floor(c.capacity));
      total = dmath::add(total, floors.back());
    }
    kit::Decimal best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const kit::Decimal own = dmath::add(kit::Decimal(), floors[i]);
      const kit::Decimal value = dmath::add(dmath::subtract(total, own), candidates[i].capacity);
      if (value > best) best = value;
    }
    return best;
  }

  std::unordered_map<foundation::AccountID, kit::Decimal> floorsByAccount;
  kit::Decimal total;
  for (const Candidate& c : candidates) {
    const kit::Decimal floor = dmath::floor(c.capacity);
    total = dmath::add(total, floor);
    auto& own = floorsByAccount[c.accountID];
    own = dmath::add(own, floor);
  }
  kit::Decimal best;
  for (const Candidate& c : candidates) {
    const kit::Decimal others = dmath::subtract(total, floorsByAccount[c.accountID]);
    const kit::Decimal value = dmath::add(others, c.capacity);
    if (value > best) best = value;
  }
  return best;
}

std::vector<SegmentAllocation> allocateSegment(const kit::Decimal& target, std::span<const Candidate> candidates) {
  using Reason = DistributionAllocationFailureReason;
  if (!(target > 0) || candidates.empty()) throw AllocationError(Reason::noAcceptingAccount);
  return allocateSegment(target, candidates, feasibleCapacity(candidates));
}

std::vector<SegmentAllocation> allocateSegment(const kit::Decimal& target, std::span<const Candidate> candidates,
                                               const kit::Decimal& feasible) {
  using Reason = DistributionAllocationFailureReason;
  if (!(target > 0) || candidates.empty()) throw AllocationError(Reason::noAcceptingAccount);
  if (feasible < target) throw AllocationError(Reason::combinedCapacityInsufficient);

  // Each candidate's account as a slot: the index of its account's first candidate.
  const std::size_t n = candidates.size();
  std::vector<std::size_t> slot(n);
  {
    std::vector<std::size_t> byAccount(n);
    std::iota(byAccount.begin(), byAccount.end(), std::size_t{0});
    std::ranges::sort(byAccount, [&](std::size_t a, std::size_t b) {
      if (candidates[a].accountID != candidates[b].accountID) return candidates[a].accountID < candidates[b].accountID;
      return a < b;
    });
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = byAccount[k];
      const bool firstOfAccount = k == 0 || candidates[byAccount[k - 1]].accountID != candidates[i].accountID;
      slot[i] = firstOfAccount ? i : slot[byAccount[k - 1]];
    }
  }
  std::uint64_t weightSum = 0;
  for (const Candidate& c : candidates) weightSum += c.weight;
  const kit::Decimal totalWeight(static_cast<std::int64_t>(weightSum));

  std::vector<std::size_t> remainderOrder(n);
  std::iota(remainderOrder.begin(), remainderOrder.end(), std::size_t{0});
  stableOrder(remainderOrder, [&](std::size_t a, std::size_t b) {
    if (candidates[a].rank != candidates[b].rank) return candidates[a].rank > candidates[b].rank;
    return candidates[b].accountID < candidates[a].accountID;
  });
  std::vector<std::size_t> pushOrder(n);
  std::iota(pushOrder.begin(), pushOrder.end(), std::size_t{0});
  stableOrder(pushOrder, [&](std::size_t a, std::size_t b) {
    const Candidate& x = candidates[a];
    const Candidate& y = candidates[b];
    if (x.weight != y.weight) return x.weight > y.weight;
    if (x.rank != y.rank) return x.rank < y.rank;
    return x.accountID < y.accountID;
  });

  // Each candidate's whole share, capped by its whole capacity: the same for every remainder account,
  // so worked out once, when first needed. A failed computation fails the split when it is needed.
  std::vector<std::optional<kit::Decimal>> proposed(n);
  std::vector<bool> failed(n, false);
  auto proposal = [&](std::size_t i) -> const kit::Decimal& {
    if (failed[i]) throw DistributionDecimalMathError();
    if (!proposed[i]) {
      const Candidate& c = candidates[i];
      try {
        kit::Decimal share;
        if (weightSum != 0) share = dmath::divide(dmath::multiply(target, kit::Decimal(c.weight)), totalWeight);
        proposed[i] = lesser(dmath::floor(share), dmath::floor(c.capacity));
      } catch (const DistributionDecimalMathError&) {
        failed[i] = true;
        throw;
      }
    }
    return *proposed[i];
  };

  for (const std::size_t r : remainderOrder) {
    const Candidate& remainder = candidates[r];
    // A: the amount per account slot; absent until written.
    std::vector<std::optional<kit::Decimal>> amounts(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Candidate& c = candidates[i];
      if (c.accountID == remainder.accountID) continue;
      amounts[slot[i]] = proposal(i);
    }
    auto restOf = [&] {
      std::vector<kit::Decimal> written;
      for (const auto& amount : amounts) {
        if (amount) written.push_back(*amount);
      }
      return dmath::subtract(target, dmath::sum(written));
    };
    kit::Decimal rest = restOf();
    if (remainder.capacity < rest) {
      kit::Decimal deficit = dmath::ceil(dmath::subtract(rest, remainder.capacity));
      for (const std::size_t i : pushOrder) {
        if (!(deficit > 0)) break;
        const Candidate& c = candidates[i];
        if (c.accountID == remainder.accountID) continue;
        const kit::Decimal current = amounts[slot[i]].value_or(kit::Decimal());
        kit::Decimal headroom = dmath::subtract(dmath::floor(c.capacity), current);
        if (headroom.isNegative()) headroom = kit::Decimal();
        const kit::Decimal addition = lesser(headroom, deficit);
        amounts[slot[i]] = dmath::add(current, addition);
        deficit = dmath::subtract(deficit, addition);
      }
      rest = restOf();
    }
    if (!(rest > 0)) continue;
    if (remainder.capacity < rest) continue;
    amounts[slot[r]] = rest;

    std::vector<SegmentAllocation> segment;
    segment.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Candidate& c = candidates[i];
      if (c.accountID == remainder.accountID) continue;
      const kit::Decimal& amount = *amounts[slot[i]];
      if (amount > 0) segment.push_back(SegmentAllocation{c, amount});
    }
    segment.push_back(SegmentAllocation{remainder, rest});

    std::vector<kit::Decimal> parts;
    parts.reserve(segment.size());
    bool withinCapacity = true;
    for (const SegmentAllocation& allocation : segment) {
      parts.push_back(allocation.amount);
      if (allocation.amount > allocation.candidate.capacity) withinCapacity = false;
    }
    if (withinCapacity && dmath::sum(parts) == target) return segment;
  }
  throw AllocationError(Reason::noAcceptingAccount);
}

}  // namespace orv::distribution::DistributionAllocator
