#pragma once

// The seven amounts offered for quick entry: the built-in ones, or the user's own seven when switched on.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/CaseError.h"
#include "kit/Json.h"

namespace orv::assistant {

namespace quick_amount_case {
using foundation::error_case::Plain;
}

// The constructor raises invalidEntry; conflict and unavailable belong to the settings store.
using QuickAmountPresetError =
    foundation::CaseError<quick_amount_case::Plain<"invalidEntry">, quick_amount_case::Plain<"conflict">,
                          quick_amount_case::Plain<"unavailable">>;

class QuickAmountPresetSettings {
 public:
  static constexpr std::array<std::int64_t, 7> fixedAmounts{20, 50, 100, 500, 1000, 5000, 10000};
  static constexpr std::int64_t allowedMinimum = 1;
  static constexpr std::int64_t allowedMaximum = 99999;

  // Seven amounts, each within 1...99999, in the caller's order (repeats allowed), whether enabled or
  // not; else QuickAmountPresetError invalidEntry.
  QuickAmountPresetSettings(bool isEnabled, std::vector<std::int64_t> amounts);
  // Decoded settings, taken as stored.
  static QuickAmountPresetSettings unchecked(bool isEnabled, std::vector<std::int64_t> amounts);

  bool isEnabled() const noexcept { return isEnabled_; }
  const std::vector<std::int64_t>& amounts() const noexcept { return amounts_; }
  // The user's amounts when enabled, else the built-in ones.
  std::vector<std::int64_t> effectiveAmounts() const;

  friend bool operator==(const QuickAmountPresetSettings&, const QuickAmountPresetSettings&) = default;

 private:
  struct Unchecked {};
  QuickAmountPresetSettings(Unchecked, bool isEnabled, std::vector<std::int64_t> amounts)
      : isEnabled_(isEnabled), amounts_(std::move(amounts)) {}
  bool isEnabled_;
  std::vector<std::int64_t> amounts_;
};

// {"isEnabled", "amounts"}, both required; read without the constructor's checks.
kit::json::Value toJson(const QuickAmountPresetSettings& settings);
QuickAmountPresetSettings fromJson(const kit::json::Value& value, kit::json::Tag<QuickAmountPresetSettings>);

}  // namespace orv::assistant
