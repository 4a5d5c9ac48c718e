#pragma once

#include <string>
#include <string_view>

#include "distribution/DistributionLedgerModels.h"
#include "distribution/LedgerDecimalText.h"
#include "kit/Decimal.h"

namespace orv::distribution {

// The kind of a ledger decimal field: its inclusive maximum and whether zero is allowed.
enum class DistributionLedgerDecimalKind {
  moneyPositive,     // "1000000000000", zero refused
  moneyNonnegative,  // "1000000000000", zero allowed
  share,             // "10", zero refused
  odds,              // "1000000", zero refused
  rebate,            // "100", zero allowed
};

// The eight decimal texts of a frozen command after their checks, in the command's order.
struct ValidatedFrozenCommandDecimals {
  std::string originalReal;
  std::string targetReal;
  std::string allocatedReal;
  std::string shareRatio;
  std::string virtualBeforeRounding;
  std::string finalVirtual;
  std::string frozenOdds;
  std::string rebate;

  friend bool operator==(const ValidatedFrozenCommandDecimals&, const ValidatedFrozenCommandDecimals&) = default;
};

// Which decimal values the ledger accepts in each kind of field; the schema's CHECKs hold the same rule.
namespace DistributionLedgerFieldContract {

std::string_view maximum(DistributionLedgerDecimalKind kind) noexcept;
bool allowsZero(DistributionLedgerDecimalKind kind) noexcept;

// The raw text, or DistributionLedgerError::invalidDecimal(field).
std::string validate(const LedgerDecimalText& value, std::string_view field, DistributionLedgerDecimalKind kind);

// Whether the amount's canonical text is storable as `kind`; never fails.
bool accepts(const kit::Decimal& amount, DistributionLedgerDecimalKind kind);

// "original_real", "target_real", "allocated_real" (moneyPositive), "share_ratio" (share),
// "virtual_before_rounding", "final_virtual" (moneyPositive), "frozen_odds" (odds), "rebate" (rebate),
// in this order; the first failure is thrown.
ValidatedFrozenCommandDecimals validateCommandDecimals(const FrozenDistributionCommand& command);

}  // namespace DistributionLedgerFieldContract

}  // namespace orv::distribution
