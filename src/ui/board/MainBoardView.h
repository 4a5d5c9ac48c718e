#pragma once
// The main betting board: the sums 0-27 with their balls, the colour waves and 豹子, and the two rows
// of two-sided plays. As a board every play shows its odds and amounts and can be hovered and
// selected; as an odds editor the odds are inputs.
#include <gtkmm/label.h>
#include <gtkmm/picture.h>

#include "ui/board/BoardView.h"

namespace orv::ui {

class MainBoardView : public BoardView {
 public:
  static constexpr const char* placeholder = "--";
  // sum_0 … sum_27, 红波 绿波 蓝波 豹子, 大 单 极大 大单 大双 小 双 极小 小单 小双.
  static const std::vector<std::string>& itemKeys();
  static const std::vector<std::string>& distributionStatisticsItemKeys() { return itemKeys(); }
  static const std::vector<std::string>& itemNames();
  // The factory main-board odds of "orvane20" ("hot_two_face" included).
  static const OddsMap& defaultOdds();
  // The platform odds code of an item (HZ1 … HZ28, SB1-3, BZ1, DX1, DS1, JDX1, ZH1, ZH2, DX2, …).
  static const std::vector<std::string>& platformOddsCodes();
  static double height(BoardMode mode) { return mainBoardHeight(mode); }
  // The name under a point of a board drawn `width` wide at `scale` ("和值 7", "红波", …).
  static std::optional<std::string> name(double x, double y, double width, double scale = 1);

  explicit MainBoardView(BoardMode mode = BoardMode::board);

  bool hidesGroupTitle() const { return hidesGroupTitle_; }
  void setHidesGroupTitle(bool hides);
  // Board mode only: odds by platform code, "--" when missing; a label is written only when it changes.
  void applyRuntimeOdds(const OddsMap& odds);

  Gtk::Picture& ball(int sum) const { return *balls_.at(static_cast<std::size_t>(sum)); }
  Gtk::Label& nameLabel(int named) const { return *names_.at(static_cast<std::size_t>(named)); }
  MainBoardFrames frames() const;

 protected:
  std::optional<BoardHit> hit(double x, double y) const override;
  double contentHeight() const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  bool hidesGroupTitle_ = false;
  std::vector<Gtk::Picture*> balls_;
  std::vector<Gtk::Label*> names_;  // the 14 named items (waves, then two-sided)
};

}  // namespace orv::ui
