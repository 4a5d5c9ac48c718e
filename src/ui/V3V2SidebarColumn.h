#pragma once

// The strategy machine's left column of the main window as the shell holds it (a stand-in: its cards
// are built with the strategy card sidebar): the user's name and the place where the left sidebar
// toggle is parked.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "ui/V3SidebarToggleHosting.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3V2SidebarColumn : public Gtk::Box, public V3SidebarToggleHosting {
 public:
  V3V2SidebarColumn(std::shared_ptr<V3HomepageDisplayModel> model, const std::string& userDisplayName);
  Gtk::Widget& hostingView() override { return *this; }
  Gtk::Box& toggleParkingHost() override { return parking_; }

 private:
  std::shared_ptr<V3HomepageDisplayModel> model_;
  Gtk::Box top_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label name_;
  Gtk::Box parking_{Gtk::Orientation::HORIZONTAL};
};

}  // namespace orv::ui
