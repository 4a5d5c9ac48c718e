#pragma once

// The strategy dialogs' one-line text field whose text sits vertically centred while it is shown,
// edited and selected (a GTK entry already centres its text; this one also centres it horizontally
// when asked and draws no frame of its own beyond the owner's style).

#include <gtkmm/entry.h>

#include <string>

namespace orv::ui {

class V3StrategyCenteredFieldCell : public Gtk::Entry {
 public:
  explicit V3StrategyCenteredFieldCell(const std::string& text = {});
};

}  // namespace orv::ui
