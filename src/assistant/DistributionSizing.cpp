#include "assistant/DistributionSizing.h"

#include <algorithm>
#include <cstdio>

#include "assistant/AuthoritativeDistribution.h"

namespace orv::assistant {

kit::json::Value toJson(const AccountProductRuntimeKey& value) {
  return kit::json::ObjectWriter()
      .field("accountID", value.accountID)
      .field("product", foundation::toJson(value.product))
      .take();
}

AccountProductRuntimeKey fromJson(const kit::json::Value& value, kit::json::Tag<AccountProductRuntimeKey>) {
  const kit::json::ObjectReader r(value);
  return AccountProductRuntimeKey{r.required<foundation::AccountInstanceID>("accountID"),
                                  r.required<foundation::LotteryProduct>("product")};
}

DistributionSingleLimits::Key::Key(foundation::AccountInstanceID accountInstanceID,
                                   foundation::LotteryProduct lotteryProduct, foundation::Gameplay gameplay,
                                   std::string_view itemKey)
    : accountInstanceID(std::move(accountInstanceID)),
      lotteryProduct(lotteryProduct),
      gameplay(gameplay),
      itemKey(normalizedItemKey(itemKey)) {}

const DistributionSingleLimits& DistributionSingleLimits::none() {
  static const DistributionSingleLimits empty;
  return empty;
}

std::optional<std::int64_t> DistributionSingleLimits::singleLimit(const foundation::AccountInstanceID& accountInstanceID,
                                                                  foundation::LotteryProduct lotteryProduct,
                                                                  foundation::Gameplay gameplay,
                                                                  std::string_view itemKey) const {
  if (values_.empty()) return std::nullopt;
  const auto found = values_.find(Key(accountInstanceID, lotteryProduct, gameplay, itemKey));
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::int64_t> DistributionTemporaryPlanSplit::split(std::int64_t virtualAmount, std::int64_t singleLimit) {
  if (virtualAmount < 1 || singleLimit < 1) throw SplitError(InvalidInput{});
  if (virtualAmount <= singleLimit) return {virtualAmount};
  std::vector<std::int64_t> parts(static_cast<std::size_t>(virtualAmount / singleLimit), singleLimit);
  if (const std::int64_t rest = virtualAmount % singleLimit; rest > 0) parts.push_back(rest);
  return parts;
}

std::vector<kit::Decimal> DistributionTemporaryPlanSplit::realParts(const std::vector<std::int64_t>& virtualParts,
                                                                    const kit::Decimal& realTotal,
                                                                    const kit::Decimal& share) {
  const kit::Decimal zero;
  if (virtualParts.empty() || !(realTotal > zero) || !(share > zero)) throw SplitError(InvalidInput{});
  for (const std::int64_t part : virtualParts) {
    if (part < 1) throw SplitError(InvalidInput{});
  }
  if (virtualParts.size() == 1) return {realTotal};
  std::vector<kit::Decimal> parts;
  parts.reserve(virtualParts.size());
  kit::Decimal sum;
  for (std::size_t i = 0; i + 1 < virtualParts.size(); ++i) {
    const auto part = kit::Decimal::tryMultiply(kit::Decimal(virtualParts[i]), share);
    const auto grown = part ? kit::Decimal::tryAdd(sum, *part) : std::nullopt;
    if (!grown) throw SplitError(InvalidInput{});
    sum = *grown;
    parts.push_back(*part);
  }
  const auto last = kit::Decimal::trySubtract(realTotal, sum);
  if (!last || !(*last > zero)) throw SplitError(InvalidInput{});
  parts.push_back(*last);
  return parts;
}

std::int64_t DistributionTemporaryPlanSplit::planCount(std::int64_t virtualAmount, std::int64_t singleLimit) {
  if (virtualAmount < 1 || singleLimit < 1) return 0;
  return virtualAmount / singleLimit + (virtualAmount % singleLimit > 0 ? 1 : 0);
}

std::optional<std::string> DistributionTemporaryPlanSplit::planCardName(std::int64_t sequence) {
  if (sequence < 1) return std::nullopt;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "拆分计划%02lld", static_cast<long long>(sequence));
  return std::string(buffer);
}

std::optional<std::string> DistributionTemporaryPlanSplit::planCardName(const foundation::BetPlan& plan) {
  std::int64_t greatest = 0;
  for (const auto& item : plan.items) greatest = std::max(greatest, item.splitSequence());
  return planCardName(greatest);
}

}  // namespace orv::assistant
