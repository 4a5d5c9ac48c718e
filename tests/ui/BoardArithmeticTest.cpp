#include <gtest/gtest.h>

#include "kit/Error.h"
#include "ui/board/BoardDrawing.h"
#include "ui/board/BoardGeometry.h"
#include "ui/board/BoardSupport.h"
#include "ui/board/PlanCardModel.h"
#include "ui/V3OddsSettings.h"

namespace orv::ui {
namespace {

using kit::Decimal;
namespace Math = AccountPlanAmountMath;

Decimal boardArithmeticNumber(const char* text) { return Decimal::fromText(text); }

void expectBoardFrame(const OddsFrame& actual, const OddsFrame& expected, int line) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << "line " << line;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << "line " << line;
  EXPECT_NEAR(actual.width, expected.width, 1e-9) << "line " << line;
  EXPECT_NEAR(actual.height, expected.height, 1e-9) << "line " << line;
}
#define EXPECT_BOARD_FRAME(actual, ...) expectBoardFrame(actual, OddsFrame{__VA_ARGS__}, __LINE__)

TEST(BoardArithmetic, CleaningKeepsDigitsAndTheFirstPoint) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"1a2.3.4", "12.34"}, {"1.2.3", "1.23"},       {"..5", ".5"}, {"5.", "5."}, {"1,234.5元", "1234.5"},
      {"-3", "3"},          {"abc", ""},             {"", ""},      {"１２", ""}, {" 12.5 ", "12.5"}};
  for (const auto& [typed, cleaned] : cases) EXPECT_EQ(Math::cleanAmountInput(typed), cleaned) << typed;
}

TEST(BoardArithmetic, VirtualAmountsRoundByTheirLabel) {
  struct Case {
    const char* real;
    const char* share;
    const char* mode;
    const char* expected;
  };
  const std::vector<Case> cases{
      {"100", "3", "truncate", "333"},   {"100", "3", "halfUp", "333"},    {"100", "3", "ceilPlusOne", "334"},
      {"100", "3", "向上去整", "334"},   {"100", "3", "祛除小数", "333"},  {"100", "5", "", "200"},
      {"100", "0.49", "halfUp", ""},     {"100", "10.01", "halfUp", ""},   {"7", "0.5", "truncate", "140"},
      {"10.5", "10", "halfUp", "11"},    {"10.5", "10", "truncate", "10"}, {"0", "5", "halfUp", ""},
      {"-1", "5", "halfUp", ""},         {"95", "9.5", "truncate", "100"}, {"10", "9.5", "truncate", "10"},
      {"10", "9.5", "ceilPlusOne", "11"}, {"10", "9.5", "四舍五入", "11"},  {"10.4", "10", "truncatE", "10"},
      {"10.5", "10", "truncatE", "11"},  {"1", "3", "ceilPlusOne", "4"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Math::virtualAmount(boardArithmeticNumber(c.real), boardArithmeticNumber(c.share), c.mode), c.expected)
        << c.real << " " << c.share << " " << c.mode;
  }
}

