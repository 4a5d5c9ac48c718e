#include "ui/V3HeaderPopoverRules.h"

#include <algorithm>

#include "kit/Text.h"
#include "ui/V3PeriodStyle.h"

namespace orv::ui::V3HeaderPopoverRules {

std::optional<int> sealSeconds(std::string_view text) {
  const std::string value = kit::text::trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  if (i == value.size()) return std::nullopt;
  long long number = 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
    if (number > 1'000'000) return std::nullopt;  // far outside the accepted range either way
  }
  if (negative) number = -number;
  if (number < 0 || number > 209) return std::nullopt;
  return static_cast<int>(number);
}

V3PopoverFrame sealCardFrame(const V3PopoverFrame& anchor, double coverWidth, double cardHeight) {
  const double w = V3PeriodStyle::px(250);
  const double midX = anchor.x + anchor.width / 2;
  const double x = std::min(std::max(8.0, midX - w / 2), coverWidth - w - 8);
  const double y = anchor.y + anchor.height + V3PeriodStyle::px(10);
  return {x, y, w, cardHeight};
}

V3PopoverFrame statusCardFrame(const V3PopoverFrame& anchor, double coverWidth, double coverHeight,
                               double cardHeight) {
  const double w = 280;
  const double midX = anchor.x + anchor.width / 2;
  const double x = std::min(std::max(8.0, midX - 140), coverWidth - w - 8);
  double y = anchor.y + anchor.height + 8;
  // Kept 8 inside the cover: first above its bottom, then (winning) below its top.
  y = std::max(std::min(y, coverHeight - cardHeight - 8), 8.0);
  return {x, y, w, cardHeight};
}

}  // namespace orv::ui::V3HeaderPopoverRules
