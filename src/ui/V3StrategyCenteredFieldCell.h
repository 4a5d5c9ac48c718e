#pragma once

// The one-line text field whose text sits vertically centred while it is shown, edited and selected,
// `inset` in from both sides (centeredTextRect: a GTK entry draws, edits and selects its line in one
// place, so the rectangle becomes the padding of its text). Inputs whose own box already centres their
// line (the settings kit's inputs) do not use it.

#include <gtkmm/entry.h>

#include <string>

#include "ui/V3StrategyModalRules.h"

namespace orv::ui {

class V3StrategyCenteredFieldCell : public Gtk::Entry {
 public:
  explicit V3StrategyCenteredFieldCell(const std::string& text = {});

  double inset() const { return inset_; }
  // The horizontal inset on both sides of the text (0 when made; 2 in the odds fields).
  void setInset(double inset);
  // Where the text line lies in the field's current allocation.
  V3TextRect textRect();

 private:
  Gtk::Widget* textChild();
  double inset_ = 0;
};

}  // namespace orv::ui
