#pragma once

// Builders of allocator requests for the distribution tests, the allocator's fuzz target and its
// benchmark: accounts with validated execution facts, settings, routings and plans.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AccountFactsFixtures.h"
#include "distribution/DistributionAllocatorModels.h"

namespace orv::distribution::allocator_fixtures {

using facts_fixtures::amount;
using facts_fixtures::at;
using facts_fixtures::countedUuid;
using facts_fixtures::period;
using facts_fixtures::play;
using facts_fixtures::product;
using foundation::AccountID;
using foundation::AccountPlatformFacts;
using foundation::AccountProductFacts;
using foundation::AccountSessionIdentity;

inline constexpr const char* kPrimary = "orvane20";
inline constexpr const char* kFallback = "orvane_disk";
inline constexpr const char* kPeriod = "3300001";

// Facts are read at 10 s, valid for 120 s; allocation judges them at 20 s.
inline kit::Instant evaluatedAt() { return at(20); }

inline AccountID accountNumber(std::uint64_t n) { return AccountID(countedUuid(n, 0x30)); }
inline foundation::StrategyID strategyOne() { return foundation::StrategyID(countedUuid(1, 0x11)); }
inline foundation::StrategyInstanceID instanceOne() { return foundation::StrategyInstanceID(countedUuid(1, 0x12)); }

struct PlaySpec {
  std::string play;
  std::string single = "100000";
  std::string period = "100000";
  std::optional<std::string> odds = std::string("9.8");
  std::optional<std::string> rebate = std::string("0");
};

inline foundation::AccountPlayFacts playFacts(const PlaySpec& spec) {
  return foundation::AccountPlayFacts{
      play(spec.play), amount(spec.single), amount(spec.period),
      spec.odds ? std::optional(amount(*spec.odds)) : std::nullopt,
      spec.rebate ? std::optional(amount(*spec.rebate)) : std::nullopt};
}

inline AccountProductFacts productFacts(std::string_view productID, std::optional<std::string> total,
                                        const std::vector<PlaySpec>& plays) {
  AccountProductFacts facts{product(productID), total ? std::optional(amount(*total)) : std::nullopt, {}};
  for (const PlaySpec& spec : plays) facts.plays.push_back(playFacts(spec));
  return facts;
}

inline std::vector<PlaySpec> playsNamed(std::initializer_list<const char*> names) {
  std::vector<PlaySpec> plays;
  for (const char* name : names) plays.push_back(PlaySpec{name});
  return plays;
}

inline AccountPlatformFacts platformFacts(std::string_view quota, std::vector<AccountProductFacts> products,
                                          std::optional<std::string> marketCode = std::nullopt) {
  AccountPlatformFacts facts{"m01", "credit", amount(quota), amount("0"), {}, at(10), std::nullopt,
                             std::move(marketCode)};
  for (auto& p : products) {
    const auto key = p.productID;
    facts.products.emplace(key, std::move(p));
  }
  return facts;
}

// Both products with the same plays, ample limits, and the given quota.
inline AccountPlatformFacts ampleFacts(std::string_view quota, std::initializer_list<const char*> plays,
                                       std::string_view total = "1000000") {
  return platformFacts(quota, {productFacts(kPrimary, std::string(total), playsNamed(plays)),
                               productFacts(kFallback, std::string(total), playsNamed(plays))});
}

inline AccountSessionIdentity sessionNumber(std::uint64_t account, std::uint64_t generation = 1,
                                            std::uint8_t instance = 1,
                                            foundation::UserID user = facts_fixtures::theUser()) {
  return facts_fixtures::sessionOf(accountNumber(account), generation, instance, user);
}

// An online, enabled snapshot whose execution facts were read for `target` at 10 s and pass the facts
// validation at 20 s. The contract and the requirements are exactly the facts' products and plays
// (or `required`, when given, for facts that are to fail validation).
inline AccountDistributionSnapshot allocatorSnapshot(
    const AccountSessionIdentity& identity, AccountPlatformFacts facts, std::string_view target = kPeriod,
    std::optional<std::map<foundation::ProductID, std::set<foundation::PlayID>>> required = std::nullopt) {
  std::map<foundation::ProductID, std::set<foundation::PlayID>> plays;
  for (const auto& [id, productFacts] : facts.products) {
    auto& set = plays[id];
    for (const auto& p : productFacts.plays) set.insert(p.playID);
  }
  if (required) plays = *required;
  const foundation::AccountPlatformFactsContract contract{plays};
  const foundation::AccountExecutionFactsRequirements requirements{plays, {120, 5}};
  const auto requestID = facts_fixtures::requestNumber(identity.generation);
  auto request = facts_fixtures::executionRequest(requestID, identity, period(target), at(0), requirements);
  foundation::AccountFactsRequestState state{request, foundation::AccountFactsRequestPhase::succeeded(), at(10)};
  foundation::AccountExecutionFactsLease lease{identity, period(target), requestID, requirements, std::move(facts),
                                               at(0),    at(10),         at(130)};
  AccountDistributionSnapshot snapshot = facts_fixtures::onlineSnapshot(identity);
  snapshot.platformFactsContract = contract;
  snapshot.executionRequest = std::move(state);
  snapshot.executionFacts = std::move(lease);
  return snapshot;
}

inline DistributionPlayRouting routing(bool fallback = true, std::string primaryMarket = "A",
                                       std::string fallbackMarket = "A") {
  return DistributionPlayRouting(fallback, {{product(kPrimary), std::move(primaryMarket)},
                                            {product(kFallback), std::move(fallbackMarket)}});
}

inline DistributionAccountAllocationSettings shareOf(
    std::string_view share, DistributionVirtualRoundingRule rule = DistributionVirtualRoundingRule::halfUp,
    std::optional<std::string> minimum = std::nullopt) {
  return DistributionAccountAllocationSettings{amount(share), rule,
                                               minimum ? std::optional(amount(*minimum)) : std::nullopt};
}

// Settings over the two products, every account at share 10 unless told, every play routed to
// market "A" on both products with fallback requested.
inline DistributionAllocatorSettings settingsFor(
    const std::vector<AccountID>& accounts, std::initializer_list<const char*> plays,
    DistributionWeightingMethod weighting = DistributionWeightingMethod::equal,
    DistributionInputAmountMode mode = DistributionInputAmountMode::actual) {
  std::map<AccountID, DistributionAccountAllocationSettings> byAccount;
  for (const AccountID& id : accounts) byAccount.emplace(id, shareOf("10"));
  std::map<foundation::PlayID, DistributionPlayRouting> byPlay;
  for (const char* p : plays) byPlay.emplace(play(p), routing());
  return DistributionAllocatorSettings(mode, product(kPrimary), product(kFallback),
                                       DistributionPlayCatalogVersion::v1, std::move(byAccount), std::move(byPlay),
                                       weighting);
}

inline strategy::StrategyPlanEntry entry(std::string key, std::string_view playID, std::string_view value,
                                         std::map<std::string, std::string> evidence = {},
                                         std::string_view productID = kPrimary) {
  return strategy::StrategyPlanEntry{std::move(key), product(productID), play(playID), amount(value),
                                     std::move(evidence)};
}

inline strategy::StrategyPlan planOf(std::vector<strategy::StrategyPlanEntry> entries,
                                     std::string_view target = kPeriod) {
  return strategy::StrategyPlan{strategyOne(), instanceOne(), period(target), std::move(entries)};
}

inline DistributionAllocatorRequest requestOf(strategy::StrategyPlan plan,
                                              std::vector<AccountDistributionSnapshot> accounts,
                                              DistributionAllocatorSettings settings,
                                              std::string seed = "seed-1") {
  return DistributionAllocatorRequest{std::move(plan), std::move(accounts), std::move(settings), std::move(seed),
                                      evaluatedAt()};
}

inline const DistributionAllocatedCell* allocatedCell(const DistributionCellAllocationOutcome& outcome) {
  return std::get_if<DistributionAllocatedCell>(&outcome);
}
inline const DistributionAllocationFailure* failedCell(const DistributionCellAllocationOutcome& outcome) {
  return std::get_if<DistributionAllocationFailure>(&outcome);
}

}  // namespace orv::distribution::allocator_fixtures
