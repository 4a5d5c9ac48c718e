#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cairomm/surface.h>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "browser/V3BrowserChrome.h"
#include "strategy/V3OddsDefaults.h"
#include "ui/V3OddsSettings.h"
#include "ui/board/BoardDrawing.h"
#include "ui/board/MainBoardView.h"
#include "ui/board/SingleBallBoardView.h"
#include "ui/board/V2StatisticsBoardView.h"

namespace orv::ui {
namespace {

using testing::XTestPointer;
namespace Tip = browser::V3HoverTip;

// One widget in a window of fixed size, moved apart from other tests' windows.
template <typename View>
struct BoardsWindow : testing::GtkReady {
  Gtk::Window window;
  View* view = nullptr;
  template <typename... Args>
  BoardsWindow(int width, int height, Args&&... args) {
    view = Gtk::make_managed<View>(std::forward<Args>(args)...);
    view->set_size_request(width, height);
    window.set_resizable(false);
    window.set_child(*view);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    XTestPointer::placeApart(window);
    window.unset_focus();
    testing::settle();
  }
};

// Clicks a point of a widget, again while another window lies over it.
bool boardsClick(Gtk::Widget& widget, double x, double y) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (XTestPointer::click(widget, x, y)) return true;
    testing::runFor(std::chrono::milliseconds(20));
  }
  return false;
}

// Types ASCII text into the focused widget of the window, key by key.
void boardsType(Gtk::Widget& widget, const std::string& text) {
  for (char c : text) {
    ASSERT_TRUE(XTestPointer::key(widget, static_cast<unsigned char>(c)));
    testing::runFor(std::chrono::milliseconds(5));
  }
  testing::settle();
}

constexpr unsigned long kBoardsReturn = 0xff0d;
constexpr unsigned long kBoardsTab = 0xff09;

std::map<std::string, std::string> boardsMap(const strategy::V3OddsBoard& board) { return {board.begin(), board.end()}; }

// --- The odds board panel as the odds page uses it --------------------------------------------------------

TEST(BoardsGui, PanelEditsThePresetOddsOfBothBoards) {
  BoardsWindow<V3OddsBoardPanel> fixture(1000, -1);
  auto& panel = *fixture.view;
  EXPECT_EQ(panel.get_height(), 530);
  EXPECT_EQ(panel.mainBoard().get_width(), 596);
  EXPECT_EQ(panel.singleBoard().get_width(), 399);
  double x = 0, y = 0;
  panel.singleBoard().translate_coordinates(panel, 0, 0, x, y);
  EXPECT_EQ(x, 601);
  panel.separator().translate_coordinates(panel, 0, 0, x, y);
  EXPECT_EQ(x, 598);
  // No amount field shows; every odds text is an input.
  for (auto* field : panel.mainBoard().fields()) EXPECT_FALSE(field->get_visible());
  for (auto* field : panel.singleBoard().fields()) EXPECT_FALSE(field->get_visible());
  for (int i = 0; i < 42; ++i) EXPECT_TRUE(panel.mainBoard().oddsLabel(i).isEditableInput()) << i;
  for (int i = 0; i < 45; ++i) EXPECT_TRUE(panel.singleBoard().oddsLabel(i).isEditableInput()) << i;

  const auto main = strategy::V3OddsDefaults::main("orvane20");
  const auto single = strategy::V3OddsDefaults::single("orvane20");
  panel.applyPresetOdds(main, single);
  testing::settle();
  auto* big = panel.fieldForValidation("main", "大");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(std::string(big->get_text()), main.at("大"));
  big->set_text("");
  ASSERT_TRUE(XTestPointer::available(*big));
  XTestPointer::Parking parking(*big);
  ASSERT_TRUE(boardsClick(*big, big->get_width() / 2.0, big->get_height() / 2.0));
  ASSERT_TRUE(testing::runUntil([&] { return big->is_focus(); }));
  boardsType(*big, " 12.5 ");
  ASSERT_TRUE(XTestPointer::key(*big, kBoardsTab));
  ASSERT_TRUE(testing::runUntil([&] { return !big->is_focus(); }));
  auto [mainOut, singleOut] = panel.presetOddsValues();
  EXPECT_EQ(mainOut.size(), 42u);
  EXPECT_EQ(singleOut.size(), 45u);
  EXPECT_EQ(mainOut.at("大"), " 12.5 ");
  auto expectedMain = main;
  expectedMain.erase("hot_two_face");
  expectedMain["大"] = " 12.5 ";
  EXPECT_EQ(mainOut, expectedMain);
  EXPECT_EQ(singleOut, single);
  // The font fits the text; the text itself never changes.
  EXPECT_EQ(std::string(panel.fieldForValidation("main", "sum_0")->get_text()), main.at("sum_0"));

  // A missing key empties its input; dimmed panels stay editable.
  panel.applyPresetOdds({}, {{"龙", "1.9834"}});
  EXPECT_EQ(panel.presetOddsValues().first.at("sum_0"), "");
  EXPECT_EQ(panel.presetOddsValues().second.at("龙"), "1.9834");
  panel.setEditingEnabled(false);
  EXPECT_DOUBLE_EQ(panel.get_opacity(), 0.6);
  EXPECT_TRUE(big->get_editable());
  panel.setEditingEnabled(true);
  EXPECT_DOUBLE_EQ(panel.get_opacity(), 1.0);

  panel.setScale(1.25);
  testing::settle();
  EXPECT_DOUBLE_EQ(panel.mainBoard().metricScale(), 1.25);
  EXPECT_DOUBLE_EQ(panel.singleBoard().metricScale(), 1.25);
  EXPECT_EQ(panel.get_height(), 663);  // 662.5 to the pixel
  panel.setScale(1);
  testing::settle();
  EXPECT_EQ(panel.get_height(), 530);
}

