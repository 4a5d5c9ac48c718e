#include "distribution/DistributionPlanCanonicalizer.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionStableIdentity.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace DistributionPlanCanonicalizer {

std::string canonical(std::string_view text) { return kit::text::toNfc(text); }

std::optional<std::string> canonicalRequired(std::string_view text, std::size_t maximum) {
  std::string c = canonical(text);
  if (c.empty() || kit::text::trim(c) != c) return std::nullopt;
  if (kit::text::graphemeCount(c) > maximum) return std::nullopt;
  return c;
}

std::optional<DistributionPlanIdentity> identity(const strategy::StrategyPlan& plan) {
  if (plan.entries.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> rows;
  rows.reserve(plan.entries.size());
  std::set<std::string> keys;
  for (const strategy::StrategyPlanEntry& entry : plan.entries) {
    auto key = canonicalRequired(entry.stableKey, 128);
    auto product = canonicalRequired(entry.productID.rawValue(), 64);
    auto play = canonicalRequired(entry.playID.rawValue(), 128);
    if (!key || !product || !play) return std::nullopt;
    if (!keys.insert(*key).second) return std::nullopt;

    std::vector<std::string> evidence;
    evidence.reserve(entry.evidence.size());
    for (const auto& [name, value] : entry.evidence) {
      evidence.push_back(DistributionStableIdentity::joined({canonical(name), canonical(value)}));
    }
    std::ranges::sort(evidence);
    std::string evidenceText;
    for (const std::string& text : evidence) evidenceText += text;

    std::string row = DistributionStableIdentity::joined(
        {*key, *product, *play, DistributionDecimalMath::canonicalText(entry.amount.value()), evidenceText});
    rows.emplace_back(std::move(*key), std::move(row));
  }
  std::ranges::sort(rows);
  std::string rowsText;
  for (const auto& [key, row] : rows) rowsText += row;

  const std::string planText = DistributionStableIdentity::joined(
      {"v3-plan-v1", plan.strategyID.rawValue().lowerString(), plan.strategyInstanceID.rawValue().lowerString(),
       canonical(plan.targetPeriod.rawValue()), rowsText});
  return DistributionPlanIdentity::make(DistributionStableIdentity::digest(planText));
}

std::optional<DistributionReplaySeedDigest> seedDigest(std::string_view seed) {
  const std::string c = canonical(seed);
  if (kit::text::isBlank(c)) return std::nullopt;
  if (c.size() > 512) return std::nullopt;
  return DistributionReplaySeedDigest::make(DistributionStableIdentity::digest(DistributionStableIdentity::joined({"v3-seed-v1", c})));
}

}  // namespace DistributionPlanCanonicalizer

bool DistributionPlanIdentity::matches(const strategy::StrategyPlan& plan) const {
  const auto computed = DistributionPlanCanonicalizer::identity(plan);
  return computed && *computed == *this;
}

}  // namespace orv::distribution
