#pragma once

// The centre workspace of the main window (a stand-in for its statistics pages, which are built with
// the statistics workspace): the public header at its top, made with the clock controls as the row
// under its clock and fed at every notification of the homepage model (the model's public header,
// else the display snapshot's header); below it the body when the shell does not place the body
// itself. The shell's parking, clock text and clock accessory requests go to the header.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/Instant.h"
#include "kit/Uuid.h"
#include "ui/V3HomepagePublicHeaderView.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3HomepageStrategyWorkspaceView : public Gtk::Box {
 public:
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

 private:
  std::shared_ptr<V3HomepageDisplayModel> model_;
  bool hasCustomBody_;
  std::unique_ptr<V3HomepagePublicHeaderView> header_;
  kit::Uuid observation_;
  Gtk::Box bodyHost_{Gtk::Orientation::VERTICAL};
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
  std::shared_ptr<V3StrategyDayPopoverView*> alive_;
};

}  // namespace orv::ui