// --- Amounts typed into a board ---------------------------------------------------------------------------

TEST(BoardsGui, TypedAmountsAreCleanedSelectedAndConverted) {
  BoardsWindow<MainBoardView> fixture(800, 530, BoardMode::board);
  auto& board = *fixture.view;
  board.configureAmountConversion(kit::Decimal::fromText("9.5"), "truncate");
  board.unlockRealAmountFields();
  testing::settle();
  int edits = 0;
  auto& bigField = board.field(64);  // 大, real amount
  auto handler = bigField.onUserEdit;
  bigField.onUserEdit = [&](const std::string& text) {
    ++edits;
    handler(text);
  };
  ASSERT_TRUE(XTestPointer::available(bigField));
  XTestPointer::Parking parking(bigField);
  ASSERT_TRUE(boardsClick(bigField, bigField.get_width() / 2.0, bigField.get_height() / 2.0));
  ASSERT_TRUE(testing::runUntil([&] { return bigField.textWidget().is_focus(); }));
  boardsType(bigField, "1a2.3.4");
  EXPECT_EQ(edits, 0);  // typing alone hands nothing over
  ASSERT_TRUE(XTestPointer::key(bigField, kBoardsReturn));
  ASSERT_TRUE(testing::runUntil([&] { return edits == 1; }));
  EXPECT_EQ(bigField.text(), "12.34");
  EXPECT_EQ(board.field(65).text(), "12");  // 12.34 ÷ 0.95 = 12.98…, truncated
  EXPECT_EQ(board.selectedItems(), (std::set<int>{32}));
  // Leaving the field after Return ends no second edit.
  ASSERT_TRUE(XTestPointer::key(bigField, kBoardsTab));
  ASSERT_TRUE(testing::runUntil([&] { return !bigField.textWidget().is_focus(); }));
  testing::settle();
  EXPECT_EQ(edits, 1);

  // Share 9.5: 95 → 100; 10 → 10 truncated, 11 rounded up, 11 to the nearest.
  auto typed = [&](const std::string& text) {
    bigField.textWidget().set_text(text);
    handler(text);
    return board.field(65).text();
  };
  EXPECT_EQ(typed("95"), "100");
  EXPECT_EQ(typed("10"), "10");
  board.configureAmountConversion(kit::Decimal::fromText("9.5"), "向上去整");
  EXPECT_EQ(typed("10"), "11");
  board.configureAmountConversion(kit::Decimal::fromText("9.5"), "halfUp");
  EXPECT_EQ(typed("10"), "11");
  board.configureAmountConversion(kit::Decimal::fromText("11"), "halfUp");
  EXPECT_EQ(typed("10"), "");
  // Emptied: deselected, no virtual amount.
  EXPECT_EQ(typed(""), "");
  EXPECT_TRUE(board.selectedItems().empty());

  // Plan records out: typed text as it stands, the virtual field's own text, item order.
  board.configureAmountConversion(kit::Decimal::fromText("5"), "halfUp");
  typed("12.5");
  board.applyPlanItems({{"sum_3", "3", "", "0.5", ""}, {"红波", "红波", "", "-5", ""}, {"大", "大", "", "12.5", "25"}},
                       std::set<std::string>{});
  auto items = board.planItems(kit::Decimal(5), "halfUp");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (AccountPlanItem{"sum_3", "3", "--", "0.5", "1"}));
  EXPECT_EQ(items[1], (AccountPlanItem{"大", "大", "--", "12.5", "25"}));
  board.doubleRealAmounts();
  EXPECT_EQ(board.field(6).text(), "1");
  EXPECT_EQ(board.field(56).text(), "-5");
}

