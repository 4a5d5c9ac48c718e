#pragma once

// A value that slides from one number to another over a duration on the widget's frame clock, along
// the kit's timing curve.

#include <gtkmm/widget.h>

#include <functional>

#include "ui/Layout.h"

namespace orv::ui {

class Tween {
 public:
  explicit Tween(Gtk::Widget& widget) : widget_(widget) {}
  ~Tween() { stop(); }
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  double value() const { return value_; }
  double target() const { return to_; }
  bool running() const { return tick_ != 0; }
  // Jumps to `value` at once (stops a running slide).
  void set(double value);
  // Slides from the current value to `target` over `seconds`; every step redraws the widget.
  void animateTo(double target, double seconds, const CubicBezier& curve = kKitCurve);
  void stop();

 private:
  Gtk::Widget& widget_;
  double value_ = 0;
  double from_ = 0;
  double to_ = 0;
  double seconds_ = 0;
  CubicBezier curve_ = kKitCurve;
  gint64 startedAt_ = -1;
  guint tick_ = 0;
};

}  // namespace orv::ui
