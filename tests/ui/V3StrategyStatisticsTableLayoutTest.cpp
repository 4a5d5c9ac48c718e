// The statistics table's columns, geometry, scrolling and cell rules over a fake text measurer: a
// text "w=<n>" measures n points, any other text 7 points per character at 13 points (scaled by size).
#include "ui/V3StrategyStatisticsTableLayout.h"

#include <gtest/gtest.h>

#include "kit/Text.h"

namespace orv::ui {
namespace {

using Table = V3StrategyStatisticsTableModel;
using strategy::StrategyStatisticsColumn;
using strategy::StrategyStatisticsDisplayRole;
using strategy::StrategyStatisticsDisplayRow;
using strategy::StrategyStatisticsTableSchema;
using strategy::StrategyStatisticsTotalDefinition;

double tableMeasure(std::string_view text, double size, int) {
  if (text.substr(0, 2) == "w=") return std::stod(std::string(text.substr(2)));
  return 7.0 * static_cast<double>(kit::text::codePointCount(text)) * size / 13.0;
}

StrategyStatisticsColumn tableColumn(std::string id, std::string title, StrategyStatisticsDisplayRole role = StrategyStatisticsDisplayRole::text) {
  return StrategyStatisticsColumn{std::move(id), std::move(title), role, 80, strategy::StrategyStatisticsAlignment::center, "—"};
}

std::vector<StrategyStatisticsDisplayRow> tableRows(std::size_t n) {
  std::vector<StrategyStatisticsDisplayRow> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back({"r" + std::to_string(i), {{"period", std::to_string(3300000 + i)}}});
  return rows;
}

// A details table of 800 × 600 with `n` rows and no footer (rows area 564 high).
Table detailTable(std::size_t n, int* signals = nullptr) {
  Table table(Table::Page::details, tableMeasure);
  table.setSize(800, 600);
  if (signals != nullptr) table.onNearBottom = [signals] { ++*signals; };
  table.apply(std::nullopt, tableRows(n), std::nullopt);
  return table;
}

TEST(V3StrategyStatisticsTableLayoutTest, RowsAreOneNineteenthOfTheDesignedRowsArea) {
  EXPECT_DOUBLE_EQ(Table::rowHeight, 773.0 / 19.0);
  int signals = 0;
  Table table(Table::Page::details, tableMeasure);
  table.setSize(800, 36 + 410);
  table.onNearBottom = [&] { ++signals; };
  table.apply(std::nullopt, tableRows(10), std::nullopt);
  EXPECT_NEAR(table.rowsContentHeight(), 7730.0 / 19.0, 1e-9);
  EXPECT_EQ(table.maximumScrollOffset(), 0);
  EXPECT_FALSE(table.wheel(0, 12));
  table.scrollTo(1);
  EXPECT_FALSE(table.verticalScrollbar());
  EXPECT_EQ(signals, 0);
}

TEST(V3StrategyStatisticsTableLayoutTest, ScrollingByProgramTakesAClampedFraction) {
  auto table = detailTable(120);
  const double maximum = table.maximumScrollOffset();
  ASSERT_GT(maximum, 0);
  table.scrollTo(2);
  EXPECT_EQ(table.scrollOffset(), maximum);
  table.scrollTo(-1);
  EXPECT_EQ(table.scrollOffset(), 0);
  table.scrollTo(0.5);
  EXPECT_DOUBLE_EQ(table.scrollOffset(), maximum / 2);
}

TEST(V3StrategyStatisticsTableLayoutTest, TheNearBottomSignalComesWithinOneRowsAreaOfTheEnd) {
  int signals = 0;
  auto table = detailTable(120, &signals);
  const double area = table.rowsRect().height;
  const double maximum = table.maximumScrollOffset();
  ASSERT_GT(maximum, area);
  table.wheel(0, maximum - area - 1);
  EXPECT_EQ(signals, 0);
  int atEdge = 0;
  auto other = detailTable(120, &atEdge);
  other.wheel(0, maximum - area);  // ends at M - H
  EXPECT_EQ(atEdge, 1);
  other.wheel(0, 1);
  EXPECT_EQ(atEdge, 2);
  // With 0 < M <= H every vertical scroll signals, even one that moves nothing.
  int fewSignals = 0;
  auto few = detailTable(20, &fewSignals);
  ASSERT_GT(few.maximumScrollOffset(), 0);
  ASSERT_LE(few.maximumScrollOffset(), few.rowsRect().height);
  few.wheel(0, -12);
  few.scrollTo(0);
  EXPECT_EQ(fewSignals, 2);
  // An apply never signals.
  few.apply(std::nullopt, tableRows(21), std::nullopt);
  EXPECT_EQ(fewSignals, 2);
}

TEST(V3StrategyStatisticsTableLayoutTest, TheWheelMovesByItsStepAndPrefersVertical) {
  auto table = detailTable(120);
  table.wheel(0, 12);  // one notch down
  EXPECT_EQ(table.scrollOffset(), 12);
  table.wheel(0, -12);  // one notch up: towards the first row
  EXPECT_EQ(table.scrollOffset(), 0);
  table.wheel(0, 1);  // a touchpad point
  EXPECT_EQ(table.scrollOffset(), 1);
  table.wheel(5, 5);  // equal parts scroll vertically
  EXPECT_EQ(table.scrollOffset(), 6);
  table.wheel(30, 2);  // mainly horizontal, but nothing overflows sideways
  EXPECT_EQ(table.scrollOffset(), 8);
  EXPECT_EQ(table.horizontalOffset(), 0);
}

TEST(V3StrategyStatisticsTableLayoutTest, ColumnsShrinkByUpTo12PointsEachElseScroll) {
  // Four script columns fitted to 150 each (600) in a table 560 wide: overflow 40 <= 48, scaled.
  Table details(Table::Page::details, tableMeasure);
  details.setSize(569, 600);
  StrategyStatisticsTableSchema four{{tableColumn("a", "w=132"), tableColumn("b", "w=132"), tableColumn("c", "w=132"),
                                      tableColumn("d", "w=132")},
                                     std::nullopt};
  details.apply(four, {}, std::nullopt);
  for (const auto& column : details.columns()) EXPECT_EQ(column.width, std::floor(150.0 * 560 / 600));
  EXPECT_FALSE(details.hasHorizontalScrollbar());
  // Three overview columns of 200 (600) in 560: overflow 40 > 36, widths kept, a scroll bar.
  Table overview(Table::Page::overview, tableMeasure);
  overview.setSize(569, 600);
  overview.apply(StrategyStatisticsTableSchema{{tableColumn("a", "w=182"), tableColumn("b", "w=182"), tableColumn("c", "w=182")},
                                               std::nullopt},
                 {}, std::nullopt);
  for (const auto& column : overview.columns()) EXPECT_EQ(column.width, 200);
  EXPECT_TRUE(overview.hasHorizontalScrollbar());
  EXPECT_EQ(overview.maximumHorizontalOffset(), 40);
  // Room to spare: columns stretch to the table.
  overview.setSize(1009, 600);
  for (const auto& column : overview.columns()) EXPECT_EQ(column.width, std::floor(200.0 * 1000 / 600));
}

TEST(V3StrategyStatisticsTableLayoutTest, ANewColumnListStartsAtTheLeftEdge) {
  Table table(Table::Page::details, tableMeasure);
  table.setSize(409, 600);
  StrategyStatisticsTableSchema wide;
  for (int i = 0; i < 8; ++i) wide.columns.push_back(tableColumn("c" + std::to_string(i), "w=182"));
  table.apply(wide, {}, std::nullopt);
  table.scrollHorizontallyTo(1);
  const double end = table.horizontalOffset();
  ASSERT_GT(end, 0);
  // Frozen columns stay; the others move left.
  const auto frames = table.columnFrames({0, 0, 0, 36});
  EXPECT_EQ(frames[3].x, 600);
  EXPECT_EQ(frames[4].x, 800 - end);
  auto renamed = wide;
  renamed.columns[0].title = "w=183";
  table.apply(renamed, {}, std::nullopt);  // same ids
  EXPECT_EQ(table.horizontalOffset(), end);
  table.apply(std::nullopt, {}, std::nullopt);  // no schema: base columns; clamped only
  EXPECT_EQ(table.horizontalOffset(), std::min(end, table.maximumHorizontalOffset()));
  table.apply(wide, {}, std::nullopt);
  table.scrollHorizontallyTo(1);
  renamed.columns[7].id = "other";
  table.apply(renamed, {}, std::nullopt);
  EXPECT_EQ(table.horizontalOffset(), 0);
  // Fewer than four columns freeze as many as there are.
  table.apply(StrategyStatisticsTableSchema{{tableColumn("x", "X"), tableColumn("y", "Y")}, std::nullopt}, {}, std::nullopt);
  EXPECT_EQ(table.frozenCount(), 2);
}

TEST(V3StrategyStatisticsTableLayoutTest, TheFooterFollowsTheTotalDefinition) {
  Table table(Table::Page::details, tableMeasure);
  table.setSize(800, 600);
  StrategyStatisticsDisplayRow total{"t", {{"a", "9"}}};
  table.apply(StrategyStatisticsTableSchema{{tableColumn("a", "A")}, std::nullopt}, {}, total);
  EXPECT_FALSE(table.total());
  EXPECT_EQ(table.rowsRect().bottom(), 600);
  StrategyStatisticsTotalDefinition definition{"a", "合计", {}};
  table.apply(StrategyStatisticsTableSchema{{tableColumn("a", "A"), tableColumn("b", "B")}, definition}, {}, std::nullopt);
  ASSERT_TRUE(table.total());
  EXPECT_EQ(table.total()->stableID, "details.empty-total");
  EXPECT_EQ(table.total()->values, (std::map<std::string, std::string>{{"a", "合计"}, {"b", "—"}}));
  EXPECT_EQ(table.rowsRect().bottom(), 555);
  EXPECT_EQ(Table::emptyTotal(Table::emptySchema(Table::Page::overview), Table::Page::overview).stableID,
            "overview.empty-total");
  // The built-in total definition has two spans, footer or not.
  table.apply(std::nullopt, {}, std::nullopt);
  EXPECT_EQ(table.footerSpanCount(), 2u);
  EXPECT_EQ(table.contentUpdateCount(), 3u);
  table.apply(std::nullopt, {}, std::nullopt);
  EXPECT_EQ(table.contentUpdateCount(), 4u);
}

TEST(V3StrategyStatisticsTableLayoutTest, FittingMeasuresEveryCellOnceForEachNewInput) {
  Table table(Table::Page::details, tableMeasure);
  table.setSize(2000, 600);
  StrategyStatisticsTableSchema schema{{tableColumn("period", "期"), tableColumn("balls", "号码"),
                                        tableColumn("result", "结果", StrategyStatisticsDisplayRole::result),
                                        tableColumn("action", "动作", StrategyStatisticsDisplayRole::badge),
                                        tableColumn("base", "w=10")},
                                       std::nullopt};
  std::vector<StrategyStatisticsDisplayRow> rows{
      {"1", {{"period", "1"}, {"result", "w=100"}, {"action", "w=100"}, {"base", "修改：w=200"}}}};
  table.apply(schema, rows, std::nullopt);
  const auto& fitted = *table.fittedColumns();
  EXPECT_EQ(fitted[0].width, 44);                // narrow texts: the 44-point floor
  EXPECT_EQ(fitted[1].width, 80);                // a balls column keeps its declared width
  EXPECT_EQ(fitted[2].width, 100 + 20 + 18);     // a result badge: +14 +6
  EXPECT_EQ(fitted[3].width, 100 + 10 + 18);     // an action badge: +4 +6
  EXPECT_EQ(fitted[4].width, 200 + 18);          // measured without "修改："
  const auto fits = table.fitCount();
  table.apply(schema, rows, std::nullopt);
  EXPECT_EQ(table.fitCount(), fits);
  rows[0].values["period"] = "2";
  table.apply(schema, rows, std::nullopt);
  EXPECT_EQ(table.fitCount(), fits + 1);
  // Key lists fall through empty values; a missing value is the empty value.
  const auto& drawTime = Table::detailColumns()[1];
  EXPECT_EQ(Table::value(drawTime, {"x", {{"drawTime", ""}, {"openAt", "08:30"}, {"time", "x"}}}), "08:30");
  EXPECT_EQ(Table::value(drawTime, {"x", {}}), "—");
  // The overview with no schema columns shows none.
  Table overview(Table::Page::overview, tableMeasure);
  overview.apply(StrategyStatisticsTableSchema{}, {}, std::nullopt);
  EXPECT_FALSE(overview.fittedColumns());
  EXPECT_TRUE(overview.columns().empty());
}

TEST(V3StrategyStatisticsTableLayoutTest, BarsFollowTheGrabRules) {
  Table table(Table::Page::overview, tableMeasure);
  table.setSize(409, 600);
  StrategyStatisticsTableSchema wide;
  for (int i = 0; i < 8; ++i) wide.columns.push_back(tableColumn("c" + std::to_string(i), "w=182"));
  table.apply(wide, tableRows(100), std::nullopt);
  ASSERT_TRUE(table.hasHorizontalScrollbar());
  // A press 12 points above the bottom, beside the thumb, centres the thumb under the pointer.
  const auto before = table.horizontalThumbRect();
  const double pointer = before.right() + 60;
  table.press(pointer, 600 - 12);
  ASSERT_TRUE(table.horizontalDragGrabOffset());
  EXPECT_DOUBLE_EQ(*table.horizontalDragGrabOffset(), before.width / 2);
  const auto thumb = table.horizontalThumbRect();
  EXPECT_NEAR(thumb.x + thumb.width / 2, pointer, 1e-9);
  const double afterPress = table.horizontalOffset();
  EXPECT_GT(afterPress, 0);
  table.drag(10000, 0);  // the pointer may leave the track
  EXPECT_EQ(table.horizontalOffset(), table.maximumHorizontalOffset());
  table.release();
  EXPECT_FALSE(table.horizontalDragGrabOffset());
  // The vertical track maps absolutely, only while the pointer is inside it.
  const auto track = table.verticalTrack();
  table.press(track.x + 4, track.y + track.height / 2);
  EXPECT_NEAR(table.scrollOffset(), table.maximumScrollOffset() / 2, 1e-6);
  const double held = table.scrollOffset();
  table.drag(track.x - 20, track.bottom() - 1);
  EXPECT_EQ(table.scrollOffset(), held);
  table.drag(track.x + 4, track.y);
  EXPECT_EQ(table.scrollOffset(), 0);
  // Hairlines.
  EXPECT_EQ(table.hairline(), 0.5);
  table.setScale(2);
  EXPECT_EQ(table.hairline(), 0.5);
  table.setScale(1);
  EXPECT_EQ(table.hairline(), 1);
}

TEST(V3StrategyStatisticsTableLayoutTest, ValueColoursFollowSignsAndPrefixes) {
  using R = StrategyStatisticsDisplayRole;
  const std::vector<std::tuple<std::string, R, Rgba>> cases{
      {"-5", R::amount, V3WorkspacePalette::red},        {"−5", R::amount, V3WorkspacePalette::red},
      {"+5", R::amount, V3WorkspacePalette::blue},       {"1,234.50", R::amount, V3WorkspacePalette::blue},
      {"12.5%", R::percentage, V3WorkspacePalette::blue}, {"-0.5%", R::percentage, V3WorkspacePalette::red},
      {"0", R::amount, V3WorkspacePalette::text},        {"0.00%", R::percentage, V3WorkspacePalette::text},
      {"abc", R::amount, V3WorkspacePalette::text},      {"-", R::amount, V3WorkspacePalette::red},
      {"—", R::amount, V3WorkspacePalette::text},        {"修改：120", R::amount, V3WorkspacePalette::green},
      {"修改：120", R::text, V3WorkspacePalette::green}, {"-5", R::text, V3WorkspacePalette::text},
      {" 12abc", R::amount, V3WorkspacePalette::blue},   {".5", R::amount, V3WorkspacePalette::blue},
  };
  for (const auto& [value, role, colour] : cases) EXPECT_EQ(Table::textColor(value, role), colour) << value;
  EXPECT_EQ(Table::shownText("修改：120"), "120");
}

TEST(V3StrategyStatisticsTableLayoutTest, BadgesTakeTheirColourFromTheFirstRuleThatMatches) {
  using R = StrategyStatisticsDisplayRole;
  const V3TableRect cell{0, 0, 100, 40};
  struct Case {
    std::string text;
    R role;
    Rgba fill;
    Rgba textColor;
  };
  const Rgba white{1, 1, 1, 1};
  const std::vector<Case> cases{
      {"未投注", R::result, Rgba::grey(0.62), white},
      {"命中", R::result, V3WorkspacePalette::blue, white},
      {"成功", R::result, V3WorkspacePalette::blue, white},
      {"已结算", R::result, V3WorkspacePalette::blue, white},
      {"中", R::result, V3WorkspacePalette::blue, white},
      {"未中", R::result, V3WorkspacePalette::red, white},
      {"重置", R::badge, V3WorkspacePalette::red.withAlpha(0.12), V3WorkspacePalette::red},
      {"结束", R::badge, V3WorkspacePalette::orange.withAlpha(0.12), V3WorkspacePalette::orange},
      {"未中", R::badge, V3WorkspacePalette::muted.withAlpha(0.12), V3WorkspacePalette::red},
      {"未命中", R::badge, V3WorkspacePalette::blue.withAlpha(0.12), V3WorkspacePalette::blue},
      {"保持", R::badge, V3WorkspacePalette::muted.withAlpha(0.12), V3WorkspacePalette::muted},
  };
  for (const auto& c : cases) {
    const auto badge = Table::badge(c.text, c.role, cell, tableMeasure);
    EXPECT_EQ(badge.fill, c.fill) << c.text;
    EXPECT_EQ(badge.textColor, c.textColor) << c.text;
  }
  EXPECT_EQ(Table::badge("w=30", R::result, cell, tableMeasure).rect, (V3TableRect{28, 9, 44, 22}));
  EXPECT_EQ(Table::badge("w=30", R::badge, cell, tableMeasure).rect.width, 34);
  EXPECT_EQ(Table::badge("w=2", R::badge, cell, tableMeasure).rect.width, 18);
  EXPECT_EQ(Table::badge("w=300", R::badge, cell, tableMeasure).rect.width, 94);
}

TEST(V3StrategyStatisticsTableLayoutTest, BallCellsReadEveryNumberAndCentreTheBalls) {
  EXPECT_EQ(Table::ballNumbers("3+5+8=16"), (std::vector<int>{3, 5, 8, 16}));
  EXPECT_EQ(Table::ballNumbers("16"), (std::vector<int>{16}));
  EXPECT_EQ(Table::ballNumbers("无"), (std::vector<int>{}));
  EXPECT_EQ(Table::ballNumbers("١٢+3"), (std::vector<int>{3}));  // other numerals do not read
  EXPECT_EQ(Table::ballNumbers("99999999999999999999+4"), (std::vector<int>{4}));
  const V3TableRect cell{100, 0, 200, Table::rowHeight};
  const auto balls = Table::ballRects(4, cell);
  ASSERT_EQ(balls.size(), 4u);
  EXPECT_EQ(balls.back().right() - balls.front().x, 120);
  EXPECT_EQ(balls.front().width, 27);
  EXPECT_DOUBLE_EQ(balls.front().x, 200 - 60);
}

TEST(V3StrategyStatisticsTableLayoutTest, TheBuiltInTotalSpansTheFrozenColumnsAndTheDayColumns) {
  Table table(Table::Page::details, tableMeasure);
  table.setSize(4000, 600);
  StrategyStatisticsTableSchema schema;
  for (const auto& column : Table::detailColumns()) schema.columns.push_back(tableColumn(column.id, column.title, column.role));
  schema.total = Table::detailTotal();
  table.apply(schema, {}, StrategyStatisticsDisplayRow{"t", {{"day", "-35.5"}, {"profit", "12"}}});
  const auto frames = table.columnFrames({0, 555, 3991, 45});
  const auto cells = table.footerCells(frames, 0, frames.size());
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.front().text, "合计");
  EXPECT_EQ(cells.front().fontSize, 14);
  EXPECT_EQ(cells.front().weight, FontWeight::semibold);
  EXPECT_EQ(cells.front().rect.right(), frames[3].right());
  EXPECT_EQ(cells.back().text, "-35.5");
  EXPECT_EQ(cells.back().fontSize, 15.5);
  EXPECT_EQ(cells.back().rect.x, frames[16].x);
  EXPECT_EQ(cells.back().rect.right(), frames[17].right());
  // Columns between the spans each show their own total value in regular type.
  EXPECT_EQ(cells.size(), 2u + (16 - 4));
  EXPECT_EQ(cells[1 + 11 - 4].text, "12");
  EXPECT_EQ(cells[1 + 11 - 4].weight, FontWeight::regular);
}

}  // namespace
}  // namespace orv::ui