TEST(BoardsGui, MergedAndActualOnlyBoards) {
  testing::GtkReady ready;
  MainBoardView merged(BoardMode::board);
  merged.configureAmountConversion(kit::Decimal::fromText("9.5"), "truncate");
  merged.configureMergedAccountAmounts();
  merged.unlockRealAmountFields();
  merged.applyRealAmount("95", true);
  EXPECT_EQ(merged.field(64).text(), "95/100");
  EXPECT_FALSE(merged.field(65).get_visible());
  merged.applyPlanItems({{"大", "大", "2", "100", ""}});
  EXPECT_EQ(merged.field(64).text(), "100/--");
  EXPECT_EQ(merged.field(0).text(), "");
  merged.doubleRealAmounts();
  EXPECT_EQ(merged.field(64).primaryAmount(), "200");

  SingleBallBoardView actual(BoardMode::board);
  actual.configureAmountConversion(kit::Decimal::fromText("5"), "halfUp");
  actual.applyRealAmount("10", true);
  EXPECT_EQ(actual.field(1).text(), "20");
  actual.configureHomepageActualOnlyAmounts();
  for (int i = 1; i < 90; i += 2) {
    EXPECT_FALSE(actual.field(i).get_visible());
    EXPECT_EQ(actual.field(i).text(), "");
  }
  actual.applyRealAmount("30", true);
  EXPECT_EQ(actual.field(1).text(), "");
  auto rows = actual.homepageActualItems();
  ASSERT_EQ(rows.size(), 45u);
  EXPECT_EQ(rows[13], (HomepagePlanActualItem{"ball1_大", "第1球 大", "--", "30"}));
  actual.applyRuntimeOdds({{"LH2", "1.98"}, {"Q1大", "2"}, {"LH01", "1"}, {"LH1", "9"}});
  EXPECT_EQ(std::string(actual.oddsLabel(0).get_text()), "1");
  EXPECT_EQ(std::string(actual.oddsLabel(1).get_text()), "1.98");
  EXPECT_EQ(std::string(actual.oddsLabel(2).get_text()), "--");
  EXPECT_EQ(std::string(actual.oddsLabel(13).get_text()), "2");
  actual.applyRealAmount("1000", AccountPlanAmountMode::payout);  // nothing selected: nothing changes
  EXPECT_EQ(actual.field(26).text(), "30");
  EXPECT_TRUE(actual.presetOddsValues().empty());

  MainBoardView runtime(BoardMode::board);
  runtime.applyRuntimeOdds({{"SB2", "2.9"}});
  EXPECT_EQ(std::string(runtime.oddsLabel(29).get_text()), "2.9");
  EXPECT_EQ(std::string(runtime.oddsLabel(13).get_text()), "--");
  runtime.applyLockedPlanOdds({{"大", "大", "1.95", "", ""}});
  EXPECT_EQ(std::string(runtime.oddsLabel(32).get_text()), "1.95");
  EXPECT_EQ(std::string(runtime.oddsLabel(29).get_text()), "--");
}

