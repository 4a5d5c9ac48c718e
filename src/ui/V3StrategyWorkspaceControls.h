#pragma once

// The strategy workspace's small controls: the 明细 / 总览 page selector with its sliding thumb, the
// filter toolbar (the day or month on show, a popover to change it, and 导出), and the month popover
// of the toolbar's overview mode. The day popover is V3StrategyDayPopoverView
// (ui/V3HomepageStrategyWorkspaceView.h). Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/Instant.h"
#include "ui/Motion.h"

namespace orv::ui {

// Two segments, 56 × 23 each: "总览" (index 1) on the left, "明细" (index 0) on the right, under a dark
// thumb that slides 0.32 s to the chosen one. A click selects its segment (animated) and reports it.
class V3HomepageStrategyPageSelector : public Gtk::Widget {
 public:
  static constexpr double segmentWidth = 56;
  static constexpr double height = 23;
  static constexpr double animationDuration = 0.32;

  V3HomepageStrategyPageSelector();

  std::function<void(int)> onSelectionChanged;
  // 1 selects the overview, any other value the details.
  void select(int index, bool animated, bool notify);
  void selectDetails() { select(0, true, true); }
  void selectOverview() { select(1, true, true); }
  int selectedIndex() const { return selectedIndex_; }
  // The thumb's left edge now (0 over 总览, 56 over 明细).
  double thumbOffsetForValidation() const { return thumb_.value(); }
  bool isAnimatingForValidation() const { return thumb_.running(); }
  std::vector<std::string> validationTitles() const { return {"总览", "明细"}; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  int selectedIndex_ = 0;
  Tween thumb_{*this};
};

// A year of twelve month buttons in three rows of four; the selected month is marked in its own year.
// A pick reports 00:00 Beijing time of the month's first day.
class V3StrategyMonthPopoverView : public Gtk::Box {
 public:
  V3StrategyMonthPopoverView(kit::Instant selected, std::function<void(kit::Instant)> pick);
  void previousYear();
  void nextYear();
  void choose(int month);
  int year() const { return year_; }
  std::string titleForValidation() const { return title_.get_text(); }
  // The marked month of the year shown (1-12), or 0.
  int markedMonthForValidation() const;
  Gtk::Button* monthButtonForValidation(int month);

 private:
  void rebuild();

  kit::Instant selected_;
  int year_ = 0;
  std::function<void(kit::Instant)> pick_;
  Gtk::Label title_;
  Gtk::Grid grid_;
  std::vector<Gtk::Button*> months_;
  std::shared_ptr<V3StrategyMonthPopoverView*> alive_;
};

// The filter capsule: the day (page 0) or month (page 1) on show, opening the day or month popover,
// and the black 导出 button. It keeps no statistics: the workspace tells it what to show.
class V3HomepageStrategyFilterToolbar : public Gtk::Widget {
 public:
  static double width();  // the clock's visible width less 118
  static constexpr double height = 23;
  static double popoverWidth();  // the clock's visible width less 2

  V3HomepageStrategyFilterToolbar();
  ~V3HomepageStrategyFilterToolbar() override;

  std::function<void(kit::Instant)> onPickDay;
  std::function<void(kit::Instant)> onPickMonth;
  std::function<void()> onExport;

  // Page 1 is the month mode, any other value the day mode. An empty filter text shows the toolbar's
  // own day or month. A disabled export looks the same and ignores clicks.
  void apply(int page, const std::string& filterText, bool canExport);
  int page() const { return page_; }
  // The popover's fitting size for the current mode.
  std::pair<int, int> popoverSize();
  bool calendarHasAction() const { return true; }
  // Reports the date as a pick of the current mode would; changes nothing here.
  void chooseForValidation(kit::Instant date);

  void showCalendar();
  void exportCurrentPage();
  std::string valueTextForValidation() const { return value_.get_text(); }
  bool canExportForValidation() const { return canExport_; }
  Gtk::Popover* popoverForValidation() { return popover_; }
  Gtk::Widget& calendarButtonForValidation() { return calendarButton_; }
  Gtk::Widget& exportButtonForValidation() { return exportButton_; }
  std::string calendarTipForValidation() const;
  std::string exportTipForValidation() const;

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string localSelectionText() const;
  void updateAccessibility();
  void closePopover();
  void picked(kit::Instant date);

  int page_ = 0;
  bool canExport_ = false;
  kit::Instant selectedDay_;
  kit::Instant selectedMonth_;
  Gtk::Button calendarButton_;
  Gtk::Label value_;
  Gtk::Button exportButton_;
  Gtk::Label exportText_;
  Gtk::Popover* popover_ = nullptr;
  std::vector<Gtk::Popover*> retired_;  // closed, let go at the next idle
  std::shared_ptr<V3HomepageStrategyFilterToolbar*> alive_;
};

}  // namespace orv::ui
