#include "ui/Motion.h"

#include <gtk/gtk.h>

namespace orv::ui {

void Tween::set(double value) {
  stop();
  value_ = from_ = to_ = value;
  widget_.queue_draw();
}

void Tween::animateTo(double target, double seconds, const CubicBezier& curve) {
  stop();
  from_ = value_;
  to_ = target;
  seconds_ = seconds;
  curve_ = curve;
  startedAt_ = -1;
  if (seconds <= 0 || from_ == to_ || !widget_.get_mapped()) {
    value_ = to_;
    widget_.queue_draw();
    return;
  }
  tick_ = gtk_widget_add_tick_callback(
      widget_.gobj(),
      [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<Tween*>(data);
        gint64 now = gdk_frame_clock_get_frame_time(clock);
        if (self->startedAt_ < 0) self->startedAt_ = now;
        double t = static_cast<double>(now - self->startedAt_) / 1e6 / self->seconds_;
        if (t >= 1) {
          self->value_ = self->to_;
          self->tick_ = 0;
          self->widget_.queue_draw();
          return G_SOURCE_REMOVE;
        }
        self->value_ = self->from_ + (self->to_ - self->from_) * self->curve_.value(t);
        self->widget_.queue_draw();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
}

void Tween::stop() {
  if (tick_ == 0) return;
  // A widget destroyed mid-slide by GTK (its parent went) loses its C object before its C++ members,
  // and its tick callbacks with it: there is nothing left to remove then.
  if (GtkWidget* widget = widget_.gobj(); widget != nullptr) gtk_widget_remove_tick_callback(widget, tick_);
  tick_ = 0;
}

}  // namespace orv::ui
