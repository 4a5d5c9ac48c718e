#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cmath>
#include <cstdlib>

#include "UiGuiSupport.h"
#include "strategy/V3OddsDefaults.h"
#include "ui/SettingsControls.h"
#include "ui/V3OddsBoards.h"
#include "ui/board/MainBoardView.h"
#include "ui/board/SingleBallBoardView.h"

namespace orv::ui {
namespace {

void oddsBoardsExpectMatchesGolden(Gtk::Widget& widget, const std::string& name) { testing::expectMatchesGolden(widget, name); }

// One board in a window of fixed size.
template <typename Board>
struct OddsBoardsWindow : testing::GtkReady {
  Gtk::Window window;
  Board* board = nullptr;
  explicit OddsBoardsWindow(int width) {
    board = Gtk::make_managed<Board>();
    board->set_size_request(width, static_cast<int>(Board::height));
    window.set_resizable(false);
    window.set_child(*board);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    window.unset_focus();  // no caret in the pictures
    testing::settle();
  }
};

strategy::V3OddsBoard oddsBoardsOnly(const strategy::V3OddsBoard& values, const strategy::V3OddsBoard& shape) {
  strategy::V3OddsBoard out;
  for (const auto& [key, value] : shape) {
    auto it = values.find(key);
    out[key] = it == values.end() ? "" : it->second;
  }
  return out;
}

TEST(OddsBoardsGui, MainBoardTakesAndHandsOutTheFactoryKeys) {
  OddsBoardsWindow<V3MainOddsBoard> fixture(560);
  auto& board = *fixture.board;
  EXPECT_EQ(board.get_height(), 406);
  const auto fresh = board.presetOddsValues();
  ASSERT_EQ(fresh.size(), 42u);
  for (const auto& [key, value] : fresh) EXPECT_EQ(value, "") << key;

  // The factory map of 奥凡 2.0 fills all 42 fields; "hot_two_face" is no board key.
  const auto factory = strategy::V3OddsDefaults::main("orvane20");
  ASSERT_TRUE(factory.count("hot_two_face"));
  board.applyPresetOdds(factory);
  auto out = board.presetOddsValues();
  EXPECT_EQ(out.size(), 42u);
  EXPECT_FALSE(out.count("hot_two_face"));
  auto expected = factory;
  expected.erase("hot_two_face");
  EXPECT_EQ(out, expected);
  testing::settle();
  oddsBoardsExpectMatchesGolden(board, "odds-main-board");

  // A typed text goes out as it stands, unchecked.
  auto* sum13 = board.fieldForValidation("sum_13");
  ASSERT_NE(sum13, nullptr);
  sum13->set_text(" abc ");
  EXPECT_EQ(board.presetOddsValues().at("sum_13"), " abc ");

  // Only "sum_13" known: the other 41 fields are cleared; zero-padded or out-of-range keys are not read.
  board.applyPresetOdds({{"sum_13", "6.5"}, {"sum_07", "1"}, {"sum_28", "2"}, {"ball1_0", "9.9"}});
  out = board.presetOddsValues();
  EXPECT_EQ(out, oddsBoardsOnly({{"sum_13", "6.5"}}, fresh));
  board.applyPresetOdds({});
  EXPECT_EQ(board.presetOddsValues(), fresh);

  // Two-character names stand one character per line.
  EXPECT_EQ(std::string(board.twoNameForValidation(2).get_text()), "极\n大");
  EXPECT_EQ(std::string(board.twoNameForValidation(0).get_text()), "大");
}

TEST(OddsBoardsGui, SingleBallBoardUnifiesOneColumnThroughItsButton) {
  OddsBoardsWindow<V3SingleBallOddsBoard> fixture(660);
  auto& board = *fixture.board;
  EXPECT_EQ(board.get_height(), 610);
  const auto fresh = board.presetOddsValues();
  ASSERT_EQ(fresh.size(), 45u);
  for (const auto& [key, value] : fresh) EXPECT_EQ(value, "") << key;

  const auto factory = strategy::V3OddsDefaults::single("orvane_disk");
  board.applyPresetOdds(factory);
  EXPECT_EQ(board.presetOddsValues(), factory);
  testing::settle();
  oddsBoardsExpectMatchesGolden(board, "odds-single-ball-board");

  // The number row of ball 2: the trimmed text reaches its ten number fields only.
  auto& input = board.unifyInputForValidation(2);
  input.set_text("  9.917\t");
  testing::click(board.unifyButtonForValidation(2));
  testing::settle();
  auto out = board.presetOddsValues();
  auto expected = factory;
  for (int n = 0; n <= 9; ++n) expected["ball2_" + std::to_string(n)] = "9.917";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(std::string(input.get_text()), "  9.917\t");

  // The two-sided row of ball 3 writes its four two-sided fields only.
  board.unifyInputForValidation(5).set_text("1.95");
  testing::click(board.unifyButtonForValidation(5));
  testing::settle();
  for (const char* t : {"大", "小", "单", "双"}) expected[std::string("ball3_") + t] = "1.95";
  EXPECT_EQ(board.presetOddsValues(), expected);

  // A blank input beeps and changes nothing.
  board.unifyInputForValidation(0).set_text(" \t ");
  testing::click(board.unifyButtonForValidation(0));
  testing::settle();
  EXPECT_EQ(board.beepsForValidation(), 1);
  EXPECT_EQ(board.presetOddsValues(), expected);

  // Main-board keys or an unknown product's (empty) table clear every field.
  board.applyPresetOdds({{"sum_0", "800"}});
  EXPECT_EQ(board.presetOddsValues(), fresh);
  board.applyPresetOdds(factory);
  board.applyPresetOdds(strategy::V3OddsDefaults::single("nope"));
  EXPECT_EQ(board.presetOddsValues(), fresh);
}

// The odds section edits its preset odds in these boards: factory odds of 奥凡网盘 before any load, and
// every field, unify input and unify button off while the section is not ready.
TEST(OddsBoardsGui, SettingsSectionShowsBothBoardsDisabledUntilLoaded) {
  testing::GtkReady ready;
  Gtk::Window window;
  auto* section = Gtk::make_managed<V3OddsSettingsView>();
  section->set_size_request(1280, 900);
  window.set_resizable(false);
  window.set_child(*section);
  window.present();
  testing::runUntil([&] { return window.get_mapped(); });
  testing::settle();
  auto& panel = section->panel();
  auto expectedMain = strategy::V3OddsDefaults::main("orvane_disk");
  expectedMain.erase("hot_two_face");
  EXPECT_EQ(panel.mainBoard().presetOddsValues(), expectedMain);
  EXPECT_EQ(panel.singleBoard().presetOddsValues(), strategy::V3OddsDefaults::single("orvane_disk"));
  // The main board 0.6 W − 4 wide beside the single-ball board, both as high as the panel.
  EXPECT_EQ(panel.mainBoard().get_width(), static_cast<int>(std::lround(0.6 * panel.get_width() - 4)));
  EXPECT_EQ(panel.mainBoard().get_height(), panel.get_height());
  EXPECT_EQ(panel.singleBoard().get_height(), panel.get_height());
  for (int item = 0; item < 45; ++item) {
    EXPECT_FALSE(panel.singleBoard().oddsLabel(item).get_sensitive()) << item;
    EXPECT_TRUE(panel.singleBoard().oddsLabel(item).isEditableInput()) << item;
  }
  EXPECT_FALSE(panel.fieldForValidation("single", "ball3_双")->get_sensitive());
  EXPECT_FALSE(panel.fieldForValidation("main", "sum_27")->get_sensitive());
}

}  // namespace
}  // namespace orv::ui
