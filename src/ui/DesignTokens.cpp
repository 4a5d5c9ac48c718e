#include "ui/DesignTokens.h"

#include <cmath>
#include <cstdio>

namespace orv::ui {

namespace {

std::string px(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4gpx", value);
  return text;
}

}  // namespace

std::string Rgba::css() const {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.4g)", static_cast<int>(std::lround(red * 255)),
                static_cast<int>(std::lround(green * 255)), static_cast<int>(std::lround(blue * 255)), alpha);
  return text;
}

std::string Shadow::css() const {
  return px(offsetX) + " " + px(-offsetY) + " " + px(blurRadius) + " " + color.css();
}

std::string css() {
  const std::string clock = px(V3Radius::clock);
  std::string out;
  // Transient windows of the kit (app-modal dialogs, stand-alone edit panels) show only their card.
  out += "window.v3-modal, window.v3-modal.background { background: transparent; box-shadow: none; }\n";
  out += ".v3-sheet-scrim { background: " + Palette::sheetScrim.css() + "; }\n";
  out += ".v3-dialog-card { background: white; border-radius: " + px(16) + "; box-shadow: " +
         Shadows::dialogCard.css() + "; }\n";
  out += ".v3-dialog-card.regular { border-radius: " + px(V3StrategyModalStyle::radius) + "; }\n";
  out += ".v3-dialog-rule.regular { background: " + V3SettingsStyle::line.css() + "; }\n";
  out += ".v3-modal-panel { background: white; border-radius: " + px(V3StrategyModalStyle::radius) +
         "; box-shadow: " + V3StrategyModalStyle::cardShadow.css() + "; }\n";
  // The modal controls: buttons, selectable rows and the text field's box.
  out += ".v3-modal-button { border-radius: " + clock + "; }\n";
  out += ".v3-modal-button.primary { background: " + V3StrategyModalStyle::accent.css() + "; }\n";
  out += ".v3-modal-button.primary.hover { background: " + V3StrategyModalStyle::accent.withAlpha(0.86).css() +
         "; }\n";
  out += ".v3-modal-button.ghost { background: white; border: 1px solid " + V3StrategyModalStyle::hairline.css() +
         "; }\n";
  out += ".v3-modal-button.ghost.hover { background: " + V3StrategyModalStyle::ghostHover.css() + "; }\n";
  out += ".v3-modal-row { border-radius: " + clock + "; background: transparent; }\n";
  out += ".v3-modal-row.hover { background: " + V3StrategyModalStyle::rowInk.withAlpha(0.04).css() + "; }\n";
  out += ".v3-modal-row.selected, .v3-modal-row.selected.hover { background: " +
         V3StrategyModalStyle::rowInk.withAlpha(0.08).css() + "; }\n";
  out += ".v3-modal-text-field { background: white; border-radius: " + clock + "; border: 1px solid " +
         V3StrategyModalStyle::hairline.css() + "; }\n";
  out += ".v3-modal-text-field text { background: transparent; color: " + Theme::text.css() + "; font-family: \"" +
         kFontFamily + "\"; font-size: " + px(12.5) + "; }\n";
  out += ".v3-settings-card, .v3-note-card, .v3-info-card { border: 1px solid " + V3SettingsStyle::line.css() +
         "; border-radius: " + clock + "; background: transparent; }\n";
  out += "image.v3-category-icon { color: " + V3SettingsStyle::txt2.css() + "; }\n";
  out += "image.v3-category-chevron { color: " + V3SettingsStyle::txt3.css() + "; }\n";
  out += ".v3-hairline { background: " + V3SettingsStyle::line2.css() + "; }\n";
  out += ".v3-divider { background: " + Theme::line.css() + "; }\n";
  out += ".v3-about-card { background: white; border-radius: " + px(16) + "; box-shadow: " +
         Shadows::aboutCard.css() + "; }\n";
  // The slim scroller: 9 wide, no track, a knob inset 1.5 across and 2 along.
  out += "scrolledwindow.v3-slim scrollbar, scrolledwindow.v3-slim scrollbar.vertical { background: transparent; "
         "border: none; min-width: " + px(9) + "; }\n";
  out += "scrolledwindow.v3-slim scrollbar slider { background: " + Palette::slimScrollerKnob.css() +
         "; border: none; border-radius: " + px(3) + "; min-width: " + px(6) + "; margin: " + px(2) + " " + px(1.5) +
         "; }\n";
  // The card action button draws its own capsule: none of the theme's button look.
  out += "button.v3-card-action { background: none; border: none; box-shadow: none; outline: none; padding: 0; "
         "min-height: 0; min-width: 0; }\n";
  out += "popover.v3-dropdown-popover > contents { background: white; padding: 0; border-radius: " + px(12) +
         "; }\n";
  out += "popover.v3-dropdown-popover > arrow { background: white; }\n";
  // Board tables: flat header bands, white and zebra rows, one-pixel separators, no selection look.
  out += "columnview.v3-board-table { background: white; }\n";
  out += "columnview.v3-board-table > header > button { background: " + V3SettingsStyle::tableHeader.css() +
         "; border: none; border-bottom: 1px solid " + V3SettingsStyle::line.css() + "; border-right: 1px solid " +
         V3SettingsStyle::line.css() + "; border-radius: 0; box-shadow: none; padding: 4px 0; }\n";
  out += "columnview.v3-board-table > header > button label { color: " + V3SettingsStyle::headText.css() +
         "; font-family: \"" + kFontFamily + "\"; font-size: " + px(12) + "; font-weight: 600; }\n";
  out += "columnview.v3-board-table > listview > row { background: white; border-bottom: 1px solid " +
         V3SettingsStyle::line.css() + "; }\n";
  out += "columnview.v3-board-table > listview > row:nth-child(even) { background: " +
         V3SettingsStyle::zebra.css() + "; }\n";
  out += "columnview.v3-board-table > listview > row:selected { background: white; color: inherit; }\n";
  out += "columnview.v3-board-table > listview > row:nth-child(even):selected { background: " +
         V3SettingsStyle::zebra.css() + "; }\n";
  out += "columnview.v3-board-table > listview > row > cell { border-right: 1px solid " +
         V3SettingsStyle::line.css() + "; }\n";
  out += "columnview.v3-board-table > listview > row > cell:last-child { border-right: none; }\n";
  return out;
}

}  // namespace orv::ui