TEST(BoardArithmetic, RealAmountsFromTypedNumbersAndOdds) {
  struct Case {
    const char* input;
    const char* odds;
    AccountPlanAmountMode mode;
    const char* expected;
  };
  using M = AccountPlanAmountMode;
  const std::vector<Case> cases{
      {"100", "1.98", M::payout, "50.51"}, {" 100\n", "1,000", M::payout, "0.1"}, {"120", "", M::preset, "120"},
      {"1000", "1.98", M::payout, "505.05"}, {"120.50", "x", M::preset, "120.5"}, {"0", "1.98", M::payout, ""},
      {"", "1.98", M::preset, ""},        {"  ", "1.98", M::preset, ""},        {"abc", "1.98", M::preset, ""},
      {"100", "--", M::payout, ""},        {"100", "0", M::payout, ""},         {"100", "-2", M::payout, ""},
      {"100", "", M::payout, ""},          {"1e3", "1", M::preset, ""},         {"-5", "1", M::preset, ""},
      {"1 000", "1", M::preset, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(Math::realAmount(c.input, c.odds, c.mode), c.expected) << "'" << c.input << "' " << c.odds;
  }
}

TEST(BoardArithmetic, PlanItemsAndVocabulariesAsStored) {
  const AccountPlanItem item{"sum_3", "3", "97.8", "12.5", "25"};
  AccountPlanItem back;
  fromJson(toJson(item), back);
  EXPECT_EQ(back, item);
  auto json = kit::json::parse(R"({"itemKey":"大","displayName":"大","odds":"2","realAmount":"1"})");
  EXPECT_THROW(fromJson(json, back), kit::Error);
  auto wrongType = kit::json::parse(R"({"itemKey":"大","displayName":"大","odds":2,"realAmount":"1","virtualAmount":""})");
  EXPECT_THROW(fromJson(wrongType, back), kit::Error);

  EXPECT_EQ(accountPlanAmountMode("payout"), AccountPlanAmountMode::payout);
  EXPECT_EQ(accountPlanAmountMode("preset"), AccountPlanAmountMode::preset);
  EXPECT_FALSE(accountPlanAmountMode("Payout"));
  EXPECT_EQ(rawValue(AccountPlanAmountMode::payout), "payout");
  EXPECT_EQ(v2BoardProduct("orvaneDisk"), V2BoardProduct::orvaneDisk);
  EXPECT_FALSE(v2BoardProduct("orvane_disk"));
  EXPECT_EQ(rawValue(V2BoardProduct::orvane20), "orvane20");
}

TEST(BoardArithmetic, HairlinesFallOnDevicePixels) {
  EXPECT_BOARD_FRAME(boardHairline(10, 20, 100, false, 2), 10, 20, 100, 0.5);
  EXPECT_BOARD_FRAME(boardHairline(10, 20, 100, true, 1), 10, 20, 1, 100);
  // Edges to the nearest device pixel: 10.3 lies nearest 10.5 at scale 2.
  EXPECT_BOARD_FRAME(boardHairline(10.3, 59, 5, false, 2), 10.5, 59, 5, 0.5);
  // Before the board is realised a hairline is half a point.
  EXPECT_DOUBLE_EQ(boardHairline(0, 0, 10, false, 0).height, 0.5);
  // The nine shared colours are the odds boards' own.
  EXPECT_EQ(BoardPalette::odds, V3BoardPalette::odds);
  EXPECT_EQ(BoardPalette::hair, V3BoardPalette::hair);
  EXPECT_EQ(BoardPalette::selection, Rgba::bytes(35, 96, 240, 0.09));
}

TEST(BoardArithmetic, MainBoardFramesInBothModes) {
  auto board = MainBoardFrames::compute(800, BoardMode::board, {}, 1);
  EXPECT_DOUBLE_EQ(board.height, 530);
  EXPECT_DOUBLE_EQ(board.height, 60 + 7 * 47 + 47 + 2 * 47);
  EXPECT_DOUBLE_EQ(board.waveTop, 389);
  EXPECT_DOUBLE_EQ(board.twoTop, 436);
  EXPECT_BOARD_FRAME(board.balls[0], (0.1663 * 200 - 30) / 2 + 4, 60 + 8.5, 30, 30);
  // One amount field per item: the second column is 0 wide.
  EXPECT_TRUE(board.fields[26].has_value());
  EXPECT_FALSE(board.fields[27].has_value());
  EXPECT_BOARD_FRAME(*board.fields[26], 200 + (0.1663 + 0.4) * 200 + 5, 60 + 6 * 47 + 11, 0.4337 * 200 - 10, 25);
  EXPECT_BOARD_FRAME(*board.fields[64], (0.12 + 0.42) * 160 + 4, 436 + 8.5, 0.46 * 160 - 8, 30);
  EXPECT_DOUBLE_EQ(MainBoardFrames::compute(800, BoardMode::board, {}, 0.5).height, 265);

  auto editor = MainBoardFrames::compute(800, BoardMode::oddsEditor, {}, 1);
  EXPECT_DOUBLE_EQ(editor.height, 436);
  EXPECT_DOUBLE_EQ(mainBoardHeight(BoardMode::oddsEditor), 436);
  EXPECT_DOUBLE_EQ(editor.twoTop, 60 + 7 * 32 + 20);
  EXPECT_DOUBLE_EQ(editor.waveTop, editor.twoTop + 80 + 20);
  EXPECT_DOUBLE_EQ(editor.balls[0].width, 26);
  EXPECT_DOUBLE_EQ(MainBoardFrames::compute(800, BoardMode::oddsEditor, {}, 2).height, 120 + 376);

  // Odds editing on a board: sum odds inset 6 and 14 narrower, wave and two-sided odds at full width.
  BoardFlags editable;
  editable.oddsEditable = true;
  auto onBoard = MainBoardFrames::compute(800, BoardMode::board, editable, 1);
  EXPECT_BOARD_FRAME(onBoard.odds[7], 200 + 0.34 * 200 + 6, 60 + (47 - 24) / 2.0, 0.66 * 200 - 14, 24);
  EXPECT_BOARD_FRAME(onBoard.odds[28], 0.34 * 200, 389 + 11.5, 0.66 * 200, 24);
  EXPECT_FALSE(onBoard.fields[0].has_value());
}

TEST(BoardArithmetic, SingleBallBoardFramesInBothModes) {
  auto board = SingleBallBoardFrames::compute(600, BoardMode::board, {}, 1);
  EXPECT_DOUBLE_EQ(board.ballsTop, 60);
  EXPECT_DOUBLE_EQ(board.tailsTop, 370);
  EXPECT_DOUBLE_EQ(board.dragonY, 494);
  EXPECT_DOUBLE_EQ(board.height, 530);
  auto editor = SingleBallBoardFrames::compute(600, BoardMode::oddsEditor, {}, 1);
  EXPECT_DOUBLE_EQ(editor.ballsTop, 90);
  EXPECT_DOUBLE_EQ(editor.tailsTop, 450);
  EXPECT_DOUBLE_EQ(editor.dragonY, 574);
  EXPECT_DOUBLE_EQ(editor.height, 610);
  EXPECT_BOARD_FRAME(editor.unifyRows[3], 200, 420, 200, 30);
  EXPECT_DOUBLE_EQ(SingleBallBoardFrames::compute(600, BoardMode::board, {}, 0.8).height, 424);
  // 1.5: rows 46.5 high, odds inputs capped at 30.
  BoardFlags editable;
  editable.oddsEditable = true;
  auto big = SingleBallBoardFrames::compute(600, BoardMode::board, editable, 1.5);
  EXPECT_DOUBLE_EQ(big.ballRowH, 46.5);
  EXPECT_DOUBLE_EQ(big.labels[6].height, 30);
  EXPECT_DOUBLE_EQ(big.labels[6].x, 0.32 * 200 + 6);
  // Actual amounts only: the real field spans both amount parts.
  BoardFlags actual;
  actual.actualOnlyAmounts = true;
  auto only = SingleBallBoardFrames::compute(600, BoardMode::board, actual, 1);
  EXPECT_BOARD_FRAME(*only.fields[0], (0.1597 + 0.4) * 200 + 5, 494 + 7, 0.4403 * 200 - 10, 22);
}

TEST(BoardArithmetic, PointsNameTheirCells) {
  EXPECT_EQ(mainBoardHit(250, 80, 800, 1)->name, "和值 7");
  EXPECT_BOARD_FRAME(mainBoardHit(250, 80, 800, 1)->cell, 200, 60, 200, 47);
  EXPECT_EQ(mainBoardHit(799, 60 + 6 * 47 + 1, 800, 1)->item, 27);
  EXPECT_EQ(mainBoardHit(450, 390, 800, 1)->name, "蓝波");
  EXPECT_EQ(mainBoardHit(10, 436 + 47 + 1, 800, 1)->item, 37);
  EXPECT_EQ(mainBoardHit(10, 436 + 47 + 1, 800, 1)->name, "小");
  EXPECT_EQ(mainBoardHit(10, 30 + 7 * 23.5 + 1, 800, 0.5)->name, "红波");
  EXPECT_FALSE(mainBoardHit(250, 59, 800, 1));
  EXPECT_FALSE(mainBoardHit(250, 530, 800, 1));
  EXPECT_FALSE(mainBoardHit(250, 80, 0, 1));

  auto single = SingleBallBoardFrames::compute(600, BoardMode::board, {}, 1);
  EXPECT_EQ(singleBallBoardHit(single, 0, 500)->name, "龙");
  EXPECT_EQ(singleBallBoardHit(single, 599.5, 500)->item, 2);
  EXPECT_EQ(singleBallBoardHit(single, 250, 60 + 5 * 31 + 1)->name, "第2球 5");
  EXPECT_BOARD_FRAME(singleBallBoardHit(single, 250, 60 + 5 * 31 + 1)->cell, 200, 60 + 5 * 31, 200, 31);
  EXPECT_EQ(singleBallBoardHit(single, 450, 370 + 2 * 31)->name, "第3球 单");
  EXPECT_FALSE(singleBallBoardHit(single, 100, 30));
  auto editor = SingleBallBoardFrames::compute(600, BoardMode::oddsEditor, {}, 1);
  EXPECT_FALSE(singleBallRowIndex(editor, 90 + 310 + 5));  // the two-sided band
  EXPECT_FALSE(singleBallRowIndex(editor, 450 - 5));       // the second unify row

  // Odds labels: labels[i] for the sums, labels[2i − 27] for 28-41; single-ball by ball column.
  EXPECT_EQ(mainBoardOddsLabelIndex(13), 13);
  EXPECT_EQ(mainBoardOddsLabelIndex(28), 29);
  EXPECT_EQ(mainBoardOddsLabelIndex(41), 55);
  EXPECT_EQ(singleBallOddsLabelIndex(2), 5);
  EXPECT_EQ(singleBallOddsLabelIndex(3), 6);
  EXPECT_EQ(singleBallOddsLabelIndex(13), 17);
  EXPECT_EQ(singleBallOddsLabelIndex(17), 24);
  EXPECT_EQ(singleBallOddsLabelIndex(44), 59);
  EXPECT_EQ(singleBallBoardItemNames()[3], "第1球 0");
  EXPECT_EQ(singleBallBoardItemNames()[30], "第2球 双");
}

TEST(BoardArithmetic, PanelSplitsItsWidth) {
  auto f = OddsBoardPanelFrames::compute(1000, 530);
  EXPECT_BOARD_FRAME(f.main, 0, 0, 596, 530);
  EXPECT_BOARD_FRAME(f.separator, 598, 0, 1, 530);
  EXPECT_DOUBLE_EQ(f.single.x, 601);
  EXPECT_DOUBLE_EQ(f.single.maxX(), 1000);
}

}  // namespace
}  // namespace orv::ui

