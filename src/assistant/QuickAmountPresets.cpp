#include "assistant/QuickAmountPresets.h"

#include <algorithm>

namespace orv::assistant {

QuickAmountPresetSettings::QuickAmountPresetSettings(bool isEnabled, std::vector<std::int64_t> amounts)
    : isEnabled_(isEnabled), amounts_(std::move(amounts)) {
  const bool inRange = std::all_of(amounts_.begin(), amounts_.end(), [](std::int64_t amount) {
    return amount >= allowedMinimum && amount <= allowedMaximum;
  });
  if (amounts_.size() != fixedAmounts.size() || !inRange) {
    throw QuickAmountPresetError(quick_amount_case::Plain<"invalidEntry">{});
  }
}

QuickAmountPresetSettings QuickAmountPresetSettings::unchecked(bool isEnabled, std::vector<std::int64_t> amounts) {
  return QuickAmountPresetSettings(Unchecked{}, isEnabled, std::move(amounts));
}

std::vector<std::int64_t> QuickAmountPresetSettings::effectiveAmounts() const {
  if (isEnabled_) return amounts_;
  return {fixedAmounts.begin(), fixedAmounts.end()};
}

kit::json::Value toJson(const QuickAmountPresetSettings& settings) {
  return kit::json::ObjectWriter().field("isEnabled", settings.isEnabled()).field("amounts", settings.amounts()).take();
}

QuickAmountPresetSettings fromJson(const kit::json::Value& value, kit::json::Tag<QuickAmountPresetSettings>) {
  const kit::json::ObjectReader reader(value);
  const bool isEnabled = reader.required<bool>("isEnabled");
  return QuickAmountPresetSettings::unchecked(isEnabled, reader.required<std::vector<std::int64_t>>("amounts"));
}

}  // namespace orv::assistant
