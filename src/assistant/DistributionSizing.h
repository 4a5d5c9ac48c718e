#pragma once

// The sizing pieces the plan builder needs: the single-bet limits known per account, product, board
// and item, and the splitting of an oversized virtual amount into parts with their real amounts.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "foundation/BetPlan.h"
#include "foundation/CaseError.h"
#include "foundation/LotteryProduct.h"
#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::assistant {

// Whether an account runs its custom plan or a strategy.
enum class AccountRunMode { custom, strategy };

// The key of per-account, per-product runtime state; built without checks.
struct AccountProductRuntimeKey {
  foundation::AccountInstanceID accountID;
  foundation::LotteryProduct product = foundation::LotteryProduct::orvane20;
  friend bool operator==(const AccountProductRuntimeKey&, const AccountProductRuntimeKey&) = default;
};
// {"accountID", "product"}, both required.
kit::json::Value toJson(const AccountProductRuntimeKey& value);
AccountProductRuntimeKey fromJson(const kit::json::Value& value, kit::json::Tag<AccountProductRuntimeKey>);

// The largest virtual amount one bet may carry, by account, product, board and item.
class DistributionSingleLimits {
 public:
  struct Key {
    // Stores the item key normalised (trimmed, a final blank run and "实货金额" dropped).
    Key(foundation::AccountInstanceID accountInstanceID, foundation::LotteryProduct lotteryProduct,
        foundation::Gameplay gameplay, std::string_view itemKey);

    foundation::AccountInstanceID accountInstanceID;
    foundation::LotteryProduct lotteryProduct;
    foundation::Gameplay gameplay;
    std::string itemKey;

    friend bool operator==(const Key&, const Key&) = default;
    friend auto operator<=>(const Key&, const Key&) = default;
  };

  DistributionSingleLimits() = default;
  // Stores the limits as given; the plan builder refuses a limit below 1 where it would split.
  explicit DistributionSingleLimits(std::map<Key, std::int64_t> values) : values_(std::move(values)) {}

  // The table that knows no limit.
  static const DistributionSingleLimits& none();

  const std::map<Key, std::int64_t>& values() const noexcept { return values_; }
  bool isEmpty() const noexcept { return values_.empty(); }
  // The limit of the key made of the four values, or nothing when none is known.
  std::optional<std::int64_t> singleLimit(const foundation::AccountInstanceID& accountInstanceID,
                                          foundation::LotteryProduct lotteryProduct, foundation::Gameplay gameplay,
                                          std::string_view itemKey) const;

  friend bool operator==(const DistributionSingleLimits&, const DistributionSingleLimits&) = default;

 private:
  std::map<Key, std::int64_t> values_;
};

namespace split_case {
using foundation::error_case::Plain;
}

// The splitting of one item's virtual amount into parts no larger than the single limit.
struct DistributionTemporaryPlanSplit {
  // Every input that cannot be split; no payload, no message.
  using SplitError = foundation::CaseError<split_case::Plain<"invalidInput">>;
  using InvalidInput = split_case::Plain<"invalidInput">;

  // The limit repeated (amount ÷ limit) times and the remainder last when above zero; the amount alone
  // when it does not exceed the limit. Throws SplitError when either is below 1.
  static std::vector<std::int64_t> split(std::int64_t virtualAmount, std::int64_t singleLimit);
  // One real part per virtual part: each but the last is part × share, the last the rest of the total
  // (exactly; above zero). Throws SplitError for no parts, a part below 1, a total or share not above
  // zero, or a last part not above zero.
  static std::vector<kit::Decimal> realParts(const std::vector<std::int64_t>& virtualParts,
                                             const kit::Decimal& realTotal, const kit::Decimal& share);
  // The number of parts `split` gives; 0 for inputs it refuses.
  static std::int64_t planCount(std::int64_t virtualAmount, std::int64_t singleLimit);
  // "拆分计划05" for sequence 5 (at least two digits); nothing below 1.
  static std::optional<std::string> planCardName(std::int64_t sequence);
  // The card name of the plan's greatest split sequence: nothing for a plan whose items were not split.
  static std::optional<std::string> planCardName(const foundation::BetPlan& plan);
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::AccountRunMode> {
  using E = assistant::AccountRunMode;
  static constexpr RawValueTable<E, 2> table{{{{E::custom, "custom"}, {E::strategy, "strategy"}}}, "AccountRunMode"};
};
}  // namespace orv::foundation
