#pragma once
// A read-only pair of boards (main and single-ball) showing an amount and the planning odds per play,
// for an earlier homepage. The host places the two boards itself.
#include <gtkmm/widget.h>

#include <map>
#include <memory>
#include <string>

#include "ui/board/MainBoardView.h"
#include "ui/board/SingleBallBoardView.h"

namespace orv::ui {

class V2StatisticsBoardView : public Gtk::Widget {
 public:
  static constexpr double mainHeight = BoardMetrics::board;
  static constexpr double singleHeight = BoardMetrics::board;
  static constexpr double groupBandHeight = BoardMetrics::headerHeight / 2;

  V2StatisticsBoardView();
  ~V2StatisticsBoardView() override;
  // Amounts by item key into both boards (real and virtual alike, nothing selected; keys a board does
  // not know are left out, an empty amount clears its item); a non-empty odds map becomes both boards'
  // planning odds.
  void apply(const std::map<std::string, std::string>& amounts, const std::map<std::string, std::string>& odds);
  MainBoardView& mainBoard() { return *main_; }
  SingleBallBoardView& singleBoard() { return *single_; }
  bool hidesSumGroupTitle() const { return main_->hidesGroupTitle(); }
  void setHidesSumGroupTitle(bool hides) { main_->setHidesGroupTitle(hides); }

 private:
  // Owned here; the host places them (and takes them out of its layout before this view goes).
  std::unique_ptr<MainBoardView> main_;
  std::unique_ptr<SingleBallBoardView> single_;
};

}  // namespace orv::ui
