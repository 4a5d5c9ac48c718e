#include <algorithm>
#include <optional>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"

namespace orv::distribution::DistributionAllocator {

namespace {

namespace cmath = DistributionDecimalMath;
using CellFailure = DistributionAllocationFailureReason;

std::vector<DistributionAccountExclusion> mergedWith(const std::vector<DistributionAccountExclusion>& current,
                                                     const std::vector<DistributionAccountExclusion>& added) {
  std::vector<DistributionAccountExclusion> all = current;
  all.insert(all.end(), added.begin(), added.end());
  return mergedExclusions(all);
}

struct Segment {
  foundation::ProductID productID;
  kit::Decimal amount;
};

}  // namespace

DistributionAllocatedCell allocateCell(const DistributionAllocatorRequest& request,
                                       const strategy::StrategyPlanEntry& entry,
                                       std::string_view canonicalCellIdentity,
                                       const DistributionPlanIdentity& planIdentity,
                                       const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                       const DistributionPlayRouting& routing, bool allowsFallback,
                                       std::span<const PreparedAccount> accounts,
                                       const WeightingContext& weightingShared,
                                       std::span<const DistributionAccountExclusion> exclusions,
                                       CapacityState& capacity) {
  if (accounts.empty()) {
    const bool factsFailure = std::ranges::any_of(
        exclusions, [](const DistributionAccountExclusion& e) { return isExecutionFactFailure(e.reason); });
    throw AllocationError(factsFailure ? CellFailure::incompleteExecutionFacts : CellFailure::noEligibleAccounts);
  }

  const AccountWeights weighting =
      accountWeights(request, weightingShared, canonicalCellIdentity, planIdentity, seedDigest, entry.playID, accounts);
  const foundation::ProductID& primary = request.settings.primaryProductID;
  const foundation::ProductID& fallback = request.settings.fallbackProductID;

  CandidateSelection primarySelection = placedCandidates(primary, entry.playID, routing, accounts, capacity, weighting);
  std::vector<DistributionAccountExclusion> cellExclusions =
      mergedWith(std::vector<DistributionAccountExclusion>(exclusions.begin(), exclusions.end()),
                 primarySelection.exclusions);
  if (primarySelection.candidates.empty() && !primarySelection.exclusions.empty()) {
    throw AllocationError(CellFailure::incompleteExecutionFacts, std::move(primarySelection.exclusions));
  }

  std::vector<Segment> segments;
  // The selection of the first segment's product: nothing is consumed before the first segment, so
  // the selection made above for its product is the one the segment would make again.
  std::optional<CandidateSelection> firstSelection;
  kit::Decimal firstCapacity;  // the feasible capacity of firstSelection
  const kit::Decimal primaryCapacity = feasibleCapacity(primarySelection.candidates);
  if (!(primaryCapacity < target)) {
    segments.push_back(Segment{primary, target});
    firstSelection = std::move(primarySelection);
    firstCapacity = primaryCapacity;
  } else {
    if (!allowsFallback) throw AllocationError(CellFailure::forbiddenSplitCapacityInsufficient);
    CandidateSelection fallbackSelection =
        placedCandidates(fallback, entry.playID, routing, accounts, capacity, weighting);
    cellExclusions = mergedWith(cellExclusions, fallbackSelection.exclusions);
    if (fallbackSelection.candidates.empty() && !fallbackSelection.exclusions.empty()) {
      throw AllocationError(CellFailure::incompleteExecutionFacts, std::move(fallbackSelection.exclusions));
    }
    const kit::Decimal fallbackCapacity = feasibleCapacity(fallbackSelection.candidates);
    const kit::Decimal rest = cmath::subtract(target, primaryCapacity);
    if (fallbackCapacity < rest) throw AllocationError(CellFailure::combinedCapacityInsufficient);
    if (primaryCapacity > 0) {
      segments.push_back(Segment{primary, primaryCapacity});
      firstSelection = std::move(primarySelection);
      firstCapacity = primaryCapacity;
    } else if (rest > 0) {
      firstSelection = std::move(fallbackSelection);
      firstCapacity = fallbackCapacity;
    }
    if (rest > 0) segments.push_back(Segment{fallback, rest});
  }

  // The place of an account in `accounts` (its first place, should it come twice): by a binary search
  // when the accounts come in account order, as prepared accounts do, else through a map.
  const auto accountIDOf = [&](std::size_t i) -> const foundation::AccountID& {
    return accounts[i].snapshot.identity.accountID;
  };
  bool inOrder = true;
  for (std::size_t i = 1; i < accounts.size() && inOrder; ++i) inOrder = !(accountIDOf(i) < accountIDOf(i - 1));
  std::unordered_map<foundation::AccountID, std::size_t> indexOf;
  if (!inOrder) {
    indexOf.reserve(accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) indexOf.emplace(accountIDOf(i), i);
  }
  const auto placeOf = [&](const foundation::AccountID& accountID) -> std::optional<std::size_t> {
    if (!inOrder) {
      const auto found = indexOf.find(accountID);
      if (found == indexOf.end()) return std::nullopt;
      return found->second;
    }
    std::size_t low = 0;
    std::size_t high = accounts.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (accountIDOf(middle) < accountID) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == accounts.size() || accountIDOf(low) != accountID) return std::nullopt;
    return low;
  };
  std::vector<kit::Decimal> allocated(accounts.size());
  std::vector<DistributionCommandDraft> commands;
  commands.reserve(accounts.size() * segments.size());

