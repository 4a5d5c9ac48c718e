#pragma once

// Candidate accounts of a global distribution turned into balance swing participants: the share and
// actual balance each account brings, where that balance came from, and the per-period swing factor
// that makes the split differ between periods yet stay reproducible for one period.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "foundation/CaseError.h"
#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"

namespace orv::assistant {

// Where a participant's actual balance came from.
enum class ActualBalanceSource {
  accountPanel,   // read from the account panel's actual balance
  shareFallback,  // the high-frequency balance times the share ratio
};

// The balance texts read for one account, each as read ("1,234.50") or absent.
struct BalanceSwingAccountSnapshot {
  std::optional<std::string> actualShare;
  std::optional<std::string> actualBalance;
  std::optional<std::string> balance;
  std::optional<std::string> credit;
  std::optional<std::string> quota;
  std::optional<std::string> lotteryBalance;
  std::optional<std::string> highFrequencyBalance;
  friend bool operator==(const BalanceSwingAccountSnapshot&, const BalanceSwingAccountSnapshot&) = default;
};

struct BalanceSwingAccountInput {
  foundation::AccountInstanceID accountID;
  std::string name;                // untrimmed
  std::string accountActualShare;  // the configured share text, in tenths
  std::optional<BalanceSwingAccountSnapshot> snapshot;
  std::int64_t order = 0;
  friend bool operator==(const BalanceSwingAccountInput&, const BalanceSwingAccountInput&) = default;
};

struct BalanceSwingParticipant {
  foundation::AccountInstanceID accountID;
  std::string name;  // trimmed
  std::int64_t order = 0;
  kit::Decimal share;                 // the ratio, tenths ÷ 10
  kit::Decimal highFrequencyBalance;  // rounded down to a whole number; 0 when none was readable
  kit::Decimal actualBalance;
  ActualBalanceSource actualBalanceSource = ActualBalanceSource::accountPanel;
  double swingFactor = 0;  // in [0, 2]
  double weight = 0;       // actualBalance × swingFactor
  friend bool operator==(const BalanceSwingParticipant&, const BalanceSwingParticipant&) = default;
};

// A share text read the old way: missing, or a ratio (0 for a text that is no valid share).
struct LegacyActualShare {
  std::optional<kit::Decimal> ratio;  // absent: missing
  static LegacyActualShare missing() { return {}; }
  bool isMissing() const noexcept { return !ratio.has_value(); }
  friend bool operator==(const LegacyActualShare&, const LegacyActualShare&) = default;
};

namespace swing_case {
using foundation::error_case::Value;
}
// missingActualShare carries the trimmed account name.
using BalanceSwingParticipantsError = foundation::CaseError<swing_case::Value<"missingActualShare", std::string>>;

struct BalanceSwingParticipants {
  using MissingActualShare = swing_case::Value<"missingActualShare", std::string>;

  static const kit::Decimal& legacyMinimumRealAmountPerItem();  // 5

  // A non-negative finite number of the text with every comma removed and the ends trimmed.
  static std::optional<kit::Decimal> numberValue(std::optional<std::string_view> text);
  static LegacyActualShare legacyActualShare(std::optional<std::string_view> text);
  // The first readable of balance, credit, quota, lotteryBalance, highFrequencyBalance.
  static std::optional<kit::Decimal> highFrequencyBalance(const std::optional<BalanceSwingAccountSnapshot>& snapshot);
  // FNV-1a 32 over the first UTF-16 unit of every Unicode scalar.
  static std::uint32_t hash32(std::string_view text);
  // hash32("<period>|<name>|actual-balance-swing") ÷ (2^32 − 1) × 2.
  static double swingFactor(std::string_view period, std::string_view accountName);
  static double swingSelectionScore(std::string_view period, std::string_view itemKey,
                                    const BalanceSwingParticipant& participant);
  // The participants that can take part, in input order. Throws BalanceSwingParticipantsError when an
  // account has no share text at all.
  static std::vector<BalanceSwingParticipant> resolve(std::string_view period,
                                                      const std::vector<BalanceSwingAccountInput>& accounts);
  // real ÷ share rounded up to a whole number above zero; nothing when it cannot be.
  static std::optional<std::int64_t> virtualAmount(const kit::Decimal& realAmount, const kit::Decimal& share);
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::ActualBalanceSource> {
  using E = assistant::ActualBalanceSource;
  static constexpr RawValueTable<E, 2> table{
      {{{E::accountPanel, "account_panel"}, {E::shareFallback, "share_fallback"}}}, "ActualBalanceSource"};
};
}  // namespace orv::foundation
