#pragma once

// The header's small clickable building blocks: the hover that only an active window shows, the
// chevron, the pill base of the seal and latest-period pills, and the flat button of the seal popover.
// Every one draws itself (snapshot_vfunc), shows the pointing-hand cursor and runs on the main thread.

#include <gtkmm/box.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

#include "ui/V3PeriodStyle.h"

namespace orv::ui {

namespace V3PeriodStyle {
// Draws a card of width × height at the snapshot's origin: the card shadow outside (an outset shadow,
// its y offset turned downwards), a white body rounded by V3Radius::clock and a 0.5 border in
// wash(0.09).
void snapshotCard(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double width, double height);
}  // namespace V3PeriodStyle

// A vertical box drawn as the floating white card (V3PeriodStyle::snapshotCard) under its children.
class V3PeriodCard : public Gtk::Box {
 public:
  V3PeriodCard();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

// Follows the pointer over a widget while the widget's window is the active one: entering an inactive
// window shows nothing, and the window ceasing to be active, the widget leaving its window or being
// hidden ends the hover. `changed` receives every change of the flag.
class V3ActiveWindowHover {
 public:
  V3ActiveWindowHover(Gtk::Widget& widget, std::function<void(bool)> changed);
  ~V3ActiveWindowHover();
  V3ActiveWindowHover(const V3ActiveWindowHover&) = delete;
  V3ActiveWindowHover& operator=(const V3ActiveWindowHover&) = delete;

  bool hovering() const { return hovering_; }
  void clear() { set(false); }

 private:
  void set(bool hovering);
  void watch(Gtk::Window* window);

  Gtk::Widget& widget_;
  std::function<void(bool)> changed_;
  bool hovering_ = false;
  Glib::RefPtr<Gtk::EventControllerMotion> motion_;
  Gtk::Window* window_ = nullptr;
  sigc::connection mapWatch_, unmapWatch_, activeWatch_;
};

// An s × s chevron (V3PeriodStyle::drawChevron), pointing down until told otherwise.
class V3ChevronView : public Gtk::Widget {
 public:
  explicit V3ChevronView(double size = V3PeriodStyle::px(13));
  bool pointingUp() const { return pointingUp_; }
  void setPointingUp(bool up);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  double size_;
  bool pointingUp_ = false;
};

// The base of the header's pills: a rounded, borderless hit area with a chevron, a hover wash, an open
// state and a toggle callback. A press flips the open state (the press is claimed, nothing under the pill
// sees it) and then calls onToggle with the new value. The subclass places `chevron` as the last item
// of its row and gives the row with setContent.
class V3HeaderPillControl : public Gtk::Widget {
 public:
  V3HeaderPillControl();
  ~V3HeaderPillControl() override;

  bool isHovering() const { return hover_.hovering(); }
  bool isOpen() const { return isOpen_; }
  // Sets the open state and repaints, without calling onToggle.
  void setOpen(bool open);
  std::function<void(bool)> onToggle;

  // The background the pill paints now: wash(0.07) while open, wash(0.06) while hovered, else clear
  // (alpha 0).
  Rgba backgroundForValidation() const;
  bool chevronPointsUpForValidation() const { return chevron.pointingUp(); }

 protected:
  void setContent(Gtk::Widget& content);
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

  V3ChevronView chevron;

 private:
  void refresh();
  void pressed();

  bool isOpen_ = false;
  Gtk::Widget* content_ = nullptr;
  V3ActiveWindowHover hover_;
  Glib::RefPtr<Gtk::GestureClick> press_;
};

// The flat button of the seal popover, primary (dark) or secondary (light), `height` tall (px(32) = 28
// by default); its width comes from the owner's layout. A click (release over the button) calls
// onClick while enabled. A disabled button is drawn at opacity 0.45, shows no pointing-hand cursor and
// takes no clicks, but still shows its hover background.
class V3OverlayButton : public Gtk::Widget {
 public:
  V3OverlayButton(const std::string& title, bool primary, double height = V3PeriodStyle::px(32));
  ~V3OverlayButton() override;

  std::function<void()> onClick;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isHovering() const { return hover_.hovering(); }
  std::string title() const { return label_.get_text(); }
  // The background colour the button paints now.
  Rgba backgroundForValidation() const;
  // Runs the click as a release over the button would.
  void activateForValidation() { released(); }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void released();

  bool primary_;
  double height_;
  bool enabled_ = true;
  Gtk::Label label_;
  V3ActiveWindowHover hover_;
  Glib::RefPtr<Gtk::GestureClick> press_;
};

}  // namespace orv::ui