namespace orv::ui {
namespace {

PlanCardModel planCardsModel(const std::string& serial) {
  return PlanCardModel(PlanCardModel::Kind::orvane20, serial, "P", "A", {"x", "y"}, true);
}

TEST(PlanCardRules, IdentityTakesTheFirstSourceThatIsThere) {
  auto model = planCardsModel("S1");
  EXPECT_EQ(model.renderIdentity(), "serial:S1");
  model.distributionTaskID = "t9";
  EXPECT_EQ(model.renderIdentity(), "distribution:t9");
  model.distributionTaskIDs = {"t2", "t1"};
  EXPECT_EQ(model.renderIdentity(), "distribution:t1|t2");
  const auto id = kit::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(id);
  model.planID = *id;
  EXPECT_EQ(model.renderIdentity(), "plan:E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  model.identity = "";
  EXPECT_EQ(model.renderIdentity(), "");
}

TEST(PlanCardRules, RevisionHoldsWhatTheCardShows) {
  auto model = planCardsModel("S1");
  EXPECT_EQ(model.renderRevision(), std::string("orvane20\x1fS1\x1fP\x1f" "A\x1f\x1fx\ny\x1frunning\x1fmanaged\x1f\x1f"));
  auto same = model;
  same.virtualAmount = "";
  same.badge = "";
  same.watermark = "";
  same.tintOverride = Rgba::bytes(1, 2, 3);
  same.accountID = kit::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(same.renderRevision(), model.renderRevision());
  EXPECT_EQ(same.renderIdentity(), model.renderIdentity());
  auto split = model;
  split.lines = {"x\ny"};
  EXPECT_EQ(split.renderRevision(), model.renderRevision());
  auto paused = model;
  paused.running = false;
  EXPECT_NE(paused.renderRevision(), model.renderRevision());
}

TEST(PlanCardRules, AmountTextsRoundAfterTheYenSign) {
  struct Case {
    const char* amount;
    std::optional<std::string> virtualAmount;
    bool showVirtual;
    const char* shown;
  };
  const std::vector<Case> cases{{"实货¥1200.5", std::nullopt, false, "实货¥1201"},
                                {"实货¥1200.5", std::nullopt, true, "实货¥1201/虚货¥1201"},
                                {"实货¥1200.5", "3000.4", true, "实货¥1201/3000"},
                                {"实货¥12.5/虚货¥30.5", std::nullopt, true, "实货¥13/虚货¥31"},
                                {"合计¥-2.5", std::nullopt, false, "合计¥-3"},
                                {"实货¥1.2.3", std::nullopt, false, "实货¥1.3"},
                                {"实货¥1200", "n/a", true, "实货¥1200/n/a"},
                                {"1200.5", std::nullopt, true, "1200.5"}};
  for (const auto& c : cases) {
    PlanCardModel model(PlanCardModel::Kind::webPan, "S", "P", c.amount, {}, true);
    model.virtualAmount = c.virtualAmount;
    EXPECT_EQ(PlanCardText::amountText(model, c.showVirtual), c.shown) << c.amount;
  }
  PlanCardModel tip(PlanCardModel::Kind::temporary, "S", "P", "", {"实货¥1.5", "z"}, true);
  EXPECT_EQ(PlanCardText::tipText(tip, true), "P\n实货¥1.5/虚货¥1.5\nz");
  EXPECT_EQ(PlanCardText::tipText(PlanCardModel(PlanCardModel::Kind::temporary, "S", "", "", {}, true), true), "");
}

}  // namespace
}  // namespace orv::ui
