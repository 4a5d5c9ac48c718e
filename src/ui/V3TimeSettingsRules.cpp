#include "ui/V3TimeSettingsRules.h"

#include <algorithm>

#include "kit/Text.h"
#include "ui/V3HeaderPopoverRules.h"

namespace orv::ui::V3TimeSettingsRules {

std::optional<int> sealLeadSeconds(std::string_view text) {
  const std::string trimmed = kit::text::trimSpacesAndTabs(text);
  // Only a sign and digits may remain; the header's rule then reads the number and its range.
  const bool plain = std::all_of(trimmed.begin(), trimmed.end(),
                                 [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; });
  if (!plain) return std::nullopt;
  return V3HeaderPopoverRules::sealSeconds(trimmed);
}

std::string calibrationPeriod(std::string_view text) { return kit::text::trim(text); }

std::string calibrationStatus(const history::V3DrawTimingSnapshot& snapshot) {
  return snapshot.calibrationMessage + " · " + snapshot.marketPhase;
}

std::string sealText(const history::V3DrawTimingSnapshot& snapshot) {
  return std::to_string(snapshot.sealSeconds.value_or(kDefaultSealSeconds));
}

std::string sleepStatus(bool isActive, bool afterSave) {
  if (isActive) return std::string(kSleepOnText);
  return std::string(afterSave ? kSleepClosedText : kSleepOffText);
}

ColumnFrames twoColumns(double width) {
  const double column = std::max(0.0, (width - kColumnSpacing) / 2);
  return {0, column + kColumnSpacing, column};
}

}  // namespace orv::ui::V3TimeSettingsRules
