#pragma once

// Random allocator requests from any source of 64-bit values (a seeded engine in the property tests,
// the input bytes in the fuzz target), and the invariants every allocator output keeps.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AllocatorFixtures.h"
#include "distribution/DistributionAllocator.h"
#include "distribution/DistributionDecimalMath.h"

namespace orv::distribution::allocator_generator {

using namespace allocator_fixtures;

// Draws values from `next`; every draw is reduced to its range, so any sequence of values (also a
// short or constant one) makes a request.
class RequestGenerator {
 public:
  explicit RequestGenerator(std::function<std::uint64_t()> next) : next_(std::move(next)) {}

  std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next_() % bound; }
  bool chance(unsigned percent) { return below(100) < percent; }

  // A non-negative amount with up to `places` decimals below `whole`.
  std::string amountText(std::uint64_t whole, int places) {
    std::string text = std::to_string(below(whole + 1));
    const int digits = static_cast<int>(below(static_cast<std::uint64_t>(places) + 1));
    if (digits > 0) {
      text += '.';
      for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + below(10));
    }
    return text;
  }

  static const std::vector<std::string>& playPool() {
    static const std::vector<std::string> pool = [] {
      std::vector<std::string> plays{"big", "small", "odd", "even", "big_odd", "红波", "leopard", "dragon",
                                     "tiger", "tie", "extreme.big", "ball1.number.3", "ball2.big"};
      for (int sum = 0; sum <= 27; ++sum) plays.push_back("sum." + std::to_string(sum));
      return plays;
    }();
    return pool;
  }

  DistributionAllocatorRequest request(std::size_t maxAccounts = 200, std::size_t maxEntries = 87) {
    const auto& pool = playPool();
    const std::size_t accountCount = 1 + below(maxAccounts);
    const std::size_t entryCount = 1 + below(maxEntries);
    std::vector<AccountDistributionSnapshot> snapshots;
    std::map<AccountID, DistributionAccountAllocationSettings> accountSettings;
    static const char* const shares[] = {"10", "5", "3", "7.5", "2.25", "0.5", "9.99"};
    using Rule = DistributionVirtualRoundingRule;
    for (std::size_t i = 0; i < accountCount; ++i) {
      auto productOf = [&](const char* productID) {
        std::vector<PlaySpec> plays;
        for (const std::string& p : pool) {
          if (chance(3)) continue;  // a play the account does not offer
          PlaySpec spec{p, amountText(chance(10) ? 5 : 3000, 2), amountText(chance(10) ? 10 : 20000, 2),
                        std::string(chance(2) ? "0" : "9.8"), std::string(amountText(3, 2))};
          plays.push_back(std::move(spec));
        }
        return productFacts(productID, amountText(chance(10) ? 50 : 100000, 3), plays);
      };
      auto facts = platformFacts(amountText(chance(10) ? 100 : 200000, 4),
                                 {productOf(kPrimary), productOf(kFallback)},
                                 chance(30) ? std::optional<std::string>(std::to_string(below(5))) : std::nullopt);
      auto snapshot = allocatorSnapshot(sessionNumber(i + 1, 1 + below(3), static_cast<std::uint8_t>(below(4))),
                                        std::move(facts));
      if (chance(5)) snapshot.connection = AccountConnectionState::loggedOut;
      if (chance(3)) snapshot.userParticipation = UserParticipationState::disabled;
      if (chance(3)) snapshot.manualAssistance = facts_fixtures::pauseOf(snapshot.identity, kPeriod, at(1));
      if (chance(4)) snapshot.executionFacts.reset();
      accountSettings.emplace(snapshot.identity.accountID,
                              shareOf(shares[below(std::size(shares))], static_cast<Rule>(below(3)),
                                      chance(10) ? std::optional(amountText(300, 2)) : std::nullopt));
      snapshots.push_back(std::move(snapshot));
    }
    std::map<foundation::PlayID, DistributionPlayRouting> routings;
    for (const std::string& p : pool) routings.emplace(play(p), routing(chance(50)));
    DistributionAllocatorSettings settings(
        static_cast<DistributionInputAmountMode>(below(4)), product(kPrimary), product(kFallback),
        DistributionPlayCatalogVersion::v1, std::move(accountSettings), std::move(routings),
        chance(50) ? DistributionWeightingMethod::random : DistributionWeightingMethod::equal);
    std::vector<strategy::StrategyPlanEntry> entries;
    for (std::size_t i = 0; i < entryCount; ++i) {
      std::string value = amountText(chance(20) ? 20000 : 600, 6);
      if (chance(2)) value = "-" + value;
      std::map<std::string, std::string> evidence;
      if (chance(5)) evidence["hub_odds"] = chance(50) ? "1.95" : "2000000";
      entries.push_back(entry("K" + std::to_string(i), pool[below(pool.size())], value, std::move(evidence)));
    }
    return requestOf(planOf(std::move(entries)), std::move(snapshots), std::move(settings),
                     "seed-" + std::to_string(below(1000)));
  }

 private:
  std::function<std::uint64_t()> next_;
};

