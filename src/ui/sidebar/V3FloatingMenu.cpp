#include "ui/sidebar/V3FloatingMenu.h"

#include <glibmm/main.h>
#include <gtkmm/overlay.h>

#include <algorithm>
#include <cmath>

#include "ui/SheetHost.h"

namespace orv::ui {

V3Frame V3MenuPlacement::userMenu(const V3Frame& anchor, const std::optional<V3Frame>& column, double containerWidth,
                                  double cardHeight) {
  const double width = std::max(0.0, (column ? column->width : anchor.width) - 16);
  const double left = column ? column->x : anchor.x;
  const double x = std::min(std::max(8.0, left + 8), std::max(8.0, containerWidth - width - 8));
  return {x, anchor.y - cardHeight - 8, width, cardHeight};
}

V3Frame V3MenuPlacement::productMenu(const V3Frame& anchor, double width, double cardHeight) {
  return {anchor.x, anchor.y + anchor.height + 8, width, cardHeight};
}

V3OutsideClickMonitor::V3OutsideClickMonitor(Gtk::Window& window, std::function<bool(double, double)> pressed)
    : gesture_(Gtk::GestureClick::create()),
      pressed_(std::make_shared<std::function<bool(double, double)>>(std::move(pressed))) {
  gesture_->set_button(0);
  gesture_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  std::weak_ptr<std::function<bool(double, double)>> weak = pressed_;
  Gtk::GestureClick* gesture = gesture_.get();
  gesture_->signal_pressed().connect([weak, gesture](int, double x, double y) {
    const guint button = gesture->get_current_button();
    if (button != GDK_BUTTON_PRIMARY && button != GDK_BUTTON_SECONDARY) return;
    auto handler = weak.lock();
    if (!handler || !*handler) return;
    // The handler may end this watch: it runs on a copy.
    auto call = *handler;
    if (call(x, y)) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    else gesture->set_state(Gtk::EventSequenceState::DENIED);
  });
  window.add_controller(gesture_);
}

V3OutsideClickMonitor::~V3OutsideClickMonitor() {
  pressed_.reset();
  // The gesture may be in the middle of its own signal: it leaves the window at the next idle turn.
  auto gesture = gesture_;
  Glib::signal_idle().connect_once([gesture] {
    if (Gtk::Widget* widget = gesture->get_widget()) widget->remove_controller(gesture);
  });
}

std::optional<V3Frame> boundsIn(Gtk::Widget& widget, Gtk::Widget& target) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget.gobj(), target.gobj(), &bounds)) return std::nullopt;
  return V3Frame{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

bool frameContains(const V3Frame& frame, double x, double y) {
  return x >= frame.x && y >= frame.y && x < frame.x + frame.width && y < frame.y + frame.height;
}

void layIntoWindow(Gtk::Window& window, Gtk::Widget& card, const V3Frame& frame) {
  SheetHost& host = SheetHost::of(window);
  card.set_halign(Gtk::Align::START);
  card.set_valign(Gtk::Align::START);
  card.set_margin_start(static_cast<int>(std::lround(frame.x)));
  card.set_margin_top(static_cast<int>(std::lround(std::max(0.0, frame.y))));
  card.set_size_request(static_cast<int>(std::lround(frame.width)), -1);
  if (card.get_parent() == nullptr) host.overlay().add_overlay(card);
}

void takeOutOfWindow(Gtk::Widget& card) {
  if (auto* overlay = dynamic_cast<Gtk::Overlay*>(card.get_parent())) overlay->remove_overlay(card);
}

}  // namespace orv::ui
