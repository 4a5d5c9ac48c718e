#pragma once
// The single-ball betting board: the row 龙 虎 和 under three ball columns, each with the numbers 0-9
// and 大 小 单 双. As a board every play shows its odds and amounts and can be hovered and selected; as
// an odds editor the odds are inputs, with a unify row over the numbers and over the two-sided plays of
// every column.
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>

#include <array>

#include "ui/board/BoardView.h"

namespace orv::ui {

class SingleBallBoardView : public BoardView {
 public:
  static inline const std::array<std::string, 4> tails{"大", "小", "单", "双"};
  // 龙 虎 和, then per ball b: ball<b>_0 … ball<b>_9, ball<b>_大 … ball<b>_双.
  static const std::vector<std::string>& itemKeys();
  static const std::vector<std::string>& distributionStatisticsItemKeys() { return itemKeys(); }
  // 龙 虎 和, 第1球 0 … 第3球 双.
  static const std::vector<std::string>& itemNames();
  static double height(BoardMode mode) { return singleBallBoardHeight(mode); }

  explicit SingleBallBoardView(BoardMode mode = BoardMode::board);

  // Board mode only: 龙虎和 by LH01-LH03 (else LH1-LH3), numbers by Q<b><n>, two-sided by Q<b><大…>;
  // "--" when missing; a label is written only when it changes.
  void applyRuntimeOdds(const OddsMap& odds);

  // The 60 labels in their order (names and odds interleaved), the 30 balls, the 6 unify rows.
  Gtk::Widget& label(int index) const { return *labels_.at(static_cast<std::size_t>(index)); }
  Gtk::Picture& ball(int index) const { return *balls_.at(static_cast<std::size_t>(index)); }
  int unifyRowCount() const { return static_cast<int>(unifyRows_.size()); }
  Gtk::Entry& unifyInput(int row) const { return *unifyInputs_.at(static_cast<std::size_t>(row)); }
  BoardSettingsButton& unifyButton(int row) const { return *unifyButtons_.at(static_cast<std::size_t>(row)); }
  SingleBallBoardFrames frames() const;

 protected:
  std::optional<BoardHit> hit(double x, double y) const override;
  double contentHeight() const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Gtk::Widget* makeUnifyRow(const std::string& placeholder);
  std::vector<Gtk::Widget*> labels_;
  std::vector<Gtk::Picture*> balls_;
  std::vector<Gtk::Widget*> unifyRows_;
  std::vector<Gtk::Entry*> unifyInputs_;
  std::vector<BoardSettingsButton*> unifyButtons_;
};

}  // namespace orv::ui
