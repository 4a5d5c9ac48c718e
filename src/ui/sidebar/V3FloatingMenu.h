#pragma once

// What the sidebar's floating menus share: a card laid over the window's content in the sheet host's
// overlay (placed once, from the anchor's bounds) and a watch on the window's left and right presses
// that lets the owner close the menu on a press outside its card. Unlike the header's popover covers,
// the menus claim no press outside: it goes on to what was clicked (the user menu alone swallows the
// press on its own anchor). Main thread only.

#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>

#include "ui/V3SidebarParts.h"

namespace orv::ui {

namespace V3MenuPlacement {
// The user menu's card over an anchor: as wide as the column (the anchor's own width without one) less
// 16, 8 inside the column's left edge but at least 8 from either container edge, 8 above the anchor.
V3Frame userMenu(const V3Frame& anchor, const std::optional<V3Frame>& column, double containerWidth,
                 double cardHeight);
// The product menu's card: left edges aligned, 8 below the anchor.
V3Frame productMenu(const V3Frame& anchor, double width, double cardHeight);
}  // namespace V3MenuPlacement

// Watches a window's primary and secondary presses in the capture phase, before any widget sees them.
// `pressed` gets the press in the window's coordinates and returns true to swallow it. The watch ends
// with this object (also from inside `pressed`).
class V3OutsideClickMonitor {
 public:
  V3OutsideClickMonitor(Gtk::Window& window, std::function<bool(double x, double y)> pressed);
  ~V3OutsideClickMonitor();
  V3OutsideClickMonitor(const V3OutsideClickMonitor&) = delete;
  V3OutsideClickMonitor& operator=(const V3OutsideClickMonitor&) = delete;

 private:
  Glib::RefPtr<Gtk::GestureClick> gesture_;
  std::shared_ptr<std::function<bool(double, double)>> pressed_;
};

// The bounds of `widget` in `target`'s coordinates, or none when they share no window.
std::optional<V3Frame> boundsIn(Gtk::Widget& widget, Gtk::Widget& target);
// Whether (x, y) lies inside the frame.
bool frameContains(const V3Frame& frame, double x, double y);

// Lays `card` into the window's sheet overlay at `frame` (its width fixed, its height its own).
void layIntoWindow(Gtk::Window& window, Gtk::Widget& card, const V3Frame& frame);
// Takes it out again; nothing when it is not there.
void takeOutOfWindow(Gtk::Widget& card);

}  // namespace orv::ui