  for (std::size_t s = 0; s < segments.size(); ++s) {
    const Segment& segment = segments[s];
    // The first segment's selection was made above; its exclusions are merged in already, and a
    // merge of the same exclusions again changes nothing.
    const bool reused = s == 0 && firstSelection;
    CandidateSelection selection =
        reused ? std::move(*firstSelection)
               : placedCandidates(segment.productID, entry.playID, routing, accounts, capacity, weighting);
    if (!reused) cellExclusions = mergedWith(cellExclusions, selection.exclusions);
    const std::size_t selected = selection.candidates.size();
    std::vector<Candidate> accepting;
    accepting.reserve(selected);
    for (Candidate& candidate : selection.candidates) {
      if (candidate.weight != 0) accepting.push_back(std::move(candidate));
    }
    if (accepting.empty()) throw AllocationError(CellFailure::noAcceptingAccount);
    // The feasible capacity of a reused selection that every candidate accepts is the one worked out
    // for it above.
    const kit::Decimal acceptingCapacity =
        reused && accepting.size() == selected ? firstCapacity : feasibleCapacity(accepting);
    if (acceptingCapacity < segment.amount) throw AllocationError(CellFailure::noAcceptingAccount);

    // Worked out when the first command needs it, so that its failure comes where it always did.
    std::optional<CommandIdentityPrefix> prefix;
    for (const SegmentAllocation& allocation : allocateSegment(segment.amount, accepting, acceptingCapacity)) {
      if (!(allocation.amount > 0)) continue;
      const std::optional<std::size_t> index = placeOf(allocation.candidate.accountID);
      if (!index) throw AllocationError(CellFailure::conservationViolation);
      const PreparedAccount& account = accounts[*index];
      if (!prefix) {
        prefix = commandIdentityPrefix(request, canonicalCellIdentity, planIdentity, seedDigest, target,
                                       segment.productID, entry.playID, weightingShared);
      }
      DistributionCommandDraft draft =
          makeCommand(request, entry, canonicalCellIdentity, planIdentity, seedDigest, target, account,
                      allocation.candidate, allocation.amount, weightingShared, *index, *prefix);
      if (!draft.freezes()) throw AllocationError(CellFailure::invalidDecimal);
      commands.push_back(std::move(draft));
      allocated[*index] = cmath::add(allocated[*index], allocation.amount);
      capacity.consume(allocation.candidate.accountID, segment.productID, entry.playID, allocation.amount);
    }
  }

  std::vector<kit::Decimal> parts;
  parts.reserve(commands.size());
  for (const DistributionCommandDraft& command : commands) parts.push_back(command.allocatedReal.value());
  if (cmath::sum(parts) != target) throw AllocationError(CellFailure::conservationViolation);

  std::vector<DistributionAccountWeight> weights;
  weights.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    weights.push_back(DistributionAccountWeight{accountIDOf(i), weighting.weights[i],
                                                foundation::DecimalAmount(allocated[i])});
  }
  return DistributionAllocatedCell{
      .stableKey = entry.stableKey,
      .playID = entry.playID,
      .originalReal = entry.amount,
      .targetReal = foundation::DecimalAmount(target),
      .accountExclusions = std::move(cellExclusions),
      .weights = std::move(weights),
      .commands = std::move(commands),
  };
}

}  // namespace orv::distribution::DistributionAllocator