TEST(BoardsGui, OddsEditorsStartWithTheFactoryOdds) {
  testing::GtkReady ready;
  MainBoardView main(BoardMode::oddsEditor);
  EXPECT_EQ(std::string(main.oddsLabel(0).get_text()), "950");
  EXPECT_EQ(std::string(main.oddsLabel(13).get_text()), "13.11");
  EXPECT_EQ(std::string(main.oddsLabel(31).get_text()), "99.17");
  for (auto* field : main.fields()) EXPECT_FALSE(field->get_visible());
  EXPECT_EQ(std::string(main.nameLabel(6).get_text()), "极\n大");
  EXPECT_EQ(std::string(main.nameLabel(4).get_text()), "大");
  main.enableOddsEditingOnBoard();  // an editor already: nothing changes
  EXPECT_FALSE(main.oddsEditable());
  main.applyPlanningOdds({});
  EXPECT_EQ(std::string(main.oddsLabel(0).get_text()), "950");

  SingleBallBoardView single(BoardMode::oddsEditor);
  EXPECT_EQ(single.unifyRowCount(), 6);
  EXPECT_EQ(std::string(single.unifyInput(1).get_placeholder_text()), "统一两面赔率");
  auto odds = single.presetOddsValues();
  EXPECT_EQ(odds.at("ball2_7"), "9.917");
  EXPECT_EQ(odds.at("ball3_双"), "1.9834");
  EXPECT_EQ(odds.at("和"), "8.9976");
  single.applyPresetOdds({{"龙", "2"}});
  EXPECT_EQ(single.presetOddsValues().at("ball2_单"), "");

  SingleBallBoardView plain(BoardMode::board);
  plain.applyPresetOdds({{"龙", "2"}});
  EXPECT_EQ(std::string(plain.oddsLabel(0).get_text()), "--");
  plain.enableOddsEditingOnBoard();
  EXPECT_FALSE(plain.oddsLabel("和")->get_text().empty());
  EXPECT_EQ(plain.presetOddsValues().size(), 45u);
}

TEST(BoardsGui, StatisticsBoardsShowAmountsAndPlanningOdds) {
  testing::GtkReady ready;
  V2StatisticsBoardView statistics;
  auto& main = statistics.mainBoard();
  auto& single = statistics.singleBoard();
  statistics.apply({{"sum_3", "12"}, {"ball1_大", "5"}, {"nope", "1"}, {"大", ""}}, {});
  EXPECT_EQ(main.field(6).text(), "12");
  EXPECT_EQ(single.field(26).text(), "5");
  EXPECT_EQ(main.field(64).text(), "");
  EXPECT_TRUE(main.selectedItems().empty());
  EXPECT_TRUE(single.selectedItems().empty());
  EXPECT_FALSE(main.field(6).isEditable());
  EXPECT_FALSE(main.field(7).get_visible());
  EXPECT_EQ(std::string(main.oddsLabel(3).get_text()), "--");
  statistics.apply({}, {{"sum_3", "97.8"}, {"龙", "1.98"}});
  EXPECT_EQ(main.field(6).text(), "");
  EXPECT_EQ(std::string(main.oddsLabel(3).get_text()), "97.8");
  EXPECT_EQ(std::string(main.oddsLabel(13).get_text()), "--");
  EXPECT_EQ(std::string(single.oddsLabel(0).get_text()), "1.98");
  statistics.apply({{"sum_3", "1"}}, {});
  EXPECT_EQ(std::string(main.oddsLabel(3).get_text()), "97.8");
  statistics.setHidesSumGroupTitle(true);
  EXPECT_TRUE(main.hidesGroupTitle());
}

TEST(BoardsGui, AmountFieldsShowCombinedAmountsAndFitTheirFont) {
  testing::GtkReady ready;
  // Font sizes: 11.5 down to 8.5 measured, then 8 unmeasured; a field 12 wide or narrower keeps its font.
  std::vector<double> tried;
  auto tooWide = [&](const std::string&, double size) {
    tried.push_back(size);
    return 1000.0;
  };
  EXPECT_DOUBLE_EQ(fitAmountFontSize(60, "123456789", 11.5, tooWide), 8);
  EXPECT_EQ(tried, (std::vector<double>{11.5, 11, 10.5, 10, 9.5, 9, 8.5}));
  EXPECT_DOUBLE_EQ(fitAmountFontSize(12, "1", 11.5, tooWide), 11.5);
  EXPECT_DOUBLE_EQ(fitAmountFontSize(60, "", 10, tooWide), 10);
  EXPECT_DOUBLE_EQ(fitAmountFontSize(60, "12", 11.5, [](const std::string&, double size) { return size * 4; }), 11.5);

  AmountField field;
  field.applyCombinedAmount("", "35");
  EXPECT_EQ(field.text(), "");
  EXPECT_FALSE(field.showsCombined());
  field.applyCombinedAmount("120", "");
  EXPECT_EQ(field.text(), "120/--");
  EXPECT_EQ(field.primaryAmount(), "120");
  int edits = 0;
  field.onUserEdit = [&](const std::string&) { ++edits; };
  EXPECT_FALSE(field.textWidget().get_focusable());  // read-only: never edited
  field.applyAmount("7");
  EXPECT_FALSE(field.showsCombined());
  EXPECT_EQ(field.text(), "7");
  EXPECT_EQ(edits, 0);

  // An editable field in combined display shows its primary amount, all selected, once it takes the focus.
  Gtk::Window window;
  auto* shown = Gtk::make_managed<AmountField>();
  shown->set_size_request(80, 25);
  window.set_child(*shown);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
  shown->setEditable(true);
  shown->applyCombinedAmount("120", "35");
  shown->textWidget().grab_focus();
  ASSERT_TRUE(testing::runUntil([&] { return !shown->showsCombined(); }));
  EXPECT_EQ(shown->text(), "120");
  int start = 0, end = 0;
  EXPECT_TRUE(shown->textWidget().get_selection_bounds(start, end));
  EXPECT_EQ(end - start, 3);
}

