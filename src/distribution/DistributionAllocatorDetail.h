#pragma once

// The allocator's internal steps: account preparation, candidate selection, capacity accounting and
// the segment split, seeded weighting and command drafting, and cell allocation. Only the allocator
// and its tests include this header.

#include <algorithm>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "distribution/DistributionAllocator.h"
#include "distribution/DistributionAllocatorModels.h"
#include "foundation/AccountFactsValidationFailure.h"
#include "foundation/Hashing.h"
#include "kit/Decimal.h"
#include "kit/Error.h"

namespace orv::distribution::DistributionAllocator {

// A stable sort (std::stable_sort's temporary buffer is deprecated in this standard library): ties
// keep their order by their index.
template <class T, class Less>
void stableOrder(std::vector<T>& values, Less less) {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (less(values[a], values[b])) return true;
    if (less(values[b], values[a])) return false;
    return a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(values.size());
  for (const std::size_t i : order) sorted.push_back(std::move(values[i]));
  values = std::move(sorted);
}

// Ends one cell with a stored failure word; code() is that word.
class AllocationError : public kit::Error {
 public:
  explicit AllocationError(DistributionAllocationFailureReason reason,
                           std::vector<DistributionAccountExclusion> exclusions = {});
  DistributionAllocationFailureReason reason() const noexcept { return reason_; }
  const std::vector<DistributionAccountExclusion>& exclusions() const noexcept { return exclusions_; }

 private:
  DistributionAllocationFailureReason reason_;
  std::vector<DistributionAccountExclusion> exclusions_;
};

// --- Account preparation ------------------------------------------------------------------------

// The first listing of one play of a prepared product, with its facts checked and its limits scaled
// by the account's share.
struct PreparedPlay {
  const foundation::AccountPlayFacts* facts = nullptr;
  std::optional<DistributionAccountExclusionReason> exclusion;  // unusable odds, rebate or limits
  std::optional<kit::Decimal> periodRoom;  // period limit × share ÷ 10; none when it cannot be computed
  std::optional<kit::Decimal> singleRoom;  // single limit × share ÷ 10; none when it cannot be computed
};

// The hashes of the allocator's maps are not noexcept on purpose: the standard library then keeps
// each node's hash code, and a search compares codes before it compares keys instead of hashing the
// texts of every node of a bucket again.
struct PlayIDPointerHash {
  std::size_t operator()(const foundation::PlayID* playID) const { return playID->hash(); }
};
struct PlayIDPointerEqual {
  bool operator()(const foundation::PlayID* a, const foundation::PlayID* b) const noexcept { return *a == *b; }
};

// One product of a prepared account's facts, checked once.
struct PreparedProduct {
  const foundation::ProductID* productID = nullptr;  // the key of the facts' product map
  std::optional<DistributionAccountExclusionReason> exclusion;  // mislabelled, or unusable quota or total
  std::optional<kit::Decimal> totalRoom;  // total period limit × share ÷ 10; none when it cannot be computed
  std::unordered_map<const foundation::PlayID*, PreparedPlay, PlayIDPointerHash, PlayIDPointerEqual> plays;
};

// One account admitted to allocation, with its execution facts validated for the plan's period. The
// facts checks and the limits scaled by the share, which every cell reads again, are worked out once
// on construction from the lease and the settings given then.
struct PreparedAccount {
  // Keeps its own copy of the snapshot and the lease.
  PreparedAccount(AccountDistributionSnapshot snapshot, foundation::AccountExecutionFactsLease lease,
                  DistributionAccountAllocationSettings settings);
  // Refers to the lease, which must outlive the account and its copies; keeps of the snapshot what
  // allocation reads (its identity and states), not its requests, facts and contract.
  PreparedAccount(const AccountDistributionSnapshot& snapshot, const foundation::AccountExecutionFactsLease* lease,
                  DistributionAccountAllocationSettings settings);

  AccountDistributionSnapshot snapshot;
  std::shared_ptr<const foundation::AccountExecutionFactsLease> lease;  // never null
  DistributionAccountAllocationSettings settings;

