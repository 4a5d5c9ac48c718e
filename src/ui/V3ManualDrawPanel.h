#pragma once

// The manual draw entry panel as the shell's keyboard navigation knows it (a stand-in: its fields and
// actions are built with the draw records): a view drawn inside a window, named "v3-manual-draw-panel"
// from its creation, to which Tab is confined while it is shown.

#include <gtkmm/box.h>

namespace orv::ui {

class V3ManualDrawPanel : public Gtk::Box {
 public:
  V3ManualDrawPanel();
};

}  // namespace orv::ui
