#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

#include "assistant/AuthoritativeDistribution.h"
#include "foundation/CoreBettingError.h"

namespace orv::assistant {

using foundation::CoreBettingError;

namespace {

// One plan under construction: the parts of one account's allocations for one batch, period,
// product, board and split index.
struct PlanGroupKey {
  std::string batchID;
  foundation::AccountInstanceID accountInstanceID;
  std::string period;
  foundation::LotteryProduct lotteryProduct;
  foundation::Gameplay gameplay;
  std::int64_t splitIndex;  // 0 for the first part

  friend bool operator==(const PlanGroupKey&, const PlanGroupKey&) = default;
  // The map's order only (plans are sorted afterwards): the cheap fields first.
  friend bool operator<(const PlanGroupKey& a, const PlanGroupKey& b) {
    return std::tie(a.splitIndex, a.lotteryProduct, a.gameplay, a.accountInstanceID, a.period, a.batchID) <
           std::tie(b.splitIndex, b.lotteryProduct, b.gameplay, b.accountInstanceID, b.period, b.batchID);
  }
};

struct MutablePlan {
  std::string account;
  foundation::AccountInstanceID accountInstanceID;
  std::int64_t version;
  kit::Decimal realTotal;
  std::int64_t virtualTotal = 0;
  std::vector<foundation::BetPlanItem> items;
  std::set<std::string> itemKeys;
};

// "central", the batch, instance, period, product and board, and "splitNN" from the second part on;
// empty texts left out, joined with ":".
std::string planID(const PlanGroupKey& key) {
  std::vector<std::string> parts = {"central",
                                    key.batchID,
                                    key.accountInstanceID.rawValue(),
                                    key.period,
                                    std::string(foundation::toString(key.lotteryProduct)),
                                    std::string(foundation::toString(key.gameplay))};
  if (key.splitIndex > 0) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "split%02lld", static_cast<long long>(key.splitIndex + 1));
    parts.emplace_back(suffix);
  }
  std::string id;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!id.empty()) id += ':';
    id += part;
  }
  return id;
}

}  // namespace

std::vector<foundation::BetPlan> DistributionPlanBuilder::build(
    const std::vector<foundation::OverviewAllocation>& allocations,
    const std::vector<foundation::AccountConfiguration>& accounts,
    const std::optional<foundation::DistributionBatchGuard>& batchGuard, const DistributionSingleLimits& singleLimits,
    foundation::ActualShare::RoundingUnit rounding) {
  if (allocations.empty()) return {};
  DistributionAccounts byInstance(accounts);
  const std::string batchID = batchGuard ? batchGuard->batchID : std::string();
  std::map<PlanGroupKey, MutablePlan> groups;
  for (const auto& allocation : allocations) {
    const foundation::AccountConfiguration& configuration =
        byInstance.named(allocation.accountInstanceID, allocation.account);
    if (!isValidPeriod(allocation.period)) throw CoreBettingError(CoreBettingError::InvalidPeriod{allocation.period});
    const std::string itemKey = normalizedItemKey(allocation.itemKey);
    const auto invalidAmount = [&] {
      return CoreBettingError(CoreBettingError::InvalidRealAmount{configuration.name, itemKey});
    };
    if (!(allocation.realAmount > kit::Decimal())) throw invalidAmount();
    const foundation::ActualShare& share = byInstance.share(configuration);
    const std::int64_t virtualAmount =
        share.virtualAmount(allocation.realAmount, configuration.name, itemKey, rounding);
    const auto limit = singleLimits.singleLimit(configuration.instanceID, allocation.lotteryProduct,
                                                allocation.gameplay, itemKey);
    std::vector<std::int64_t> virtualParts = {virtualAmount};
    std::vector<kit::Decimal> realParts = {allocation.realAmount};
    if (limit && virtualAmount > *limit) {
      try {
        virtualParts = DistributionTemporaryPlanSplit::split(virtualAmount, *limit);
        realParts = DistributionTemporaryPlanSplit::realParts(virtualParts, allocation.realAmount, share.ratio);
      } catch (const DistributionTemporaryPlanSplit::SplitError&) {
        throw invalidAmount();
      }
    }
    const bool split = virtualParts.size() > 1;
    for (std::size_t i = 0; i < virtualParts.size(); ++i) {
      PlanGroupKey key{batchID,
                       configuration.instanceID,
                       allocation.period,
                       allocation.lotteryProduct,
                       allocation.gameplay,
                       static_cast<std::int64_t>(i)};
      auto group = groups.find(key);
      if (group == groups.end()) {
        group = groups
                    .emplace(std::move(key),
                             MutablePlan{configuration.name, configuration.instanceID, allocation.version, {}, 0, {}, {}})
                    .first;
      }
      MutablePlan& plan = group->second;
      if (!plan.itemKeys.insert(itemKey).second) {
        throw CoreBettingError(CoreBettingError::DuplicateItem{configuration.name, itemKey});
      }
      plan.version = std::max(plan.version, allocation.version);
      const auto realTotal = kit::Decimal::tryAdd(plan.realTotal, realParts[i]);
      if (!realTotal) throw invalidAmount();
      plan.realTotal = *realTotal;
      if (__builtin_add_overflow(plan.virtualTotal, virtualParts[i], &plan.virtualTotal)) {
        throw CoreBettingError(CoreBettingError::VirtualAmountOverflow{configuration.name, itemKey});
      }
      plan.items.emplace_back(itemKey, realParts[i], virtualParts[i], share.persistedText, allocation.odds,
                              allocation.oddsText, split ? static_cast<std::int64_t>(i + 1) : 0);
    }
  }

  // Every plan shares the one guard.
  const foundation::SharedBatchGuard sharedGuard(batchGuard);
  std::vector<foundation::BetPlan> plans;
  plans.reserve(groups.size());
  for (auto& [key, plan] : groups) {
    plans.push_back(foundation::BetPlan{.id = planID(key),
                                        .source = foundation::PlanSource::overview,
                                        .batchID = batchID,
                                        .account = std::move(plan.account),
                                        .accountInstanceID = std::move(plan.accountInstanceID),
                                        .period = key.period,
                                        .lotteryProduct = key.lotteryProduct,
                                        .gameplay = key.gameplay,
                                        .version = plan.version,
                                        .realTotal = plan.realTotal,
                                        .virtualTotal = plan.virtualTotal,
                                        .items = std::move(plan.items),
                                        .batchGuard = sharedGuard});
  }
  std::sort(plans.begin(), plans.end(), [](const foundation::BetPlan& a, const foundation::BetPlan& b) {
    return std::forward_as_tuple(a.account, foundation::toString(a.lotteryProduct), foundation::toString(a.gameplay),
                                 a.id) < std::forward_as_tuple(b.account, foundation::toString(b.lotteryProduct),
                                                               foundation::toString(b.gameplay), b.id);
  });
  return plans;
}

}  // namespace orv::assistant
