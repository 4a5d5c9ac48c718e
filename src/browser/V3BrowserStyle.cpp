#include "browser/V3BrowserStyle.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orv::browser {

std::string Rgba::css() const {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3g)", static_cast<int>(std::lround(red * 255)),
                static_cast<int>(std::lround(green * 255)), static_cast<int>(std::lround(blue * 255)), alpha);
  return text;
}

namespace V3BrowserStyle {

Shadow pillShadow() { return Shadow{Rgba::bytes(20, 24, 34, 0.16), 6, 0, 2}; }

Rgba pillBorder(bool dim) { return Rgba{0, 0, 0, dim ? 0.13 : 0.16}; }

double pillCornerRadius(double height) { return height / 2; }

std::string symbolicIconName(std::string_view symbol) {
  if (symbol == "chevron.left") return "go-previous-symbolic";
  if (symbol == "chevron.right") return "go-next-symbolic";
  if (symbol == "arrow.clockwise") return "view-refresh-symbolic";
  if (symbol == "globe") return "web-browser-symbolic";
  if (symbol == "house") return "go-home-symbolic";
  if (symbol == "trash") return "user-trash-symbolic";
  if (symbol == "doc.text") return "text-x-generic-symbolic";
  if (symbol == "arrow.down.circle") return "folder-download-symbolic";
  if (symbol == "externaldrive") return "drive-harddisk-symbolic";
  if (symbol == "doc.on.doc") return "edit-copy-symbolic";
  if (symbol == "checkmark.seal") return "emblem-ok-symbolic";
  return std::string(symbol) + "-symbolic";
}

std::string css() {
  Shadow shadow = pillShadow();
  std::string shadowCss = "0 " + std::to_string(static_cast<int>(shadow.offsetY)) + "px " +
                          std::to_string(static_cast<int>(shadow.blurRadius)) + "px " + shadow.color.css();
  std::string out;
  out += ".v3-pill { background: transparent; border: 1px solid " + pillBorder(false).css() + "; }\n";
  out += ".v3-pill.dim { border-color: " + pillBorder(true).css() + "; }\n";
  for (int height : {32, 35, 36}) {
    out += ".v3-pill.h" + std::to_string(height) + " { border-radius: " +
           std::to_string(pillCornerRadius(height)) + "px; min-height: " + std::to_string(height - 2) + "px; }\n";
  }
  out += ".v3-glass { background: white; border: 0.5px solid rgba(0,0,0,0.08); box-shadow: " + shadowCss + "; }\n";
  out += ".v3-account-region { border-width: 0; }\n";
  out += ".v3-account-region label { color: " + ink.css() + "; font-size: 13.5px; font-weight: 600; }\n";
  out += ".v3-glyph { background: transparent; border: none; box-shadow: none; border-radius: 13px; padding: 0; "
         "min-width: 0; min-height: 0; color: " + glyph.css() + "; }\n";
  out += ".v3-glyph:disabled { color: " + glyphOff.css() + "; }\n";
  out += ".v3-glyph:hover:not(:disabled) { background: " + hoverWash.css() + "; }\n";
  out += ".v3-separator { background: " + separator.css() + "; }\n";
  out += ".v3-address entry, .v3-address text { background: transparent; border: none; box-shadow: none; outline: none; "
         "color: " + ink.css() + "; font-size: 13.5px; }\n";
  out += ".v3-address .globe { color: " + sub.css() + "; }\n";
  out += ".v3-icon-button { border-width: 0; }\n";
  out += ".v3-icon-button .surface { border-radius: 15px; background: transparent; }\n";
  out += ".v3-icon-button button { background: transparent; border: none; box-shadow: none; padding: 0; min-width: 0; "
         "min-height: 0; color: " + glyph.css() + "; }\n";
  out += ".v3-icon-button button:disabled { color: " + glyphOff.css() + "; }\n";
  out += ".v3-toolbar.start { background: " + toolbarBackground(true, true).css() + "; }\n";
  out += ".v3-toolbar.start:backdrop { background: " + toolbarBackground(true, false).css() + "; }\n";
  out += ".v3-toolbar.page { background: white; }\n";
  // Window buttons 24 apart from 15 in: 14 wide, 10 between.
  out += ".v3-toolbar windowcontrols button { min-width: 14px; min-height: 14px; padding: 0; margin: 0 10px 0 0; }\n";
  out += ".v3-sheet-dim { background: rgba(0,0,0,0.18); }\n";
  out += ".v3-sheet { background: white; border-radius: 12px; padding: 20px; box-shadow: 0 8px 24px rgba(0,0,0,0.25); }\n";
  out += ".v3-sheet .message { font-weight: 700; font-size: 14px; color: " + ink.css() + "; }\n";
  out += ".v3-hover-tip { background: white; border-radius: 8px; padding: 4px 8px; box-shadow: 0 2px 8px rgba(0,0,0,0.18); "
         "color: rgb(20,22,26); font-size: 13px; }\n";
  out += "popover.v3-hover-tip-popover > contents { background: transparent; box-shadow: none; border: none; padding: 0; }\n";
  return out;
}

}  // namespace V3BrowserStyle

