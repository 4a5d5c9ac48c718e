#include "ui/V3HomepagePublicHeaderView.h"

namespace orv::ui {

V3HistoryStatusDropdownOverlay::V3HistoryStatusDropdownOverlay() : Gtk::Box(Gtk::Orientation::VERTICAL) {
  set_name("v3-history-status-dropdown");
}

}  // namespace orv::ui
