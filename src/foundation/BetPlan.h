#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "foundation/LotteryProduct.h"
#include "foundation/OverviewAllocation.h"
#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::foundation {

// Where a bet plan came from.
enum class PlanSource {
  overview,  // the global distribution, spread over many accounts
  account,   // a strategy instance of one account
};

// "overview", "account" (toString, parseRawValue, JSON a bare string; any other text is refused).
template <>
struct RawValues<PlanSource> {
  using E = PlanSource;
  static constexpr RawValueTable<E, 2> table{{{{E::overview, "overview"}, {E::account, "account"}}},
                                             "PlanSource"};
};

// One bet of a plan.
class BetPlanItem {
 public:
  // Stores every argument; a negative `splitSequence` is stored as 0.
  BetPlanItem(std::string itemKey, kit::Decimal realAmount, std::int64_t virtualAmount,
              std::string actualShare, std::optional<kit::Decimal> odds, std::string oddsText,
              std::int64_t splitSequence);

  const std::string& itemKey() const noexcept { return itemKey_; }
  const kit::Decimal& realAmount() const noexcept { return realAmount_; }  // 实货金额
  // 虚货金额: the whole-number stake placed on the platform, converted with the actual share.
  std::int64_t virtualAmount() const noexcept { return virtualAmount_; }
  const std::string& actualShare() const noexcept { return actualShare_; }
  const std::optional<kit::Decimal>& odds() const noexcept { return odds_; }
  const std::string& oddsText() const noexcept { return oddsText_; }  // empty when unknown
  // 0 for an allocation placed whole, else the 1-based part of one split over several plans.
  std::int64_t splitSequence() const noexcept { return splitSequence_; }

  friend bool operator==(const BetPlanItem&, const BetPlanItem&) = default;

 private:
  std::string itemKey_;
  kit::Decimal realAmount_;
  std::int64_t virtualAmount_;
  std::string actualShare_;
  std::optional<kit::Decimal> odds_;
  std::string oddsText_;
  std::int64_t splitSequence_;
};

// Keys in field order; "odds" only when present, "oddsText" and "splitSequence" always. Reading takes
// a missing or null "odds" as absent, "oddsText" as "" and "splitSequence" as 0.
kit::json::Value toJson(const BetPlanItem& item);
BetPlanItem fromJson(const kit::json::Value& value, kit::json::Tag<BetPlanItem>);

// The batch guard a plan carries. Every plan of a batch carries the same guard, which holds every
// account's amount of every item, so copies of plans share one immutable guard instead of copying it.
// It reads like std::optional<DistributionBatchGuard>; equality compares the guards' values.
class SharedBatchGuard {
 public:
  SharedBatchGuard() = default;
  SharedBatchGuard(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): as optional
  SharedBatchGuard(DistributionBatchGuard guard)  // NOLINT(google-explicit-constructor): as optional
      : guard_(std::make_shared<const DistributionBatchGuard>(std::move(guard))) {}
  SharedBatchGuard(std::optional<DistributionBatchGuard> guard)  // NOLINT(google-explicit-constructor)
      : guard_(guard ? std::make_shared<const DistributionBatchGuard>(std::move(*guard)) : nullptr) {}

  bool has_value() const noexcept { return guard_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  const DistributionBatchGuard& operator*() const noexcept { return *guard_; }
  const DistributionBatchGuard* operator->() const noexcept { return guard_.get(); }
  // Throws std::bad_optional_access when there is no guard.
  const DistributionBatchGuard& value() const;
  void reset() noexcept { guard_.reset(); }

  friend bool operator==(const SharedBatchGuard& a, const SharedBatchGuard& b) {
    if (a.guard_ == b.guard_) return true;
    return a.guard_ && b.guard_ && *a.guard_ == *b.guard_;
  }
  friend bool operator==(const SharedBatchGuard& a, std::nullopt_t) noexcept { return !a.guard_; }
  friend bool operator==(const SharedBatchGuard& a, const DistributionBatchGuard& b) {
    return a.guard_ && *a.guard_ == b;
  }

 private:
  std::shared_ptr<const DistributionBatchGuard> guard_;
};

// One account's share of one batch for one period, product and board. Stored as given: the builders
// establish that the totals are the sums of the items, that item keys are distinct and that the
// plans of a batch share batchID, period and product.
struct BetPlan {
  std::string id;
  PlanSource source = PlanSource::overview;
  std::string batchID;  // the business batch key shared by the batch's plans
  std::string account;  // the account's configured name
  AccountInstanceID accountInstanceID;
  std::string period;
  LotteryProduct lotteryProduct = LotteryProduct::orvane20;
  Gameplay gameplay = Gameplay::main;
  std::int64_t version = 0;  // the largest version of the allocations the plan was built from
  kit::Decimal realTotal;
  std::int64_t virtualTotal = 0;
  std::vector<BetPlanItem> items;  // in plan order
  SharedBatchGuard batchGuard;

  friend bool operator==(const BetPlan&, const BetPlan&) = default;
};

// Keys in field order; "batchGuard" only when present (missing or null reads as absent).
kit::json::Value toJson(const BetPlan& plan);
BetPlan fromJson(const kit::json::Value& value, kit::json::Tag<BetPlan>);

}  // namespace orv::foundation
