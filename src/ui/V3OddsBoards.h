#pragma once
// The two odds-editor boards: the main board (sums 0-27 with their balls, the two-sided plays, the colour
// waves and the leopard) and the single-ball board (龙虎和 and three ball columns with unify rows). Each
// takes and hands out its odds as a map from item key to odds text, with the factory tables' keys; the
// boards neither parse nor check the texts.
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/picture.h>
#include <gtkmm/widget.h>

#include <array>
#include <string>
#include <vector>

#include "strategy/V3FactoryOddsStandard.h"
#include "ui/V3OddsBoardLayout.h"
#include "ui/V3OddsSettings.h"

namespace orv::ui {

class V3SettingsActionButton;

class V3MainOddsBoard : public Gtk::Widget {
 public:
  static constexpr double height = MainOddsBoardFrames::height;  // 406; the width is the creator's
  V3MainOddsBoard();
  ~V3MainOddsBoard() override;
  // Every field under its key (all 42).
  strategy::V3OddsBoard presetOddsValues() const;
  // Each field gets its key's text, or the empty text; keys the board does not know are ignored.
  void applyPresetOdds(const strategy::V3OddsBoard& values);
  V3OddsField* fieldForValidation(const std::string& key) const;
  Gtk::Label& twoNameForValidation(int index) const { return *twoNames_.at(static_cast<std::size_t>(index)); }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::vector<V3OddsField*> fieldsInKeyOrder() const;
  std::vector<Gtk::Widget*> children_;
  std::array<Gtk::Picture*, 28> balls_{};
  std::array<V3OddsField*, 28> sumFields_{};
  std::array<Gtk::Label*, 4> waveNames_{};
  std::array<V3OddsField*, 4> waveFields_{};
  std::array<Gtk::Label*, 10> twoNames_{};
  std::array<V3OddsField*, 10> twoFields_{};
};

class V3SingleBallOddsBoard : public Gtk::Widget {
 public:
  static constexpr double height = SingleBallOddsBoardFrames::height;  // 610; the width is the creator's
  static inline const std::array<std::string, 4> tails{"大", "小", "单", "双"};
  V3SingleBallOddsBoard();
  ~V3SingleBallOddsBoard() override;
  // Every field under its key (all 45).
  strategy::V3OddsBoard presetOddsValues() const;
  void applyPresetOdds(const strategy::V3OddsBoard& values);
  V3OddsField* fieldForValidation(const std::string& key) const;
  // Row 2c holds the numbers of column c, row 2c + 1 its two-sided plays.
  Gtk::Entry& unifyInputForValidation(int row) const { return *unifyInputs_.at(static_cast<std::size_t>(row)); }
  V3SettingsActionButton& unifyButtonForValidation(int row) const { return *unifyButtons_.at(static_cast<std::size_t>(row)); }
  int beepsForValidation() const { return beeps_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Gtk::Label* addName(const std::string& text);
  Gtk::Widget* makeUnifyRow(const std::string& placeholder, int column, bool isTail);
  void unifyColumn(int tag);
  std::vector<V3OddsField*> fieldsInKeyOrder() const;

  std::vector<Gtk::Widget*> children_;
  std::array<Gtk::Label*, 3> dragonNames_{};
  std::array<V3OddsField*, 3> dragonFields_{};
  std::array<Gtk::Picture*, 30> balls_{};
  std::array<std::array<V3OddsField*, 10>, 3> ballFields_{};
  std::array<std::array<Gtk::Label*, 4>, 3> tailNames_{};
  std::array<std::array<V3OddsField*, 4>, 3> tailFields_{};
  std::array<Gtk::Widget*, 6> unifyRows_{};
  std::array<Gtk::Entry*, 6> unifyInputs_{};
  std::array<V3SettingsActionButton*, 6> unifyButtons_{};
  int beeps_ = 0;
};

}  // namespace orv::ui