double accountRegionWidth(double measuredNameWidth, double minWidth, double extra) {
  return std::min(190.0, std::max(minWidth, std::ceil(measuredNameWidth) + extra));
}

Rgba toolbarBackground(bool showsStartPage, bool windowIsKey) {
  if (!showsStartPage) return Rgba{1, 1, 1, 1};
  double level = (windowIsKey ? 223 : 230) / 255.0;
  return Rgba{level, level, level, 1};
}

ToolbarIconAppearance toolbarIconAppearance(bool primary, bool enabled, bool hovered, double hoverAlpha,
                                            bool showsHoverShadow) {
  ToolbarIconAppearance look;
  look.shadow = showsHoverShadow && hovered && enabled;
  if (primary) {
    look.surface = enabled ? Rgba{0, 0, 0, 0.88} : Rgba{0, 0, 0, 0};
    look.glyph = enabled ? Rgba{1, 1, 1, 1} : V3BrowserStyle::glyphOff;
  } else {
    look.surface = (hovered && enabled) ? Rgba::bytes(20, 24, 34, std::max(hoverAlpha, 0.07)) : Rgba{0, 0, 0, 0};
    look.glyph = enabled ? V3BrowserStyle::glyph : V3BrowserStyle::glyphOff;
  }
  return look;
}

ToolbarLayout toolbarLayout(double barWidth, double leftGroupWidth, double actionsWidth, double platformWidth,
                            double centreSpacing) {
  ToolbarLayout layout;
  layout.leftX = 92;
  layout.actionsX = barWidth - 20 - actionsWidth;
  double lowest = layout.leftX + leftGroupWidth + 18;  // leftmost start of the centre group
  double highest = layout.actionsX - 18;               // rightmost end of the centre group
  double fixed = platformWidth + centreSpacing;
  double middle = barWidth / 2;
  // Widest centred group that keeps both gaps.
  double centredRoom = 2 * std::min(middle - lowest, highest - middle);
  double address = std::clamp(centredRoom - fixed, 300.0, 510.0);
  double width = fixed + address;
  double start = middle - width / 2;
  if (start < lowest || start + width > highest) {
    address = 300;
    width = fixed + address;
    start = std::clamp(middle - width / 2, lowest, std::max(lowest, highest - width));
    layout.centred = false;
  }
  layout.addressWidth = address;
  layout.centreX = start;
  return layout;
}

bool isAuxiliaryCloseShortcut(unsigned keyval, unsigned modifiers, bool sheetAttached) {
  if (sheetAttached) return false;
  unsigned relevant = modifiers & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK | GDK_META_MASK);
  if (keyval == GDK_KEY_Escape) return relevant == 0;
  return relevant == GDK_CONTROL_MASK && gdk_keyval_to_lower(keyval) == GDK_KEY_w;
}

}  // namespace orv::browser
