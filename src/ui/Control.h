#pragma once

// The base of the kit's custom-drawn controls: a widget that draws itself (snapshot_vfunc), follows the
// pointer, is pressed and clicked through a click gesture, and can be enabled and disabled.

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>
#include <sigc++/signal.h>

namespace orv::ui {

class Control : public Gtk::Widget {
 public:
  // Emitted by a click (press and release inside, or the press itself for press-activated controls),
  // and by performClick().
  sigc::signal<void()>& signal_clicked() { return clicked_; }
  // A programmatic click: emits "clicked" when the control is enabled.
  void performClick();
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  bool isHovering() const { return hovering_; }
  bool isPressed() const { return pressed_; }

 protected:
  // `activateOnPress`: the press itself clicks (no release needed). `pointerCursor`: the pointing hand
  // over the control while it is enabled.
  Control(bool activateOnPress, bool pointerCursor);
  virtual void enabledChanged() {}
  virtual void hoverChanged() {}

 private:
  sigc::signal<void()> clicked_;
  Glib::RefPtr<Gtk::GestureClick> click_;
  Glib::RefPtr<Gtk::EventControllerMotion> motion_;
  bool activateOnPress_;
  bool pointerCursor_;
  bool enabled_ = true;
  bool hovering_ = false;
  bool pressed_ = false;
};

}  // namespace orv::ui
