#pragma once

// The pill-shaped action button of the left columns. `primary` gives a dark fill; `danger` gives
// status colours instead: red while not connected, green while connected, orange while connected but
// only partly ready; each at 0.86 while the pointer is over it. Shows the pointing hand and calls
// onClick when clicked.
//
// Not built yet in full: the strategy panel's own uses of the button (its primary and plain looks are
// the first forms).

#include <gtkmm/button.h>

#include <functional>
#include <string>

#include "ui/DesignTokens.h"

namespace orv::ui {

class V3StrategySidebarActionButton : public Gtk::Button {
 public:
  static constexpr Rgba kDisconnected{0.910, 0.216, 0.161, 1};
  static constexpr Rgba kConnected{0.169, 0.769, 0.388, 1};
  static constexpr Rgba kPartial{0.941, 0.588, 0.118, 1};

  V3StrategySidebarActionButton(const std::string& title, bool primary, bool danger);

  std::function<void()> onClick;
  bool connected() const { return connected_; }
  void setConnected(bool connected);
  bool partial() const { return partial_; }
  void setPartial(bool partial);
  bool danger() const { return danger_; }
  // The danger fill as the state gives it ("connected", "partial" or "disconnected").
  std::string stateName() const;
  static Rgba dangerFill(bool connected, bool partial, bool hovered);

 private:
  void paint();

  bool primary_;
  bool danger_;
  bool connected_ = false;
  bool partial_ = false;
};

}  // namespace orv::ui
