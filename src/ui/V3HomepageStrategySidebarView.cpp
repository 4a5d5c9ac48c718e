#include "ui/V3HomepageStrategySidebarView.h"

namespace orv::ui {

V3HomepageStrategySidebarView::V3HomepageStrategySidebarView(std::shared_ptr<V3HomepageDisplayModel> model)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::move(model)) {
  add_css_class("v3-strategy-sidebar");
  top_.set_margin_start(10);
  top_.set_margin_top(12);
  parking_.set_size_request(30, 23);
  top_.append(parking_);
  append(top_);
}

}  // namespace orv::ui
