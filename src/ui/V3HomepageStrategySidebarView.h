#pragma once

// The strategy machine's right column of the main window as the shell holds it (a stand-in: its
// strategy list and actions are built with the strategy panel): a view with the place where the right
// sidebar toggle is parked.

#include <gtkmm/box.h>

#include <memory>

#include "ui/V3SidebarToggleHosting.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3HomepageStrategySidebarView : public Gtk::Box, public V3SidebarToggleHosting {
 public:
  explicit V3HomepageStrategySidebarView(std::shared_ptr<V3HomepageDisplayModel> model);
  Gtk::Widget& hostingView() override { return *this; }
  Gtk::Box& toggleParkingHost() override { return parking_; }

 private:
  std::shared_ptr<V3HomepageDisplayModel> model_;
  Gtk::Box top_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box parking_{Gtk::Orientation::HORIZONTAL};
};

}  // namespace orv::ui
