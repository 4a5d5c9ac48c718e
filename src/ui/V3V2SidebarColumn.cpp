#include "ui/V3V2SidebarColumn.h"

namespace orv::ui {

V3V2SidebarColumn::V3V2SidebarColumn(std::shared_ptr<V3HomepageDisplayModel> model, const std::string& userDisplayName)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::move(model)) {
  add_css_class("v3-v2-sidebar");
  name_.set_text(userDisplayName);
  name_.set_hexpand(true);
  name_.set_xalign(0);
  top_.set_margin_start(16);
  top_.set_margin_end(10);
  top_.set_margin_top(12);
  parking_.set_size_request(30, 23);
  top_.append(name_);
  top_.append(parking_);
  append(top_);
}

}  // namespace orv::ui
