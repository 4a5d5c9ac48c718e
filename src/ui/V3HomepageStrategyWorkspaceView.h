#pragma once

// The centre workspace of the main window: the public header at its top (its row under the clock is
// the clock controls when given; else the page selector and the filter toolbar; else, with a body, the
// relay's reception pill), a hairline, then either the shell's body or the two statistics tables (明细:
// one business day's periods, 50 more each time its end comes near; 总览: one month's days), of which
// one is visible. It follows the homepage model's snapshots, sends the day and month picked in the
// filter as commands and exports the visible page's worksheet as a workbook.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "kit/Instant.h"
#include "kit/Published.h"
#include "kit/Uuid.h"
#include "strategy/V3StrategyWorkbookExporter.h"
#include "ui/V3HairlineView.h"
#include "ui/V3HomepagePublicHeaderView.h"
#include "ui/V3StrategyStatisticsTableView.h"
#include "ui/V3StrategyWorkbookExportDialog.h"
#include "ui/V3StrategyWorkspaceControls.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3HomepageStrategyWorkspaceView : public Gtk::Box {
 public:
  static constexpr double toolbarHeight = 45;
  static constexpr double toolbarControlSpacing = 6;
  static constexpr int detailPageSize = 50;

  V3HomepageStrategyWorkspaceView(std::shared_ptr<V3HomepageDisplayModel> model, Gtk::Widget* body,
                                  bool bodyPlacedByShell, Gtk::Widget* clockControls);
  ~V3HomepageStrategyWorkspaceView() override;

  bool hasCustomBody() const { return hasCustomBody_; }
  // Where the right and the left sidebar toggle are parked while their column is collapsed.
  Gtk::Box& toggleParkingHost() { return header_->toggleParkingHost(); }
  Gtk::Box& leftToggleParkingHost() { return header_->leftToggleParkingHost(); }
  // Whether the left toggle is parked in the header (room is then reserved at its left edge).
  void setLeftToggleParked(bool parked) { header_->setLeftToggleParked(parked); }
  bool isLeftToggleParked() const { return header_->isLeftToggleParked(); }
  void applyBeijingClockText(const std::string& text) { header_->applyBeijingClockText(text); }
  // The clock's tiles joined by ":".
  std::string clockTextForValidation() const;
  Gtk::Widget* clockAccessory() const { return header_->clockAccessory(); }
  void setClockAccessory(Gtk::Widget* accessory) { header_->setClockAccessory(accessory); }
  V3HomepagePublicHeaderView& header() { return *header_; }
  V3HomepagePublicHeaderView& headerForValidation() { return *header_; }

  // 0 shows the details, 1 the overview; any other value counts as 0.
  void selectPage(int index);
  int selectedPage() const { return selectedPage_; }
  // Chooses the visible page's worksheet (nothing more).
  void requestExport();
  const std::optional<strategy::StrategyStatisticsWorksheet>& lastRequestedWorksheet() const {
    return lastRequestedWorksheet_;
  }
  // The export button's action: the visible page's worksheet through the export dialogue.
  void exportCurrentWorksheet();
  // Replaces the export dialogue's panel and message (tests).
  void setExportHooks(std::optional<V3StrategyWorkbookExportHooks> hooks) { exportHooks_ = std::move(hooks); }
  std::function<void(V3StrategyWorkbookExportDialog::Result)> onExportFinished;

  // Layout values for the shell's self-checks.
  static double headerHeight() { return V3HomepagePublicHeaderView::topBandHeight; }
  static double toolbarFixedHeight() { return toolbarHeight; }
  static std::pair<double, double> selectorGeometry() {
    return {2 * V3HomepageStrategyPageSelector::segmentWidth, V3HomepageStrategyPageSelector::height};
  }
  std::vector<std::string> selectorTitles() const { return selector_.validationTitles(); }
  static double toolbarControlWidth() {
    return 2 * V3HomepageStrategyPageSelector::segmentWidth + toolbarControlSpacing + V3HomepageStrategyFilterToolbar::width();
  }
  static std::pair<double, double> filterGeometry() {
    return {V3HomepageStrategyFilterToolbar::width(), V3HomepageStrategyFilterToolbar::height};
  }
  std::pair<int, int> filterPopoverGeometry() { return filter_.popoverSize(); }
  std::size_t detailRowCount() const;
  std::size_t overviewRowCount() const;
  std::size_t loadedDetailRows() const;
  std::size_t detailLimit() const { return detailLimit_; }
  double detailMaximumScrollOffset() const { return detailTable_.maximumScrollOffset(); }
  double overviewMaximumScrollOffset() const { return overviewTable_.maximumScrollOffset(); }
  double currentScrollOffset() const {
    return selectedPage_ == 1 ? overviewTable_.scrollOffset() : detailTable_.scrollOffset();
  }
  std::vector<std::string> detailColumnTitles() const { return detailTable_.displayedColumnTitlesForValidation(); }
  std::size_t detailFooterSpanCount() const { return detailTable_.footerSpanCount(); }
  bool calendarHasAction() const { return filter_.calendarHasAction(); }
  // Scrolls the visible page's table to a fraction of its maximum (0 top, 1 bottom).
  void scrollCurrentPage(double fraction);
  // Makes the filter pick the date as a user would.
  void chooseFilterForValidation(kit::Instant date) { filter_.chooseForValidation(date); }

  V3StrategyStatisticsTableView& detailTableForValidation() { return detailTable_; }
  V3StrategyStatisticsTableView& overviewTableForValidation() { return overviewTable_; }
  V3HomepageStrategyPageSelector& selectorForValidation() { return selector_; }
  V3HomepageStrategyFilterToolbar& filterForValidation() { return filter_; }
  std::string receptionTextForValidation() const { return receptionLabel_.get_text(); }
  // The reception status's colour: "green", "red" or "white".
  std::string receptionStatusColourForValidation() const { return receptionStatusColour_; }
  Gtk::Widget* receptionPillForValidation() { return receptionPill_; }

 private:
  void apply(const std::optional<executor::HomepageDisplaySnapshot>& snapshot);
  void loadNextDetailPage();
  void requestCurrentWorksheet();
  void refreshReception(const std::optional<std::string>& returnStatus);
  void updateToolbar();
  std::vector<strategy::StrategyStatisticsDisplayRow> limitedDetailRows() const;

  std::shared_ptr<V3HomepageDisplayModel> model_;
  bool hasCustomBody_;
  V3HomepageStrategyPageSelector selector_;
  V3HomepageStrategyFilterToolbar filter_;
  V3StrategyStatisticsTableView detailTable_{V3StrategyStatisticsTableView::Page::details};
  V3StrategyStatisticsTableView overviewTable_{V3StrategyStatisticsTableView::Page::overview};
  Gtk::Box selectorStack_{Gtk::Orientation::HORIZONTAL, static_cast<int>(toolbarControlSpacing)};
  Gtk::Label receptionLabel_;
  Gtk::Box* receptionPill_ = nullptr;
  std::string receptionStatusColour_ = "white";
  std::unique_ptr<V3HomepagePublicHeaderView> header_;
  V3HairlineView hairline_;
  kit::Uuid observation_;
  kit::Published<std::optional<std::string>>::Observation contentObservation_;
  kit::Published<std::optional<std::string>>::Observation statusObservation_;
  std::size_t detailLimit_ = detailPageSize;
  std::optional<executor::HomepageStatisticsSnapshot> statistics_;
  bool hasAppliedStatistics_ = false;
  int selectedPage_ = 0;
  std::optional<strategy::StrategyStatisticsWorksheet> lastRequestedWorksheet_;
  Gtk::Widget* customBody_ = nullptr;
  Gtk::Box bodyHost_{Gtk::Orientation::VERTICAL};
  std::optional<V3StrategyWorkbookExportHooks> exportHooks_;
  std::shared_ptr<V3HomepageStrategyWorkspaceView*> alive_;
};