  std::optional<std::string> marketLetter;  // of the account's market code, when it has one
  std::optional<kit::Decimal> ratio;        // share ÷ 10; none when it cannot be computed
  std::optional<kit::Decimal> quotaRoom;    // platform quota × ratio; none when it cannot be computed
  std::vector<PreparedProduct> products;    // in the facts' product order

  const PreparedProduct* product(const foundation::ProductID& productID) const noexcept;

 private:
  void prepareFacts();
};

struct PreparedAccounts {
  std::vector<PreparedAccount> accounts;                 // in account order
  std::vector<DistributionAccountExclusion> exclusions;  // one per excluded account, in account order
  std::optional<DistributionAllocationFailureReason> failure;  // the request as a whole is unusable
};

// True for the eight reasons that tell of missing or unusable execution facts of a product or play.
bool isExecutionFactFailure(DistributionAccountExclusionReason reason) noexcept;

// The account's UUID in its 36-character form with lower-case hexadecimal digits: the text of every
// account order and tie-break of the allocator. Its plain text order is the order of the UUID bytes.
std::string uuidText(const foundation::AccountID& accountID);

// Whether the first snapshot's account text sorts before the second's.
bool accountOrder(const AccountDistributionSnapshot& a, const AccountDistributionSnapshot& b) noexcept;

DistributionAccountExclusionReason exclusionReason(foundation::AccountFactsValidationFailure failure) noexcept;

// Once per request: which accounts take part, which are excluded and why, and whether the request as
// a whole cannot be allocated. Never fails.
PreparedAccounts prepareAccounts(const DistributionAllocatorRequest& request);

// --- Candidate selection ------------------------------------------------------------------------

struct ProductCapacityKey {
  foundation::AccountID accountID;
  foundation::ProductID productID;
  friend bool operator==(const ProductCapacityKey&, const ProductCapacityKey&) = default;
};

struct PlayCapacityKey {
  foundation::AccountID accountID;
  foundation::ProductID productID;
  foundation::PlayID playID;
  friend bool operator==(const PlayCapacityKey&, const PlayCapacityKey&) = default;
};

struct ProductCapacityKeyHash {
  std::size_t operator()(const ProductCapacityKey& key) const {
    return foundation::combinedHash(key.accountID, key.productID);
  }
};
struct PlayCapacityKeyHash {
  std::size_t operator()(const PlayCapacityKey& key) const {
    return foundation::combinedHash(key.accountID, key.productID, key.playID);
  }
};

// One account that can take a part of a cell for one product and play.
struct Candidate {
  foundation::AccountID accountID;
  foundation::ProductID productID;
  foundation::PlayID playID;
  std::string market;
  foundation::DecimalAmount odds;
  foundation::DecimalAmount rebate;
  std::uint16_t weight = 0;
  kit::Decimal capacity;  // real money, above zero
  std::uint64_t rank = 0;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct CandidateSelection {
  std::vector<Candidate> candidates;                     // by rank, then account text
  std::vector<DistributionAccountExclusion> exclusions;  // as mergedExclusions gives them
};

// The seeded weight and rank of every prepared account in one cell.
struct Weighting {
  std::unordered_map<foundation::AccountID, std::uint16_t> weights;
  std::unordered_map<foundation::AccountID, std::uint64_t> ranks;
};

// The same, as the weight and rank of each account at its place in the accounts they were drawn for.
struct AccountWeights {
  std::vector<std::uint16_t> weights;
  std::vector<std::uint64_t> ranks;
};

class CapacityState;

// A usable market text: present, 1 to 16 user-perceived characters, no white space at either end.
bool validMarket(const std::string* market);
bool validMarket(const std::optional<std::string>& market);

// Sorted by account text, then reason word; each (account, reason) pair once.
std::vector<DistributionAccountExclusion> mergedExclusions(std::span<const DistributionAccountExclusion> exclusions);

// The accounts that can take a part of the cell on the product, with their remaining real capacity,
// and an exclusion for each account whose facts of the product or play are missing or unusable.
// Throws AllocationError "incomplete_product_mapping" for a routing without a usable market text of
// the product, and DistributionDecimalMathError when a capacity cannot be computed.
CandidateSelection candidates(const foundation::ProductID& productID, const foundation::PlayID& playID,
                              const DistributionPlayRouting& routing, std::span<const PreparedAccount> accounts,
                              const CapacityState& capacity, const Weighting& weighting);
// As above, with the weights of the accounts at their places.
CandidateSelection placedCandidates(const foundation::ProductID& productID, const foundation::PlayID& playID,
                              const DistributionPlayRouting& routing, std::span<const PreparedAccount> accounts,
                              const CapacityState& capacity, const AccountWeights& weighting);

// --- Capacity accounting and the segment split ---------------------------------------------------

// What the cells allocated so far in one request took from each account, product and play, in real
// money. Absent keys read as zero. Copies are independent. Consumption since the last commit() can be
// taken back with rollback(), which is how a failed cell leaves no trace without copying the maps.
class CapacityState {
 public:
  std::unordered_map<foundation::AccountID, kit::Decimal> consumedQuota;
  std::unordered_map<ProductCapacityKey, kit::Decimal, ProductCapacityKeyHash> consumedProduct;
  std::unordered_map<PlayCapacityKey, kit::Decimal, PlayCapacityKeyHash> consumedPlay;

