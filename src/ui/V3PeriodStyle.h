#pragma once

// The homepage header's style values: the size scale, four colours, the chevron and the card shadow
// (the floating white card drawn with it is V3PeriodCard, ui/V3HeaderPillControl.h). Sizes are
// logical pixels; y grows downwards here (the chevron's points are given as drawn into an image whose
// y grows upwards, and turned over when drawn).

#include <cairomm/context.h>

#include <array>
#include <cmath>

#include "ui/DesignTokens.h"

namespace orv::ui {

namespace V3PeriodStyle {

inline constexpr double scale = 0.884;

// v × scale rounded to the nearest whole pixel, halves away from zero.
constexpr double px(double v) {
  const double scaled = v * scale;
  // constexpr round half away from zero
  const double magnitude = scaled < 0 ? -scaled : scaled;
  const double whole = static_cast<double>(static_cast<long long>(magnitude + 0.5));
  return scaled < 0 ? -whole : whole;
}

inline constexpr Rgba muted = Rgba::bytes(139, 147, 161);
inline constexpr Rgba ink = Rgba::bytes(32, 37, 47);
inline constexpr Rgba accent = Rgba::bytes(35, 96, 240);

// (20, 24, 34) at the given alpha.
constexpr Rgba wash(double alpha) { return Rgba::bytes(20, 24, 34, alpha); }

// The three points of the chevron of an s × s image, in image coordinates (y upwards): (0.24 s, b),
// (0.5 s, m), (0.76 s, b); pointing up b = 0.36 s and m = 0.62 s, pointing down the other way round.
struct ChevronPoint {
  double x = 0;
  double y = 0;
};
constexpr std::array<ChevronPoint, 3> chevronPoints(double size, bool pointingUp) {
  const double b = (pointingUp ? 0.36 : 0.62) * size;
  const double m = (pointingUp ? 0.62 : 0.36) * size;
  return {ChevronPoint{0.24 * size, b}, ChevronPoint{0.5 * size, m}, ChevronPoint{0.76 * size, b}};
}
// Strokes the chevron of an s × s square whose top left corner is (x, y) (y downwards): line width
// 1.1, round caps and joins, in `muted`.
void drawChevron(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double size, bool pointingUp);

// The card shadow: (16, 24, 50) at 0.22, blur px(40) = 35, offset (0, −px(16)) = (0, −14) with y
// upwards, that is 14 downwards on screen.
constexpr Shadow cardShadow() { return Shadow{Rgba::bytes(16, 24, 50, 0.22), px(40), 0, -px(16)}; }

}  // namespace V3PeriodStyle

}  // namespace orv::ui
