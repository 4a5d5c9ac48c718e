#include "ui/V3ManualDrawPanel.h"

namespace orv::ui {

V3ManualDrawPanel::V3ManualDrawPanel() : Gtk::Box(Gtk::Orientation::VERTICAL, 8) { set_name("v3-manual-draw-panel"); }

}  // namespace orv::ui
