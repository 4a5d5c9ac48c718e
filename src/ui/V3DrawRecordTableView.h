#pragma once

// The nine-column draw record table: a drawn 36-px header over a list of fixed 40-px drawn rows (period,
// draw time, the three balls and the sum as 27-px balls, size, parity, extreme, combination, leopard),
// zebra by position and hairline separators, with no selection look. A new list keeps the reader's
// place: the first visible row stays where it was unless the reader is at the top (then new draws
// appear at the top). `onNearBottom` tells the owner the reader came near the end. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stringlist.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "ui/V3DrawRecordTexts.h"

namespace orv::ui {

class V3DrawRecordTableView : public Gtk::Box {
 public:
  static constexpr int kRowHeight = 40;
  static constexpr int kHeaderHeight = 36;
  static constexpr double kBallDiameter = 27;

  V3DrawRecordTableView();
  ~V3DrawRecordTableView() override;

  // Shows the rows, keeping the reader's place; an equal list changes nothing.
  void update(const std::vector<V3DrawRecordRow>& records);
  void scrollToTop();
  const std::vector<V3DrawRecordRow>& records() const { return records_; }
  // Called on every scroll while the visible bottom lies within max(visible height, 120) of the end.
  std::function<void()> onNearBottom;

  Gtk::ScrolledWindow& scrollForValidation() { return *scroll_; }
  Gtk::Label& emptyLabelForValidation() { return *emptyLabel_; }
  // How many row views the list has drawn data into (reloads are counted by tests).
  int reloadsForValidation() const { return reloads_; }

 private:
  class Header;
  class Row;
  friend class Row;
  void scrolled();
  void schedulePendingScroll();
  void applyPendingScroll();

  std::vector<V3DrawRecordRow> records_;
  Glib::RefPtr<Gtk::StringList> items_;
  std::unique_ptr<Header> header_;
  Gtk::Overlay overlay_;
  Gtk::ScrolledWindow* scroll_ = nullptr;
  Gtk::ListView* list_ = nullptr;
  Gtk::Label* emptyLabel_ = nullptr;
  std::set<Row*> rows_;
  std::optional<double> pendingScroll_;
  guint tick_ = 0;
  int pendingFrames_ = 0;
  int reloads_ = 0;
  std::shared_ptr<V3DrawRecordTableView*> alive_;
};

}  // namespace orv::ui
