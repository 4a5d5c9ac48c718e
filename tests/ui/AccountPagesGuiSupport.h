#pragma once

// Helpers of the account page display tests: the texts a widget tree shows, the texts of the sheet on
// top of a window, and ending that sheet as the user would with one of its buttons.

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"

namespace orv::ui::testing {

inline void collectLabelTexts(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    if (label->get_visible()) out.push_back(label->get_text());
  }
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    collectLabelTexts(*child, out);
  }
}

inline std::vector<std::string> labelTexts(Gtk::Widget& widget) {
  std::vector<std::string> out;
  collectLabelTexts(widget, out);
  return out;
}

// The texts of the sheet on top of the window, or none without one.
inline std::vector<std::string> topSheetTexts(Gtk::Window& window) {
  auto* host = SheetHost::find(window);
  Gtk::Widget* sheet = host != nullptr ? host->attachedSheet() : nullptr;
  return sheet != nullptr ? labelTexts(*sheet) : std::vector<std::string>{};
}

inline bool topSheetShows(Gtk::Window& window, const std::string& text) {
  for (const auto& shown : topSheetTexts(window)) {
    if (shown == text) return true;
  }
  return false;
}

inline void collectDialogButtons(Gtk::Widget& widget, std::vector<V3DialogButton*>& out) {
  if (auto* button = dynamic_cast<V3DialogButton*>(&widget)) out.push_back(button);
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    collectDialogButtons(*child, out);
  }
}

// Clicks the top sheet's button of that title; false when there is none.
inline bool pressSheetButton(Gtk::Window& window, const std::string& title) {
  auto* host = SheetHost::find(window);
  Gtk::Widget* sheet = host != nullptr ? host->attachedSheet() : nullptr;
  if (sheet == nullptr) return false;
  std::vector<V3DialogButton*> buttons;
  collectDialogButtons(*sheet, buttons);
  for (auto* button : buttons) {
    if (button->title() == title) {
      button->performClick();
      return true;
    }
  }
  return false;
}

// How many sheets the window shows (the top one and those under it).
inline bool hasSheet(Gtk::Window& window) {
  auto* host = SheetHost::find(window);
  return host != nullptr && host->hasAttachedSheet();
}

}  // namespace orv::ui::testing