// --- Pointer: hover tips and selection ---------------------------------------------------------------------

TEST(BoardsGui, HoverShowsTheCellTipAndTheTipLeavesWithTheBoard) {
  BoardsWindow<MainBoardView> fixture(800, 530, BoardMode::board);
  auto& board = *fixture.view;
  ASSERT_TRUE(XTestPointer::available(board));
  XTestPointer::Parking parking(fixture.window);
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    XTestPointer::park(fixture.window);
    testing::runFor(std::chrono::milliseconds(30));
    shown = XTestPointer::moveTo(board, 250, 80) &&
            testing::runUntil([] { return Tip::isVisibleForValidation(); }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(Tip::visibleTextForValidation(), "和值 7");
  EXPECT_EQ(Tip::ownerForValidation(), &board);
  ASSERT_TRUE(board.hoverRect().has_value());
  EXPECT_EQ(*board.hoverRect(), (OddsFrame{200, 60, 200, 47}));
  // Into the header: no cell, no tip.
  ASSERT_TRUE(XTestPointer::moveTo(board, 250, 20));
  ASSERT_TRUE(testing::runUntil([] { return !Tip::isVisibleForValidation(); }));
  EXPECT_FALSE(board.hoverRect().has_value());

  // A limit tip replaces the name.
  board.applyDynamicLimitTooltips({{"sum_7", "限额 500"}});
  board.pointerMoved(250, 80);
  EXPECT_EQ(Tip::visibleTextForValidation(), "限额 500");
  // A board that leaves the screen takes its tip with it.
  fixture.window.unset_child();
  testing::settle();
  EXPECT_FALSE(Tip::isVisibleForValidation());
  EXPECT_EQ(Tip::ownerForValidation(), nullptr);
}

TEST(BoardsGui, SuppressedTipsShowOnlyInThePermittedSubtree) {
  testing::GtkReady ready;
  Gtk::Window window;
  Gtk::Box box(Gtk::Orientation::VERTICAL, 0);
  auto* inside = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  auto* outside = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  inside->set_size_request(100, 40);
  outside->set_size_request(100, 40);
  box.append(*inside);
  box.append(*outside);
  window.set_child(box);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
  Tip::setSuppressed(true);
  Tip::show("外", *outside, Tip::Side::above);
  EXPECT_FALSE(Tip::isVisibleForValidation());  // no permitted root: no tip
  Tip::permitWhileSuppressed(inside);
  Tip::show("外", *outside, Tip::Side::above);
  EXPECT_FALSE(Tip::isVisibleForValidation());
  Tip::Placement placement;
  placement.anchor = Gdk::Rectangle(10, 10, 20, 20);
  placement.lineSpacing = 5;
  Tip::show("内\n第二行", *inside, Tip::Side::left, placement);
  EXPECT_EQ(Tip::visibleTextForValidation(), "内\n第二行");
  // Suppressing again hides the tip; lifting it forgets the permitted root.
  Tip::setSuppressed(true);
  EXPECT_FALSE(Tip::isVisibleForValidation());
  Tip::setSuppressed(false);
  Tip::setSuppressed(true);
  Tip::show("内", *inside, Tip::Side::above);
  EXPECT_FALSE(Tip::isVisibleForValidation());
  Tip::setSuppressed(false);
  // A tip whose owner goes away leaves no owner behind.
  Tip::show("外", *outside, Tip::Side::above);
  EXPECT_EQ(Tip::ownerForValidation(), outside);
  box.remove(*outside);
  testing::settle();
  EXPECT_EQ(Tip::ownerForValidation(), nullptr);
  EXPECT_FALSE(Tip::isVisibleForValidation());
}

TEST(BoardsGui, OddsEditingHidesTheBoardsTip) {
  BoardsWindow<SingleBallBoardView> fixture(600, 530, BoardMode::board);
  auto& board = *fixture.view;
  board.pointerMoved(250, 60 + 5 * 31 + 2);
  ASSERT_TRUE(testing::runUntil([] { return Tip::isVisibleForValidation(); }));
  EXPECT_EQ(Tip::visibleTextForValidation(), "第2球 5");
  board.enableOddsEditingOnBoard();
  EXPECT_FALSE(Tip::isVisibleForValidation());
  EXPECT_EQ(Tip::ownerForValidation(), nullptr);
  board.pointerMoved(250, 60 + 6 * 31 + 2);  // an odds editor has no hover
  EXPECT_FALSE(Tip::isVisibleForValidation());
}

TEST(BoardsGui, ClicksSelectAndDeselectPlays) {
  BoardsWindow<MainBoardView> fixture(800, 530, BoardMode::board);
  auto& board = *fixture.view;
  int added = 0;
  board.onSelectionAdded = [&] { ++added; };
  const double x = 200 + 10, y = 60 + 6 * 47 + 5;  // sum 13, left of its ball
  ASSERT_TRUE(XTestPointer::available(board));
  XTestPointer::Parking parking(board);
  ASSERT_TRUE(boardsClick(board, x, y));
  testing::settle();
  EXPECT_TRUE(board.selectedItems().empty());  // selection not allowed yet
  board.enablePlanSelection();
  ASSERT_TRUE(boardsClick(board, x, y));
  ASSERT_TRUE(testing::runUntil([&] { return board.selectedItems().count(13) == 1; }));
  EXPECT_EQ(added, 1);
  board.applyRealAmount("50", AccountPlanAmountMode::preset);
  EXPECT_EQ(board.field(26).text(), "50");
  ASSERT_TRUE(boardsClick(board, x, y));
  ASSERT_TRUE(testing::runUntil([&] { return board.selectedItems().empty(); }));
  EXPECT_EQ(board.field(26).text(), "");
  EXPECT_EQ(added, 1);
}

// --- Drawing ------------------------------------------------------------------------------------------------

struct BoardsPixels {
  Cairo::RefPtr<Cairo::ImageSurface> surface;
  int scale = 1;
  // The colour at a point (in points) as 0-255 channels.
  std::array<int, 3> at(double x, double y) const {
    surface->flush();
    const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
    const auto* row = reinterpret_cast<const std::uint32_t*>(surface->get_data() + py * surface->get_stride());
    const std::uint32_t p = row[px];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
  }
};

BoardsPixels boardsPaint(int width, int height, int scale, const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& draw) {
  BoardsPixels pixels;
  pixels.scale = scale;
  pixels.surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(pixels.surface->cobj(), scale, scale);
  draw(Cairo::Context::create(pixels.surface));
  return pixels;
}

// A channel of white under a colour of the given alpha.
int boardsOverWhite(int channel, double alpha) { return static_cast<int>(std::lround(255 * (1 - alpha) + channel * alpha)); }

// Colours laid over white one after the other.
std::array<int, 3> boardsLayers(std::initializer_list<Rgba> layers) {
  std::array<double, 3> c{255, 255, 255};
  for (const auto& layer : layers) {
    c[0] = c[0] * (1 - layer.alpha) + layer.red * 255 * layer.alpha;
    c[1] = c[1] * (1 - layer.alpha) + layer.green * 255 * layer.alpha;
    c[2] = c[2] * (1 - layer.alpha) + layer.blue * 255 * layer.alpha;
  }
  return {static_cast<int>(std::lround(c[0])), static_cast<int>(std::lround(c[1])), static_cast<int>(std::lround(c[2]))};
}

void expectBoardsColour(const std::array<int, 3>& actual, const std::array<int, 3>& expected, const std::string& what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 1) << what << " channel " << c;
}

