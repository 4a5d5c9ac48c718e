#pragma once

// The header popovers' rules that need no display: what the seal field accepts and where each card
// lies under its anchor (y downwards, in the cover's coordinates).

#include <optional>
#include <string_view>

namespace orv::ui {

struct V3PopoverFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const V3PopoverFrame&, const V3PopoverFrame&) = default;
};

namespace V3HeaderPopoverRules {

// The seal field's number: the text trimmed of white space and line breaks at both ends, then an
// optional sign and decimal digits only, accepted from 0 through 209; otherwise none.
std::optional<int> sealSeconds(std::string_view text);

// The seal card: px(250) = 221 wide, its top px(10) = 9 below the anchor's bottom, x = min(max(8,
// midX − 110.5), coverWidth − 229); no vertical limit.
V3PopoverFrame sealCardFrame(const V3PopoverFrame& anchor, double coverWidth, double cardHeight);

// The status card: 280 wide, its top 8 below the anchor's bottom, x = min(max(8, midX − 140),
// coverWidth − 288), then kept 8 inside the cover vertically (the top edge wins when the cover is too
// short).
V3PopoverFrame statusCardFrame(const V3PopoverFrame& anchor, double coverWidth, double coverHeight,
                               double cardHeight);

}  // namespace V3HeaderPopoverRules

}  // namespace orv::ui
