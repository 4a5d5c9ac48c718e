#pragma once

// The exact values of the account browser windows' chrome: colours, sizes and the layout maths of the
// toolbar, as pure functions (one pixel stands for one point). The widgets read these and nothing else;
// the CSS that styles them is generated from the same values.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::browser {

struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  static constexpr Rgba bytes(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  // "rgba(r,g,b,a)" with 0-255 channels, for CSS.
  std::string css() const;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Shadow {
  Rgba color;
  double blurRadius = 0;
  double offsetX = 0;
  double offsetY = 0;  // positive: downwards on screen
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

namespace V3BrowserStyle {
inline constexpr Rgba ink = Rgba::bytes(29, 31, 36);
inline constexpr Rgba sub = Rgba::bytes(107, 114, 128);
inline constexpr Rgba glyph = Rgba::bytes(60, 67, 80);
inline constexpr Rgba glyphOff = Rgba::bytes(185, 190, 199);
// The wash behind a hovered glyph, and the separator of the navigation pill.
inline constexpr Rgba hoverWash = Rgba::bytes(20, 24, 34, 0.07);
inline constexpr Rgba separator = Rgba::bytes(20, 24, 34, 0.16);
Shadow pillShadow();
// The label colour at 0.13 (dim) or 0.16.
Rgba pillBorder(bool dim);
double pillCornerRadius(double height);
// The GResource folder of the chrome's images and where toolbar icons lie in it.
inline constexpr std::string_view resourceBase = "/com/velk/orvane28/Orvane28Split_SchedulerPlatform";
inline constexpr std::string_view toolbarIconFolder = "/com/velk/orvane28/Orvane28Split_SchedulerPlatform/BrowserToolbarIcons";
// The GTK symbolic icon that stands for a system symbol name of the original ("chevron.left", …).
std::string symbolicIconName(std::string_view symbol);
// The CSS of every chrome widget, generated from these values.
std::string css();
}  // namespace V3BrowserStyle

// Width of the account region: min(190, max(minWidth, ceil(measured) + extra)).
double accountRegionWidth(double measuredNameWidth, double minWidth = 96, double extra = 28);

// The toolbar's background for a start page and the window's key state.
Rgba toolbarBackground(bool showsStartPage, bool windowIsKey);

struct ToolbarIconAppearance {
  Rgba surface;  // hover surface behind the glyph (alpha 0: clear)
  Rgba glyph;
  bool shadow = false;
  friend bool operator==(const ToolbarIconAppearance&, const ToolbarIconAppearance&) = default;
};
ToolbarIconAppearance toolbarIconAppearance(bool primary, bool enabled, bool hovered, double hoverAlpha,
                                            bool showsHoverShadow);

// Where the toolbar puts its groups in a bar of the given width: the left group 92 from the leading
// edge, the actions 20 from the trailing edge, and the centre group (platform button, 8, address)
// centred while the address shrinks from 510 to 300, then slid sideways keeping 18 to both neighbours.
struct ToolbarLayout {
  double leftX = 0;
  double centreX = 0;
  double addressWidth = 0;
  double actionsX = 0;
  bool centred = true;
};
ToolbarLayout toolbarLayout(double barWidth, double leftGroupWidth, double actionsWidth, double platformWidth = 36,
                            double centreSpacing = 8);
inline constexpr double kToolbarHeight = 54;
// Left edges of the close, minimise and maximise controls: 15, 39, 63.
inline constexpr std::array<double, 3> kWindowControlX = {15, 39, 63};

// Whether a key press closes an auxiliary window: Control-W (the Command-W of the original; Caps Lock
// ignored) or Escape without modifiers, and no sheet attached. `modifiers` are GDK modifier bits.
bool isAuxiliaryCloseShortcut(unsigned keyval, unsigned modifiers, bool sheetAttached);

}  // namespace orv::browser
