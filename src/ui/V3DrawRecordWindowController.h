#pragma once

// The single draw record window ("开奖记录", 1100 × 720, light) of the process: the standalone draw
// records view of one history runtime, opened by the menu's "开奖历史" and the homepage header's latest
// draw. show() builds a fresh window (and view, on the newest stored business day) when none is open
// and only brings the open one forward otherwise; Escape (with any modifiers), Ctrl+W and Ctrl+Shift+W
// close it. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Instant.h"

namespace orv::ui {

class V3HistorySettingsView;

// The window's content: the standalone draw records view filling it.
class V3DrawRecordPanelView : public Gtk::Box {
 public:
  explicit V3DrawRecordPanelView(const history::V3HistoryRuntimeConnection& connection);
  V3DrawRecordPanelView();  // on the port of no runtime
  ~V3DrawRecordPanelView() override;

  void scrollToTop();
  V3HistorySettingsView& content() { return *content_; }
  std::vector<std::string> recordPeriodsForValidation() const;
  int recordCountForValidation() const;
  // What a day picked in the calendar does.
  void selectDateForValidation(kit::Instant date);
  // What an edit of the search box does.
  void filterForValidation(const std::string& text);

 private:
  std::unique_ptr<V3HistorySettingsView> content_;
};

class V3DrawRecordWindowController {
 public:
  static V3DrawRecordWindowController& shared();

  // Opens the window for `connection`, or brings the open one forward (unminimized); the open window
  // keeps the port it was built with.
  void show(const history::V3HistoryRuntimeConnection& connection);
  // Closes the window if it is open; nothing otherwise.
  void close();

  bool isOpen() const;
  Gtk::Window* windowForValidation() const { return window_.get(); }
  V3DrawRecordPanelView* panel() const { return panel_; }
  // The scope of the port the open window was built for.
  std::optional<kit::Uuid> shownScopeForValidation() const { return scope_; }

 private:
  V3DrawRecordWindowController() = default;
  bool handleKey(guint keyval, Gdk::ModifierType state);
  void windowWillClose();

  std::unique_ptr<Gtk::Window> window_;
  V3DrawRecordPanelView* panel_ = nullptr;
  std::optional<kit::Uuid> scope_;
};

}  // namespace orv::ui
