#include "foundation/BetPlan.h"

#include <algorithm>
#include <utility>

namespace orv::foundation {

BetPlanItem::BetPlanItem(std::string itemKey, kit::Decimal realAmount, std::int64_t virtualAmount,
                         std::string actualShare, std::optional<kit::Decimal> odds, std::string oddsText,
                         std::int64_t splitSequence)
    : itemKey_(std::move(itemKey)),
      realAmount_(realAmount),
      virtualAmount_(virtualAmount),
      actualShare_(std::move(actualShare)),
      odds_(odds),
      oddsText_(std::move(oddsText)),
      splitSequence_(std::max<std::int64_t>(splitSequence, 0)) {}

kit::json::Value toJson(const BetPlanItem& item) {
  return kit::json::ObjectWriter()
      .field("itemKey", item.itemKey())
      .field("realAmount", item.realAmount())
      .field("virtualAmount", item.virtualAmount())
      .field("actualShare", item.actualShare())
      .field("odds", item.odds())
      .field("oddsText", item.oddsText())
      .field("splitSequence", item.splitSequence())
      .take();
}

BetPlanItem fromJson(const kit::json::Value& value, kit::json::Tag<BetPlanItem>) {
  const kit::json::ObjectReader reader(value);
  auto itemKey = reader.required<std::string>("itemKey");
  const auto realAmount = reader.required<kit::Decimal>("realAmount");
  const auto virtualAmount = reader.required<std::int64_t>("virtualAmount");
  auto actualShare = reader.required<std::string>("actualShare");
  const auto odds = reader.optional<kit::Decimal>("odds");
  auto oddsText = reader.optional<std::string>("oddsText").value_or("");
  const auto splitSequence = reader.optional<std::int64_t>("splitSequence").value_or(0);
  return BetPlanItem(std::move(itemKey), realAmount, virtualAmount, std::move(actualShare), odds,
                     std::move(oddsText), splitSequence);
}

const DistributionBatchGuard& SharedBatchGuard::value() const {
  if (!guard_) throw std::bad_optional_access();
  return *guard_;
}

kit::json::Value toJson(const BetPlan& plan) {
  std::optional<kit::json::Value> guard;
  if (plan.batchGuard) guard = toJson(*plan.batchGuard);
  return kit::json::ObjectWriter()
      .field("id", plan.id)
      .field("source", plan.source)
      .field("batchID", plan.batchID)
      .field("account", plan.account)
      .field("accountInstanceID", plan.accountInstanceID)
      .field("period", plan.period)
      .field("lotteryProduct", plan.lotteryProduct)
      .field("gameplay", plan.gameplay)
      .field("version", plan.version)
      .field("realTotal", plan.realTotal)
      .field("virtualTotal", plan.virtualTotal)
      .field("items", plan.items)
      .field("batchGuard", guard)
      .take();
}

BetPlan fromJson(const kit::json::Value& value, kit::json::Tag<BetPlan>) {
  const kit::json::ObjectReader reader(value);
  return BetPlan{
      .id = reader.required<std::string>("id"),
      .source = reader.required<PlanSource>("source"),
      .batchID = reader.required<std::string>("batchID"),
      .account = reader.required<std::string>("account"),
      .accountInstanceID = reader.required<AccountInstanceID>("accountInstanceID"),
      .period = reader.required<std::string>("period"),
      .lotteryProduct = reader.required<LotteryProduct>("lotteryProduct"),
      .gameplay = reader.required<Gameplay>("gameplay"),
      .version = reader.required<std::int64_t>("version"),
      .realTotal = reader.required<kit::Decimal>("realTotal"),
      .virtualTotal = reader.required<std::int64_t>("virtualTotal"),
      .items = reader.required<std::vector<BetPlanItem>>("items"),
      .batchGuard = SharedBatchGuard(reader.optional<DistributionBatchGuard>("batchGuard")),
  };
}

}  // namespace orv::foundation
