#pragma once

// Values and helpers shared by the ledger's tests, its crash driver and its benchmark.

#include <string>
#include <string_view>

#include "distribution/DistributionLedgerModels.h"
#include "distribution/DistributionStableIdentity.h"

namespace orv::test::ledger {

inline distribution::LedgerDecimalText dec(std::string_view text) {
  auto value = distribution::LedgerDecimalText::make(text);
  if (!value) throw std::invalid_argument("not canonical: " + std::string(text));
  return *value;
}

inline foundation::PeriodID period(std::string_view text) { return *foundation::PeriodID::make(text); }

// A context whose identifiers derive from `seed`, so a crash driver and its test agree on them.
inline distribution::FrozenDistributionCycleContext sampleContext(std::string_view seed = "cycle",
                                                                  std::string_view targetPeriod = "1001") {
  namespace SI = distribution::DistributionStableIdentity;
  const std::string s(seed);
  return {distribution::DistributionCycleID(SI::uuid(s + "/cycle")),
          foundation::StrategyID(SI::uuid(s + "/strategy")),
          foundation::StrategyInstanceID(SI::uuid(s + "/instance")),
          period(targetPeriod),
          *distribution::DistributionPlanIdentity::make(SI::digest(s + "/plan")),
          *distribution::DistributionReplaySeedDigest::make(SI::digest(s + "/seed"))};
}

// One command of `context` for an account's session; its identifier derives from the context and key.
inline distribution::FrozenDistributionCommand sampleCommand(const distribution::FrozenDistributionCycleContext& context,
                                                             const foundation::AccountID& account,
                                                             std::uint64_t generation,
                                                             const foundation::SessionInstanceID& session,
                                                             std::string itemKey, std::string_view play = "sum.13") {
  namespace SI = distribution::DistributionStableIdentity;
  const auto id = SI::uuid(SI::joined({context.cycleID.rawValue().lowerString(), account.rawValue().lowerString(),
                                       play, itemKey}));
  return {distribution::DistributionCommandID(id),
          account,
          context.targetPeriod,
          context.strategyID,
          context.strategyInstanceID,
          context.planIdentity,
          context.replaySeedDigest,
          generation,
          session,
          *foundation::ProductID::make("orvane20"),
          *foundation::PlayID::make(play),
          std::move(itemKey),
          dec("150.5"),
          dec("150.5"),
          dec("50"),
          dec("2.5"),
          100,
          distribution::DistributionInputAmountMode::actual,
          dec("200"),
          dec("200"),
          distribution::DistributionVirtualRoundingRule::halfUp,
          "A",
          dec("1.95"),
          dec("0")};
}

}  // namespace orv::test::ledger