TEST(BoardsGui, DrawingPutsBandsHairlinesHoverAndSelectionOnDevicePixels) {
  testing::GtkReady ready;
  for (int scale : {1, 2}) {
    MainBoardPaint paint;
    paint.width = 800;
    paint.hover = OddsFrame{200, 60, 200, 47};  // sum 7
    paint.selected = {13};
    auto pixels = boardsPaint(800, 530, scale, [&](const auto& cr) { drawMainBoard(cr, paint, scale); });
    const std::string at = "scale " + std::to_string(scale);
    const std::array<int, 3> white{255, 255, 255};
    expectBoardsColour(pixels.at(5, 60 + 47 + 20), {boardsOverWhite(20, 0.03), boardsOverWhite(24, 0.03), boardsOverWhite(34, 0.03)}, at + " band");
    expectBoardsColour(pixels.at(5, 60 + 20), white, at + " plain row");
    expectBoardsColour(pixels.at(210, 70), {boardsOverWhite(10, 0.05), boardsOverWhite(104, 0.05), boardsOverWhite(255, 0.05)}, at + " hover");
    expectBoardsColour(pixels.at(210, 60 + 6 * 47 + 10), {boardsOverWhite(35, 0.09), boardsOverWhite(96, 0.09), boardsOverWhite(240, 0.09)}, at + " selection");
    // The hairline between sum rows 1 and 2 is one device pixel: the pixel below it is plain again.
    const double line = 60 + 47;
    expectBoardsColour(pixels.at(5, line), boardsLayers({BoardPalette::band, BoardPalette::hair}), at + " hairline");
    expectBoardsColour(pixels.at(5, line + 1.0 / scale), {boardsOverWhite(20, 0.03), boardsOverWhite(24, 0.03), boardsOverWhite(34, 0.03)}, at + " under the hairline");
    // The column line between sums 0-6 and 7-13 lies on x = 200 from the header's middle down.
    expectBoardsColour(pixels.at(200, 60 + 20), boardsLayers({BoardPalette::hover, BoardPalette::hair}), at + " column");
    expectBoardsColour(pixels.at(200 + 1.0 / scale, 60 + 20), {boardsOverWhite(10, 0.05), boardsOverWhite(104, 0.05), boardsOverWhite(255, 0.05)}, at + " right of the column");

    SingleBallBoardPaint single;
    single.width = 600;
    single.selected = {0};
    auto singlePixels = boardsPaint(600, 530, scale, [&](const auto& cr) { drawSingleBallBoard(cr, single, scale); });
    expectBoardsColour(singlePixels.at(5, 60 + 31 + 10), {boardsOverWhite(20, 0.03), boardsOverWhite(24, 0.03), boardsOverWhite(34, 0.03)}, at + " single band");
    expectBoardsColour(singlePixels.at(5, 494 + 20), {boardsOverWhite(35, 0.09), boardsOverWhite(96, 0.09), boardsOverWhite(240, 0.09)}, at + " 龙 selected");
  }
}

