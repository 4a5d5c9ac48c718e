#include "ui/Control.h"

#include "ui/Kit.h"

namespace orv::ui {

Control::Control(bool activateOnPress, bool pointerCursor)
    : activateOnPress_(activateOnPress), pointerCursor_(pointerCursor) {
  installKit();
  set_focusable(true);
  click_ = Gtk::GestureClick::create();
  click_->set_button(GDK_BUTTON_PRIMARY);
  click_->signal_pressed().connect([this](int, double, double) {
    if (!enabled_) return;
    if (activateOnPress_) {
      click_->set_state(Gtk::EventSequenceState::CLAIMED);
      performClick();
      return;
    }
    pressed_ = true;
    queue_draw();
  });
  click_->signal_released().connect([this](int, double x, double y) {
    bool wasPressed = pressed_;
    pressed_ = false;
    queue_draw();
    if (activateOnPress_ || !wasPressed || !enabled_) return;
    if (x >= 0 && y >= 0 && x <= get_width() && y <= get_height()) performClick();
  });
  click_->signal_stopped().connect([this] {
    if (!pressed_) return;
    pressed_ = false;
    queue_draw();
  });
  add_controller(click_);
  motion_ = Gtk::EventControllerMotion::create();
  motion_->signal_enter().connect([this](double, double) {
    hovering_ = true;
    hoverChanged();
    queue_draw();
  });
  motion_->signal_leave().connect([this] {
    hovering_ = false;
    hoverChanged();
    queue_draw();
  });
  add_controller(motion_);
  if (pointerCursor_) setPointerCursor(*this, true);
}

void Control::performClick() {
  if (enabled_) clicked_.emit();
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  set_focusable(enabled);
  if (pointerCursor_) setPointerCursor(*this, enabled);
  if (!enabled) pressed_ = false;
  enabledChanged();
  queue_draw();
}

}  // namespace orv::ui
