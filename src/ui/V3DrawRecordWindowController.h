#pragma once

// The single draw-record window ("开奖记录") of the process (a stand-in: its record table, queries and
// verification are built with the draw records): shown for one draw-history port, built on first use
// and brought forward afterwards; close() closes it if it is open. Main thread only.

#include <gtkmm/window.h>

#include <memory>

#include "history/V3HistoryRuntimeConnection.h"

namespace orv::ui {

class V3DrawRecordWindowController {
 public:
  static V3DrawRecordWindowController& shared();

  // Shows the window for `connection`, building it on first use, bringing it forward afterwards.
  void show(const history::V3HistoryRuntimeConnection& connection);
  // Closes the window if it is open; nothing otherwise.
  void close();

  bool isOpen() const;
  Gtk::Window* windowForValidation() const { return window_.get(); }
  // The scope of the port the window was last shown for.
  std::optional<kit::Uuid> shownScopeForValidation() const { return scope_; }

 private:
  V3DrawRecordWindowController() = default;
  std::unique_ptr<Gtk::Window> window_;
  std::optional<kit::Uuid> scope_;
};

}  // namespace orv::ui
