#include "ui/V3HomepageStrategyWorkspaceView.h"

#include "ui/V3HomepagePublicHeaderView.h"

namespace orv::ui {

V3HomepageStrategyWorkspaceView::V3HomepageStrategyWorkspaceView(std::shared_ptr<V3HomepageDisplayModel> model,
                                                                 Gtk::Widget* body, bool bodyPlacedByShell,
                                                                 Gtk::Widget* clockControls)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::move(model)), hasCustomBody_(body != nullptr) {
  add_css_class("v3-strategy-workspace");
  header_.set_size_request(-1, static_cast<int>(V3HomepagePublicHeaderView::height));
  header_.set_margin_start(12);
  header_.set_margin_end(12);
  leftParking_.set_size_request(30, 23);
  leftParking_.set_valign(Gtk::Align::START);
  leftParking_.set_margin_top(12);
  leftParking_.set_visible(false);
  rightParking_.set_size_request(30, 23);
  rightParking_.set_valign(Gtk::Align::START);
  rightParking_.set_margin_top(12);
  clock_.set_valign(Gtk::Align::CENTER);
  spacer_.set_hexpand(true);
  header_.append(leftParking_);
  header_.append(clock_);
  header_.append(accessoryHost_);
  if (clockControls != nullptr) {
    clockControls->set_valign(Gtk::Align::CENTER);
    header_.append(*clockControls);
  }
  header_.append(spacer_);
  header_.append(rightParking_);
  append(header_);
  if (!bodyPlacedByShell) {
    bodyHost_.set_vexpand(true);
    if (body != nullptr) bodyHost_.append(*body);
    append(bodyHost_);
  }
}

void V3HomepageStrategyWorkspaceView::setLeftToggleParked(bool parked) { leftParking_.set_visible(parked); }

void V3HomepageStrategyWorkspaceView::applyBeijingClockText(const std::string& text) { clock_.set_text(text); }

void V3HomepageStrategyWorkspaceView::setClockAccessory(Gtk::Widget* accessory) {
  if (accessory_ != nullptr && accessory_->get_parent() == &accessoryHost_) accessoryHost_.remove(*accessory_);
  accessory_ = accessory;
  if (accessory != nullptr) accessoryHost_.append(*accessory);
}

V3StrategyDayPopoverView::V3StrategyDayPopoverView(kit::Instant selected, std::function<void(kit::Instant)> pick)
    : Gtk::Box(Gtk::Orientation::VERTICAL), selected_(selected), pick_(std::move(pick)) {}

}  // namespace orv::ui
