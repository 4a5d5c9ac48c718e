#pragma once

// The shell's design tokens: layout constants, colours, radii and fonts, as exact values. Every widget
// of the kit draws from these (cairo reads them directly) and the application's CSS is generated from
// them (css()), so there is one source. One point of the original is one logical pixel here; font
// sizes are pixels. This header includes no GTK.

#include <string>

namespace orv::ui {

struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  // Components on the 0-255 scale, each stored as exactly that number divided by 255.
  static constexpr Rgba bytes(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  // A grey of the given white level (0…1).
  static constexpr Rgba grey(double white, double a = 1) { return {white, white, white, a}; }
  constexpr Rgba withAlpha(double a) const { return {red, green, blue, a}; }
  // "rgba(r,g,b,a)" with 0-255 channels, for CSS.
  std::string css() const;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A drop shadow as the original gives it: offsetY positive means upwards (the original's y axis);
// css() writes it as a CSS box-shadow, whose y grows downwards.
struct Shadow {
  Rgba color;
  double blurRadius = 0;
  double offsetX = 0;
  double offsetY = 0;
  std::string css() const;
};

// Font weights as CSS and Pango number them.
namespace FontWeight {
inline constexpr int regular = 400;
inline constexpr int medium = 500;
inline constexpr int semibold = 600;
inline constexpr int bold = 700;
}  // namespace FontWeight

struct FontSpec {
  double px = 13;
  int weight = FontWeight::regular;
  bool tabularDigits = false;  // digits of equal width
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The family every text of the kit is set in (the interface is Chinese).
inline constexpr const char* kFontFamily = "Noto Sans CJK SC";

namespace UIConstants {
inline constexpr double leftWidth = 300;
inline constexpr double centerWidth = 910;
inline constexpr double rightWidth = 300;
inline constexpr double separator = 1;
inline constexpr double height = 982;
inline constexpr double twoColumnsWidth = leftWidth + separator + centerWidth;                         // 1211
inline constexpr double threeColumnsWidth = leftWidth + centerWidth + rightWidth + 2 * separator;      // 1512
}  // namespace UIConstants

namespace Theme {
inline constexpr Rgba canvas{0.955, 0.965, 0.98, 1};
inline constexpr Rgba sidebar{0.975, 0.98, 0.99, 1};
inline constexpr Rgba surface{1, 1, 1, 1};
inline constexpr Rgba soft{0.945, 0.96, 0.985, 1};
inline constexpr Rgba header{0.91, 0.95, 0.99, 1};
inline constexpr Rgba line{0.82, 0.86, 0.91, 1};
inline constexpr Rgba text{0.12, 0.145, 0.19, 1};
inline constexpr Rgba muted{0.44, 0.49, 0.58, 1};
inline constexpr Rgba faint{0.62, 0.66, 0.73, 1};
inline constexpr Rgba blue{0.1, 0.38, 0.96, 1};
inline constexpr Rgba orange{0.96, 0.5, 0.08, 1};
inline constexpr Rgba red{0.93, 0.22, 0.22, 1};
inline constexpr Rgba green{0.04, 0.62, 0.34, 1};
}  // namespace Theme

// The desktop's system colours in their light form, set once here (the draw collection's phases, the
// public header's status and the draw balls' state).
namespace SystemColor {
inline constexpr Rgba green = Rgba::bytes(52, 199, 89);
inline constexpr Rgba orange = Rgba::bytes(255, 149, 0);
inline constexpr Rgba red = Rgba::bytes(255, 59, 48);
inline constexpr Rgba gray = Rgba::bytes(142, 142, 147);
}  // namespace SystemColor

namespace V3Radius {
// The common corner radius of cards, buttons, category rows and clock tiles: the flip clock's 14 at
// its 92 reference width, scaled to the 70 tile (245/23).
inline constexpr double clock = 14.0 * 70.0 / 92.0;
}  // namespace V3Radius

namespace V3SettingsStyle {
inline constexpr Rgba txt = Rgba::bytes(32, 37, 47);
inline constexpr Rgba txt2 = Rgba::bytes(93, 100, 112);
inline constexpr Rgba txt3 = Rgba::bytes(139, 147, 161);
inline constexpr Rgba line = Rgba::bytes(20, 24, 34, 0.086);
inline constexpr Rgba line2 = Rgba::bytes(20, 24, 34, 0.086);
inline constexpr Rgba fill = Rgba::bytes(20, 24, 34, 0.05);
// The original's accent is a device grey of white level 0.08 (not sRGB); on an sRGB surface that is
// #141414, which is what every surface here gets.
inline constexpr Rgba accent = Rgba::bytes(20, 20, 20);
inline constexpr Rgba danger = Rgba::bytes(198, 47, 38);
inline constexpr Rgba dangerFill = Rgba::bytes(255, 59, 48, 0.1);
inline constexpr Rgba tableHeader = Rgba::bytes(20, 24, 34, 0.03);
inline constexpr Rgba zebra = Rgba::bytes(20, 24, 34, 0.03);
inline constexpr Rgba headText = Rgba::bytes(114, 122, 134);
inline constexpr Rgba blue = Rgba::bytes(35, 96, 240);
inline constexpr Rgba green = Rgba::bytes(29, 160, 70);
}  // namespace V3SettingsStyle

// The modal panels' style: their card's radius, the ink of primary buttons and checked radio dots (the
// original's device grey of white level 0.08, #141414 as V3SettingsStyle::accent), the header's and the
// standard button's heights, the card's shadow and the modal controls' hairline border.
namespace V3StrategyModalStyle {
inline constexpr double radius = 16;
inline constexpr Rgba accent = Rgba::bytes(20, 20, 20);
inline constexpr double headerHeight = 44;
inline constexpr double buttonHeight = 32;
inline constexpr Shadow cardShadow{Rgba::bytes(16, 24, 50, 0.34), 40, 0, -14};
inline constexpr Rgba hairline = Rgba::bytes(20, 20, 20, 0.13);
inline constexpr Rgba ringOff = Rgba::bytes(20, 20, 20, 0.26);
inline constexpr Rgba ghostHover = Rgba::grey(0.955);
inline constexpr Rgba rowInk = Rgba::bytes(20, 24, 34);  // at 0.04 hovered, 0.08 selected
}

// The strategy statistics workspace's colours: table text and lines, row bands and header, the accent
// colours of values and badges, the day and month cells; other screens reuse `muted` and `faint`.
namespace V3WorkspacePalette {
inline constexpr Rgba text{0.12, 0.145, 0.19, 1};
inline constexpr Rgba muted{0.44, 0.49, 0.58, 1};
inline constexpr Rgba faint{0.62, 0.66, 0.73, 1};
inline constexpr Rgba line = Rgba::bytes(20, 24, 34, 0.086);
inline constexpr Rgba band = Rgba::bytes(20, 24, 34, 0.03);
inline constexpr Rgba headText = Rgba::bytes(114, 122, 134);
inline constexpr Rgba header = Rgba::bytes(20, 24, 34, 0.03);
inline constexpr Rgba blue = Rgba::bytes(32, 96, 220);
inline constexpr Rgba red = Rgba::bytes(209, 69, 62);
inline constexpr Rgba green{0.04, 0.62, 0.34, 1};
inline constexpr Rgba orange{0.96, 0.5, 0.08, 1};
}  // namespace V3WorkspacePalette

// Literal colours of single controls, named here so that drawing and CSS share them.
namespace Palette {
inline constexpr Rgba controlTrack = Rgba::grey(0.94);            // segmented track, dropdown bezel, highlighted row
inline constexpr Rgba pillTrack{0.937, 0.937, 0.941, 1};
inline constexpr Rgba pillIdleTitle{0.557, 0.557, 0.576, 1};
inline constexpr Rgba pillThumbBorder{0, 0, 0, 0.08};
inline constexpr Rgba dangerSolid{0.85, 0.16, 0.16, 1};
inline constexpr Rgba categoryRowFill = Rgba::bytes(20, 24, 34);   // at 0.04 hovered, 0.08 selected
inline constexpr Rgba sheetScrim{0, 0, 0, 0.16};
inline constexpr Rgba aboutOutline{0, 0, 0, 0.08};
inline constexpr Rgba slimScrollerKnob{0, 0, 0, 0.22};
}  // namespace Palette

namespace Shadows {
inline constexpr Shadow pillThumb{{0, 0, 0, 0.2}, 6, 0, -2};
inline constexpr Shadow switchKnob{{0, 0, 0, 0.2}, 3, 0, -1};
inline constexpr Shadow aboutCard{{0, 0, 0, 0.22}, 18, 0, -8};
inline constexpr Shadow dialogCard{{0, 0, 0, 0.22}, 24, 0, -8};
}  // namespace Shadows

// The login stage's palette: ten named colours, each an exact sRGB fraction of 255 (`hi` is plain
// white). The stage and every control drawn on it paint with these.
namespace StagePalette {
inline constexpr Rgba ground = Rgba::bytes(228, 232, 239);
inline constexpr Rgba hi{1, 1, 1, 1};
inline constexpr Rgba lo = Rgba::bytes(185, 192, 203);
inline constexpr Rgba ink = Rgba::bytes(59, 67, 83);
inline constexpr Rgba inkSoft = Rgba::bytes(124, 133, 149);
inline constexpr Rgba inkFaint = Rgba::bytes(166, 173, 186);
inline constexpr Rgba accent = Rgba::bytes(35, 39, 46);
inline constexpr Rgba accentInk = Rgba::bytes(242, 244, 247);
inline constexpr Rgba danger = Rgba::bytes(200, 64, 46);
inline constexpr Rgba ok = Rgba::bytes(46, 158, 107);
}  // namespace StagePalette

// The application's style sheet, generated from the values above.
std::string css();

}  // namespace orv::ui