  // Adds the amount to the account's, the (account, product) and the (account, product, play) sums,
  // in this order; DistributionDecimalMathError when an addition fails.
  void consume(const foundation::AccountID& accountID, const foundation::ProductID& productID,
               const foundation::PlayID& playID, const kit::Decimal& amount);

  kit::Decimal quota(const foundation::AccountID& accountID) const;
  kit::Decimal product(const ProductCapacityKey& key) const;
  kit::Decimal play(const PlayCapacityKey& key) const;

  // Keeps everything consumed so far.
  void commit() noexcept { journal_.clear(); }
  // Takes back everything consumed since the last commit().
  void rollback();

 private:
  struct Undo {
    enum class Map { quota, product, play } map;
    foundation::AccountID accountID;
    std::optional<foundation::ProductID> productID;
    std::optional<foundation::PlayID> playID;
    std::optional<kit::Decimal> previous;
  };
  std::vector<Undo> journal_;
};

// One candidate's amount of one segment, in real money.
struct SegmentAllocation {
  Candidate candidate;
  kit::Decimal amount;

  friend bool operator==(const SegmentAllocation&, const SegmentAllocation&) = default;
};

// The most that one split can place on the candidates: one account takes its whole capacity, every
// other account whole units of its capacity only. 0 for no candidate.
kit::Decimal feasibleCapacity(std::span<const Candidate> candidates);

// The exact split of `target` over the candidates: whole units in proportion to the weights, capped by
// capacity, the remainder account (highest rank) last with the rest and any fraction. Throws
// AllocationError "no_accepting_account" or "combined_capacity_insufficient".
std::vector<SegmentAllocation> allocateSegment(const kit::Decimal& target, std::span<const Candidate> candidates);
// As above, with feasibleCapacity(candidates) already worked out.
std::vector<SegmentAllocation> allocateSegment(const kit::Decimal& target, std::span<const Candidate> candidates,
                                               const kit::Decimal& feasible);

// --- Seeded weighting and command drafting ------------------------------------------------------

// The weight (0-200 under random, 100 under equal) and rank of every prepared account in the cell,
// drawn from the seed digest, the plan, the cell, the play and the exact set of account sessions.
Weighting makeWeighting(const DistributionAllocatorRequest& request, std::string_view canonicalCellIdentity,
                        const DistributionPlanIdentity& planIdentity, const DistributionReplaySeedDigest& seedDigest,
                        const foundation::PlayID& playID, std::span<const PreparedAccount> accounts);

// The parts of every cell's weighting context that stay the same over one request: the plan's texts
// and the account-set text of the prepared accounts.
struct WeightingContext {
  std::string strategyText;
  std::string strategyInstanceText;
  std::string accountSet;
  std::vector<std::string> accountTexts;          // uuidText of each account, in the accounts' order
  std::vector<std::string> sessionInstanceTexts;  // of each account's session, in the accounts' order
};
WeightingContext weightingContext(const DistributionAllocatorRequest& request,
                                  std::span<const PreparedAccount> accounts);

// As below, as the weights of the accounts at their places.
AccountWeights accountWeights(const DistributionAllocatorRequest& request, const WeightingContext& shared,
                              std::string_view canonicalCellIdentity, const DistributionPlanIdentity& planIdentity,
                              const DistributionReplaySeedDigest& seedDigest, const foundation::PlayID& playID,
                              std::span<const PreparedAccount> accounts);

// As above, with the request's shared texts worked out once for the same accounts.
Weighting makeWeighting(const DistributionAllocatorRequest& request, const WeightingContext& shared,
                        std::string_view canonicalCellIdentity, const DistributionPlanIdentity& planIdentity,
                        const DistributionReplaySeedDigest& seedDigest, const foundation::PlayID& playID,
                        std::span<const PreparedAccount> accounts);

// The draft of one account's command: its identifier, virtual amount and frozen odds. Throws
// AllocationError "invalid_decimal" for a final virtual amount not above zero or unusable "hub_odds",
// and the decimal errors of the arithmetic.
DistributionCommandDraft makeCommand(const DistributionAllocatorRequest& request,
                                     const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                     const PreparedAccount& account, const Candidate& candidate,
                                     const kit::Decimal& amount);

// The identity hash of the commands of one segment, after the texts they all share: the request's,
// the cell's, the product and play, and the target.
struct CommandIdentityPrefix {
  std::uint64_t first = 0;   // the FNV-1a state under the first UUID salt, before its final mix
  std::uint64_t second = 0;  // the same under the second UUID salt
};
CommandIdentityPrefix commandIdentityPrefix(const DistributionAllocatorRequest& request,
                                            std::string_view canonicalCellIdentity,
                                            const DistributionPlanIdentity& planIdentity,
                                            const DistributionReplaySeedDigest& seedDigest,
                                            const kit::Decimal& target, const foundation::ProductID& productID,
                                            const foundation::PlayID& playID, const WeightingContext& shared);

// As above, for the account at `accountIndex` of the accounts the shared texts were made for.
DistributionCommandDraft makeCommand(const DistributionAllocatorRequest& request,
                                     const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                     const PreparedAccount& account, const Candidate& candidate,
                                     const kit::Decimal& amount, const WeightingContext& shared,
                                     std::size_t accountIndex);

// As above, with the identity prefix of the candidate's product and play already worked out.
DistributionCommandDraft makeCommand(const DistributionAllocatorRequest& request,
                                     const strategy::StrategyPlanEntry& entry, std::string_view canonicalCellIdentity,
                                     const DistributionPlanIdentity& planIdentity,
                                     const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                     const PreparedAccount& account, const Candidate& candidate,
                                     const kit::Decimal& amount, const WeightingContext& shared,
                                     std::size_t accountIndex, const CommandIdentityPrefix& prefix);

// --- Cell allocation ----------------------------------------------------------------------------

// Splits one cell over the prepared accounts, on the primary and where allowed the fallback product.
// Updates `capacity` in place; throws AllocationError with the cell's failure word, or a decimal error.
DistributionAllocatedCell allocateCell(const DistributionAllocatorRequest& request,
                                       const strategy::StrategyPlanEntry& entry,
                                       std::string_view canonicalCellIdentity,
                                       const DistributionPlanIdentity& planIdentity,
                                       const DistributionReplaySeedDigest& seedDigest, const kit::Decimal& target,
                                       const DistributionPlayRouting& routing, bool allowsFallback,
                                       std::span<const PreparedAccount> accounts,
                                       const WeightingContext& weightingShared,
                                       std::span<const DistributionAccountExclusion> exclusions,
                                       CapacityState& capacity);

// The failure of a cell, keyed by the entry's stable key as the plan gives it.
DistributionAllocationFailure failure(const strategy::StrategyPlanEntry& entry,
                                      DistributionAllocationFailureReason reason,
                                      std::vector<DistributionAccountExclusion> exclusions);

}  // namespace orv::distribution::DistributionAllocator
