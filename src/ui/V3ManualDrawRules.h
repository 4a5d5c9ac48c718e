#pragma once

// The manual draw panel's rules as plain values: the sum line, the strict reading of the three balls,
// the card's place and the texts of a failed ticket request. No GTK here.

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace orv::ui::V3ManualDrawRules {

inline constexpr double kCardWidth = 360;
inline constexpr double kCardHeight = 300;

// "和值：" and the sum when each text reads as a whole number 0-9 (an optional sign and ASCII digits,
// nothing else, not even a space), else "和值：—".
std::string sumText(const std::array<std::string, 3>& texts);
// The balls when each text, trimmed of space separators and tabs, is exactly one ASCII digit.
std::optional<std::array<int, 3>> strictBalls(const std::array<std::string, 3>& texts);

// The card's top-left corner (y grows downwards) in a content of `width` × `height`: centred under
// the anchor, 8 below its bottom edge, kept 8 inside the content (the right and bottom bounds win).
struct CardOrigin {
  double x = 0;
  double y = 0;
  friend bool operator==(const CardOrigin&, const CardOrigin&) = default;
};
CardOrigin cardOrigin(double anchorMidX, double anchorBottom, double width, double height);

// The period line after a failed ticket request: "当前无待补开奖结果" for noPendingDraw, else
// "暂时无法手动开奖".
std::string loadFailureSummary(std::exception_ptr error);

}  // namespace orv::ui::V3ManualDrawRules