template <typename Board>
void boardsGolden(int width, BoardMode mode, const std::string& name, const std::function<void(Board&)>& prepare) {
  BoardsWindow<Board> fixture(width, static_cast<int>(std::ceil(Board::height(mode))), mode);
  prepare(*fixture.view);
  // Neither a focused input nor a cell under the shared pointer in the picture.
  fixture.window.unset_focus();
  fixture.view->set_can_target(false);
  fixture.view->pointerLeft();
  testing::settle();
  testing::expectMatchesGolden(*fixture.view, name);
}

TEST(BoardsGui, BoardsLookAsDesignedInBothModes) {
  boardsGolden<MainBoardView>(800, BoardMode::board, "board-main", [](MainBoardView& board) {
    board.applyPlanningOdds(MainBoardView::defaultOdds());
    board.applyPlanItems({{"sum_13", "13", "", "100", "95"}, {"大", "大", "", "12.5", ""}});
  });
  boardsGolden<MainBoardView>(800, BoardMode::oddsEditor, "board-main-editor", [](MainBoardView&) {});
  boardsGolden<SingleBallBoardView>(600, BoardMode::board, "board-single", [](SingleBallBoardView& board) {
    board.applyPlanningOdds(boardsMap(strategy::V3OddsDefaults::single("orvane20")));
    board.applyPlanItems({{"ball2_5", "第2球 5", "", "20", ""}});
  });
  boardsGolden<SingleBallBoardView>(600, BoardMode::oddsEditor, "board-single-editor", [](SingleBallBoardView&) {});
}

}  // namespace
}  // namespace orv::ui
