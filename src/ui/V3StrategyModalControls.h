#pragma once

// The controls inside modal panels: a rounded text button (filled ink or white with a hairline) that
// acts on the press, a selectable row with hover and selection wash, a 17-pixel radio dot and a
// one-line text input on a white rounded box.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/text.h>

#include <functional>
#include <string>

#include "ui/DesignTokens.h"

namespace orv::ui {

class V3StrategyModalButton : public Gtk::Box {
 public:
  enum class Style { ghost, primary };
  V3StrategyModalButton(const std::string& title, Style style, double height = V3StrategyModalStyle::buttonHeight,
                        double padding = 16);

  std::function<void()> onClick;
  bool isEnabled() const { return enabled_; }
  // Disabled: 0.45 opaque, no hover tint, no pointing hand, presses do nothing.
  void setEnabled(bool enabled);
  void setTitle(const std::string& title);
  std::string title() const { return titleLabel_.get_text(); }
  Style style() const { return style_; }
  // Runs onClick as a press does (nothing when disabled or without one).
  void trigger();
  bool hoveringForValidation() const { return hovering_; }

 private:
  void paint();
  Style style_;
  Gtk::Label titleLabel_;
  bool enabled_ = true;
  bool hovering_ = false;
};

class V3StrategyRadioDot : public Gtk::DrawingArea {
 public:
  explicit V3StrategyRadioDot(bool checked = false);
  bool checked() const { return checked_; }
  void setChecked(bool checked);

 private:
  bool checked_;
};

// Draws only its background; its users add the row's content.
class V3StrategyModalRow : public Gtk::Box {
 public:
  V3StrategyModalRow();
  std::function<void()> onPick;
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  // Runs onPick as a click does (also on a selected row).
  void trigger();

 private:
  void paint();
  bool selected_ = false;
  bool hovering_ = false;
};

class V3StrategyModalTextField : public Gtk::Box {
 public:
  explicit V3StrategyModalTextField(const std::string& placeholder);
  std::string stringValue() const { return field_.get_text(); }
  void setStringValue(const std::string& text) { field_.set_text(text); }
  Gtk::Text& field() { return field_; }

 private:
  Gtk::Text field_;
};

}  // namespace orv::ui