// The day calendar of the draw records' date field and the statistics workspace's day filter: the month
// of `selected` in Beijing time ("yyyy年MM月"), the week row "日一二三四五六", chevrons to the month before
// and after, the days with the selected one marked, and "今天". A day calls `pick` with 00:00 Beijing
// time of that day; "今天" with 12:00 Beijing time of the current business day's date. It never closes
// the popover that shows it.
class V3StrategyDayPopoverView : public Gtk::Box {
 public:
  V3StrategyDayPopoverView(kit::Instant selected, std::function<void(kit::Instant)> pick);
  kit::Instant selected() const { return selected_; }
  void pickForValidation(kit::Instant date) {
    if (pick_) pick_(date);
  }
  void showPreviousMonth();
  void showNextMonth();
  std::string monthTitleForValidation() const;
  // The button of day 1-31 of the month shown, or none.
  Gtk::Button* dayButtonForValidation(int day);
  Gtk::Button& todayButtonForValidation() { return today_; }
  // The grid's cells (always 42) and the blanks before day 1.
  std::size_t cellCountForValidation() const { return cells_.size(); }
  int leadingBlanksForValidation() const { return leadingBlanks_; }

 private:
  void rebuild();

  kit::Instant selected_;
  std::function<void(kit::Instant)> pick_;
  int year_ = 0;
  unsigned month_ = 0;
  Gtk::Label title_;
  Gtk::Button previous_;
  Gtk::Button next_;
  Gtk::Grid days_;
  Gtk::Button today_;
  std::vector<Gtk::Button*> dayButtons_;
  std::vector<Gtk::Widget*> cells_;
  int leadingBlanks_ = 0;
  std::shared_ptr<V3StrategyDayPopoverView*> alive_;
};

}  // namespace orv::ui