// The invariants of an allocate() output for its request; the first broken one as text, or empty.
inline std::string brokenInvariant(const DistributionAllocatorRequest& request,
                                   const DistributionAllocatorOutput& output) {
  namespace m = DistributionDecimalMath;
  const auto& entries = request.plan.entries;
  if (output.outcomes.size() != entries.size()) return "one outcome per entry";
  std::map<AccountID, const AccountDistributionSnapshot*> byAccount;
  for (const auto& s : request.accounts) byAccount.emplace(s.identity.accountID, &s);
  std::map<AccountID, kit::Decimal> perAccount;
  std::map<std::pair<AccountID, std::string>, kit::Decimal> perProduct;
  std::map<std::tuple<AccountID, std::string, std::string>, kit::Decimal> perPlay;
  std::set<kit::Uuid> ids;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto* cell = allocatedCell(output.outcomes[i]);
    if (cell == nullptr) {
      if (failedCell(output.outcomes[i])->playID != entries[i].playID) return "failure out of order";
      continue;
    }
    if (cell->stableKey != entries[i].stableKey) return "cell out of order";
    if (cell->commands.empty()) return "an allocated cell without commands";
    kit::Decimal total;
    for (std::size_t c = 0; c < cell->commands.size(); ++c) {
      const auto& command = cell->commands[c];
      total = m::add(total, command.allocatedReal.value());
      if (!command.frozenLedgerCommand()) return "a command that does not freeze";
      if (!ids.insert(command.commandID.rawValue()).second) return "a repeated command identifier";
      const bool lastOfSegment = c + 1 == cell->commands.size() || cell->commands[c + 1].productID != command.productID;
      const kit::Decimal& real = command.allocatedReal.value();
      if (!(real > 0)) return "an amount not above zero";
      if (!lastOfSegment && m::floor(real) != real) return "a fraction before the segment's last command";
      const auto* snapshot = byAccount.at(command.accountID);
      const auto& facts = snapshot->executionFacts->facts;
      const kit::Decimal ratio = m::divide(request.settings.accounts.at(command.accountID).actualShare.value(), m::ten);
      const auto& productFacts = facts.products.at(command.productID);
      const foundation::AccountPlayFacts* playFacts = nullptr;
      for (const auto& p : productFacts.plays) {
        if (p.playID == command.playID && playFacts == nullptr) playFacts = &p;
      }
      if (real > m::multiply(playFacts->singleLimit.value(), ratio)) return "a command above the single limit";
      perAccount[command.accountID] = m::add(perAccount[command.accountID], real);
      auto& productSum = perProduct[{command.accountID, command.productID.rawValue()}];
      productSum = m::add(productSum, real);
      auto& playSum = perPlay[{command.accountID, command.productID.rawValue(), command.playID.rawValue()}];
      playSum = m::add(playSum, real);
      if (productSum > m::multiply(productFacts.totalPeriodLimit->value(), ratio)) return "above the product limit";
      if (playSum > m::multiply(playFacts->periodLimit.value(), ratio)) return "above the play's period limit";
      if (perAccount[command.accountID] > m::multiply(facts.platformQuota.value(), ratio)) return "above the quota";
      // The final virtual amount lies within one unit of the quotient, in the rounding rule's direction.
      const kit::Decimal quotient = m::divide(m::multiply(real, m::ten), command.actualShare.value());
      const kit::Decimal final = command.finalVirtual.value();
      if (!(m::subtract(final, kit::Decimal(1)) < quotient && quotient < m::add(final, kit::Decimal(1)))) {
        return "a virtual amount off its quotient";
      }
      if (command.finalVirtualRounding == DistributionVirtualRoundingRule::truncate && final > quotient) {
        return "truncate above the quotient";
      }
      if (command.finalVirtualRounding == DistributionVirtualRoundingRule::roundUp && final < quotient) {
        return "round_up below the quotient";
      }
    }
    if (total != cell->targetReal.value()) return "a cell that does not add up to its target";
  }
  return {};
}

}  // namespace orv::distribution::allocator_generator
