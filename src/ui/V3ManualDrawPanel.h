#pragma once

// The manual draw entry panel (a stand-in: its fields and actions are built with the draw records): a
// view drawn inside a window, named "v3-manual-draw-panel" from its creation, to which Tab is confined
// while it is shown. show() opens one near an anchor, bound to a draw-history port, first dismissing a
// panel already open in the anchor's window.

#include <gtkmm/box.h>

#include "history/V3HistoryRuntimeConnection.h"

namespace orv::ui {

class V3ManualDrawPanel : public Gtk::Box {
 public:
  V3ManualDrawPanel();

  static void show(const history::V3HistoryRuntimeConnection& connection, Gtk::Widget& anchor);
  // The panel open in the window of `anchor`, if any.
  static V3ManualDrawPanel* openPanelForValidation(Gtk::Widget& anchor);
  std::optional<kit::Uuid> scopeForValidation() const { return scope_; }

 private:
  std::optional<kit::Uuid> scope_;
};

}  // namespace orv::ui
