#pragma once

// Accounts and overview allocations of one period for the authoritative distribution's tests.

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ExecutionFixtures.h"
#include "assistant/AuthoritativeDistribution.h"
#include "foundation/AccountConfiguration.h"
#include "foundation/OverviewAllocation.h"

namespace orv::assistant::fixtures {

inline constexpr std::string_view kDistributionPeriod = "1234567";

// Account "A" is account-00000A, and so on.
inline foundation::AccountInstanceID accountID(std::string_view name) {
  return instance("account-00000" + std::string(name));
}

inline foundation::AccountConfiguration account(std::string name, std::string share = "5") {
  foundation::AccountConfiguration configuration{.name = name,
                                                 .instanceID = accountID(name),
                                                 .actualShare = std::move(share),
                                                 .archived = false,
                                                 .distributionDisabled = false,
                                                 .distributionDisabledSource = std::nullopt,
                                                 .connection = foundation::AccountConnectionConfiguration::unconfigured()};
  return configuration;
}

inline foundation::OverviewAllocation allocation(std::string accountName, std::string itemKey, std::string_view real,
                                                 foundation::Gameplay gameplay = foundation::Gameplay::main,
                                                 foundation::LotteryProduct product = foundation::LotteryProduct::orvane20,
                                                 std::int64_t version = 1) {
  // The instance of the account whose one-letter name the text spells (" a " is A's).
  std::string letter;
  for (const char c : accountName) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      letter = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      break;
    }
  }
  const auto id = accountID(letter);
  return foundation::OverviewAllocation{.account = std::move(accountName),
                                        .accountInstanceID = id,
                                        .period = std::string(kDistributionPeriod),
                                        .lotteryProduct = product,
                                        .gameplay = gameplay,
                                        .itemKey = std::move(itemKey),
                                        .realAmount = dec(real),
                                        .suggestedVirtualAmount = std::nullopt,
                                        .odds = dec("2.01"),
                                        .oddsText = "2.01",
                                        .version = version};
}

// The period's allocations: 大 10.5 and 小 4 for A, 大 8 and 小 2.4 for B.
inline std::vector<foundation::OverviewAllocation> allocationsAB() {
  return {allocation("A", "大", "10.5"), allocation("A", "小", "4"), allocation("B", "大", "8"),
          allocation("B", "小", "2.4")};
}

// Accounts A (share "5") and B (share "8").
inline std::vector<foundation::AccountConfiguration> accountsAB() { return {account("A", "5"), account("B", "8")}; }

inline foundation::DistributionBatchGuard guardAB(std::string_view batchID = "batch-1") {
  return DistributionBatchGuardBuilder::build(allocationsAB(), accountsAB(), kDistributionPeriod, batchID);
}

inline std::vector<foundation::BetPlan> plansAB(
    foundation::ActualShare::RoundingUnit rounding = foundation::ActualShare::RoundingUnit::ceilPlusOne) {
  return DistributionPlanBuilder::build(allocationsAB(), accountsAB(), guardAB(), DistributionSingleLimits::none(),
                                        rounding);
}

}  // namespace orv::assistant::fixtures
