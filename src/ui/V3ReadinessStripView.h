#pragma once

// A row of readiness lamps: a coloured dot and a name per lamp, the lamp's line as its tooltip and all
// lines as the strip's tooltip; a click runs `onClick`.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <vector>

#include "ui/DesignTokens.h"
#include "ui/V3ReadinessLamp.h"

namespace orv::ui {

class V3ReadinessStripView : public Gtk::Box {
 public:
  // Shows the three chain names as unknown lamps with empty reasons.
  V3ReadinessStripView(double fontSize, int spacing, int dotGap);

  // Shows a new list; an equal list touches nothing, a list of another length rebuilds the items.
  void apply(const std::vector<V3ReadinessLamp>& lamps);
  // The dot colour of a level.
  static Rgba color(V3ReadinessLamp::Level level);

  std::function<void()> onClick;

  struct Item {
    Gtk::Widget* dot;
    Gtk::Label* label;
    Gtk::Box* box;
  };
  const std::vector<V3ReadinessLamp>& lamps() const noexcept { return lamps_; }
  const std::vector<Item>& items() const noexcept { return items_; }
  // The CSS class of a level's dot ("v3-readiness-ok", …).
  static const char* levelClass(V3ReadinessLamp::Level level);

 private:
  Item makeItem();

  Gtk::Box stack_;
  std::vector<Item> items_;
  std::vector<V3ReadinessLamp> lamps_;
  double fontSize_;
  int dotGap_;
};

}  // namespace orv::ui
