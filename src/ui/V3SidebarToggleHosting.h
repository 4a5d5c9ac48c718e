#pragma once

// A side column of the main window: a view with a place in it where the column's sidebar toggle is
// parked while the column is shown.

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

namespace orv::ui {

class V3SidebarToggleHosting {
 public:
  virtual ~V3SidebarToggleHosting() = default;
  // The column itself.
  virtual Gtk::Widget& hostingView() = 0;
  // Where the column's toggle is parked (it is centred there at 30 × 23).
  virtual Gtk::Box& toggleParkingHost() = 0;
};

}  // namespace orv::ui
