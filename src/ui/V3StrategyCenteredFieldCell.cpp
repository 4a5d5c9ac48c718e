#include "ui/V3StrategyCenteredFieldCell.h"

#include "ui/Kit.h"

namespace orv::ui {

V3StrategyCenteredFieldCell::V3StrategyCenteredFieldCell(const std::string& text) {
  installKit();
  set_text(text);
  set_valign(Gtk::Align::FILL);
  add_css_class("v3-centered-field");
}

}  // namespace orv::ui
