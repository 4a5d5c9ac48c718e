// The strategy statistics workspace in a window over a scripted homepage model: detail paging as the
// table is scrolled, restarts on a new day or schema, the filter's day and month popovers sending
// their commands (in a machine zone far from Beijing), the page selector, the export through the
// dialogue with an injected path read back as a workbook, and the relay's reception line.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../support/TempDir.h"
#include "../support/ZipTestReader.h"
#include "UiGuiSupport.h"
#include "executor/HomepageDisplayConnection.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"

namespace orv::ui {
namespace {

namespace cmd = executor::ui_command;
using strategy::StrategyStatisticsColumn;
using strategy::StrategyStatisticsDisplayRole;
using strategy::StrategyStatisticsDisplayRow;

strategy::StrategyStatisticsSchemaKey workspaceKey(std::uint64_t version = 1) {
  return {foundation::StrategyID(*kit::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")),
          *foundation::StrategySchemaID::make("five-cycle-track"), *foundation::StrategySchemaVersion::make(version)};
}

executor::HomepageStatisticsSnapshot workspaceStatistics(std::size_t detailRows, std::string day = "2025-03-07",
                                                         std::string month = "2025-03", std::uint64_t revision = 7) {
  using R = StrategyStatisticsDisplayRole;
  const auto column = [](std::string id, std::string title, R role) {
    return StrategyStatisticsColumn{std::move(id), std::move(title), role, 80, strategy::StrategyStatisticsAlignment::center, "—"};
  };
  strategy::StrategyStatisticsPresentationSchema schema{
      workspaceKey(),
      {{column("period", "期号", R::text), column("drawTime", "开奖时间", R::text), column("balls", "号码", R::text),
        column("sum", "总和", R::text), column("profit", "本期盈亏", R::amount), column("result", "结果", R::result),
        column("action", "赛道动作", R::badge), column("day", "当日盈亏", R::amount)},
       strategy::StrategyStatisticsTotalDefinition{
           "period", "合计", {{"period", "sum", "period", 14, true}, {"action", "day", "day", 15.5, true}}}},
      {{column("day", "业务日", R::text), column("profit", "当日总盈亏", R::amount)}, std::nullopt},
      {"逐期明细", "月度总览", "策略统计-{timestamp}.xlsx"}};
  strategy::StrategyStatisticsPresentationSnapshot presentation{schema, revision, {}, {}, {}, {}, {}, false};
  strategy::StrategyStatisticsWorksheet details{"逐期明细", {"期号", "开奖时间", "号码", "总和", "本期盈亏", "结果", "赛道动作", "当日盈亏"}, {}};
  for (std::size_t i = 0; i < detailRows; ++i) {
    const std::string period = std::to_string(3300001 + i);
    presentation.detailRows.push_back(StrategyStatisticsDisplayRow{
        period, {{"period", period}, {"drawTime", "08:30"}, {"balls", "3+5+8=16"}, {"sum", "16"}, {"profit", "-12.50"},
                 {"result", i % 2 == 0 ? "命中" : "未中"}, {"action", "重置"}, {"day", "+3.5"}}});
    details.rows.push_back({period, "08:30", "3+5+8=16", "16", "-12.50", i % 2 == 0 ? "命中" : "未中", "重置", "+3.5"});
  }
  presentation.detailTotal = StrategyStatisticsDisplayRow{"total", {{"day", "-35.5"}}};
  presentation.overviewRows.push_back(StrategyStatisticsDisplayRow{"d1", {{"day", "2025-03-07"}, {"profit", "-35.5"}}});
  presentation.worksheets = {details, {"月度总览", {"业务日", "当日总盈亏"}, {{"2025-03-07", "-35.5"}}}};
  return {presentation, std::move(day), std::move(month)};
}

executor::HomepageDisplaySnapshot workspaceSnapshot(std::optional<executor::HomepageStatisticsSnapshot> statistics,
                                                    std::string period = "3300200") {
  executor::HomepageHeaderSnapshot header;
  header.currentPeriodText = std::move(period);
  return executor::HomepageDisplaySnapshot::make(header, std::move(statistics), std::nullopt, std::nullopt);
}

std::string workspaceFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct StrategyWorkspaceGui : ::testing::Test, testing::GtkReady {
  std::shared_ptr<V3HomepageDisplayModel> model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  std::vector<executor::HomepageUICommand> commands;
  std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();
  std::unique_ptr<V3HomepageStrategyWorkspaceView> workspace;
  test::TempDir folder;
  std::optional<V3StrategyWorkbookExportDialog::Result> exported;
  std::vector<std::string> failures;
  std::optional<std::string> proposed;

  StrategyWorkspaceGui() {
    ::setenv("TZ", "America/Vancouver", 1);
    ::tzset();
    model->localCommandHandler = [this](const executor::HomepageUICommand& command) {
      commands.push_back(command);
      return true;
    };
    workspace = std::make_unique<V3HomepageStrategyWorkspaceView>(model, nullptr, false, nullptr);
    V3StrategyWorkbookExportHooks hooks;
    hooks.choosePath = [this](std::string name, std::optional<std::filesystem::path>)
        -> asio::awaitable<std::optional<std::filesystem::path>> {
      proposed = name;
      co_return folder.path() / "策略";
    };
    hooks.showFailure = [this](std::string detail) -> asio::awaitable<void> {
      failures.push_back(std::move(detail));
      co_return;
    };
    workspace->setExportHooks(hooks);
    workspace->onExportFinished = [this](V3StrategyWorkbookExportDialog::Result result) { exported = std::move(result); };
    window->set_default_size(1000, 860);
    window->set_child(*workspace);
    window->present();
    testing::settle();
  }
  ~StrategyWorkspaceGui() override {
    window->unset_child();
    workspace.reset();
    window->close();
    window.reset();
    testing::settle();
  }
};

TEST_F(StrategyWorkspaceGui, DetailRowsComeFiftyAtATimeAsTheTableIsScrolled) {
  EXPECT_FALSE(workspace->filterForValidation().canExportForValidation());
  EXPECT_EQ(workspace->detailColumnTitles(), (std::vector<std::string>{"期号", "开奖时间", "号码", "总和"}));
  model->apply(workspaceSnapshot(workspaceStatistics(120)));
  testing::settle();
  EXPECT_EQ(workspace->detailTableForValidation().rowCount(), 50u);
  EXPECT_EQ(workspace->loadedDetailRows(), 50u);
  EXPECT_EQ(workspace->filterForValidation().valueTextForValidation(), "2025-03-07");
  EXPECT_TRUE(workspace->filterForValidation().canExportForValidation());
  workspace->scrollCurrentPage(1);
  EXPECT_EQ(workspace->detailTableForValidation().rowCount(), 100u);
  workspace->scrollCurrentPage(1);
  EXPECT_EQ(workspace->detailTableForValidation().rowCount(), 120u);
  workspace->scrollCurrentPage(1);
  EXPECT_EQ(workspace->detailTableForValidation().rowCount(), 120u);
  EXPECT_GT(workspace->currentScrollOffset(), 0);

  // The same statistics again: tables untouched.
  const auto updates = workspace->detailTableForValidation().contentUpdateCount();
  model->apply(workspaceSnapshot(workspaceStatistics(120)));
  EXPECT_EQ(workspace->detailTableForValidation().contentUpdateCount(), updates);
  // Another month alone keeps the paging and the place.
  const double place = workspace->currentScrollOffset();
  model->apply(workspaceSnapshot(workspaceStatistics(120, "2025-03-07", "2025-02")));
  EXPECT_EQ(workspace->detailTableForValidation().rowCount(), 120u);
  EXPECT_EQ(workspace->currentScrollOffset(), place);
  // Another day starts at the top with fifty.
  model->apply(workspaceSnapshot(workspaceStatistics(120, "2025-03-08", "2025-02")));
  EXPECT_EQ(workspace->detailTableForValidation().rowCount(), 50u);
  EXPECT_EQ(workspace->currentScrollOffset(), 0);
  // So does another schema.
  workspace->scrollCurrentPage(1);
  ASSERT_EQ(workspace->detailTableForValidation().rowCount(), 100u);
  auto other = workspaceStatistics(120, "2025-03-08", "2025-02");
  other.presentation.schema.key = workspaceKey(2);
  model->apply(workspaceSnapshot(other));
  EXPECT_EQ(workspace->detailTableForValidation().rowCount(), 50u);
  EXPECT_EQ(workspace->detailFooterSpanCount(), 2u);
}

TEST_F(StrategyWorkspaceGui, TheWheelScrollsTheTableAndAlwaysClaimsTheEvent) {
  model->apply(workspaceSnapshot(workspaceStatistics(120)));
  testing::settle();
  auto& table = workspace->detailTableForValidation();
  auto controllers = testing::controllersOf(table, GTK_TYPE_EVENT_CONTROLLER_SCROLL);
  ASSERT_EQ(controllers.size(), 1u);
  gboolean handled = FALSE;
  g_signal_emit_by_name(controllers[0], "scroll", 0.0, 1.0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_GT(table.scrollOffset(), 0);
  const double down = table.scrollOffset();
  g_signal_emit_by_name(controllers[0], "scroll", 0.0, -1.0, &handled);
  EXPECT_LT(table.scrollOffset(), down);
  // Nothing to scroll: still claimed.
  model->apply(workspaceSnapshot(workspaceStatistics(3, "2025-03-09")));
  g_signal_emit_by_name(controllers[0], "scroll", 0.0, 1.0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(table.scrollOffset(), 0);
}

TEST_F(StrategyWorkspaceGui, ADayPickedInThePopoverIsSentAsBeijingMidnight) {
  model->apply(workspaceSnapshot(workspaceStatistics(10)));
  testing::settle();
  auto& filter = workspace->filterForValidation();
  filter.showCalendar();
  testing::settle();
  ASSERT_NE(filter.popoverForValidation(), nullptr);
  auto* calendar = dynamic_cast<V3StrategyDayPopoverView*>(filter.popoverForValidation()->get_child());
  ASSERT_NE(calendar, nullptr);
  for (int guard = 0; guard < 600 && calendar->monthTitleForValidation() != "2025年03月"; ++guard) {
    if (calendar->monthTitleForValidation() > "2025年03月") calendar->showPreviousMonth();
    else calendar->showNextMonth();
  }
  ASSERT_EQ(calendar->monthTitleForValidation(), "2025年03月");
  EXPECT_EQ(calendar->cellCountForValidation(), 42u);
  g_signal_emit_by_name(calendar->dayButtonForValidation(7)->gobj(), "clicked");
  testing::settle();
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<cmd::SelectStatisticsDay>(commands[0]));
  EXPECT_EQ(std::get<cmd::SelectStatisticsDay>(commands[0]).date, *kit::Instant::parseIso8601("2025-03-07T00:00:00+08:00"));
  EXPECT_EQ(filter.popoverForValidation(), nullptr);
  EXPECT_EQ(filter.valueTextForValidation(), "2025-03-07");

  // The overview page picks months: 11月 of 2024 is 2024-11-01 00:00 in Beijing.
  workspace->selectPage(1);
  testing::settle();
  EXPECT_FALSE(workspace->detailTableForValidation().get_visible());
  EXPECT_TRUE(workspace->overviewTableForValidation().get_visible());
  EXPECT_EQ(workspace->selectorForValidation().selectedIndex(), 1);
  EXPECT_EQ(filter.valueTextForValidation(), "2025-03");
  filter.showCalendar();
  testing::settle();
  auto* months = dynamic_cast<V3StrategyMonthPopoverView*>(filter.popoverForValidation()->get_child());
  ASSERT_NE(months, nullptr);
  while (months->year() > 2024) months->previousYear();
  while (months->year() < 2024) months->nextYear();
  g_signal_emit_by_name(months->monthButtonForValidation(11)->gobj(), "clicked");
  testing::settle();
  ASSERT_EQ(commands.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<cmd::SelectStatisticsMonth>(commands[1]));
  EXPECT_EQ(std::get<cmd::SelectStatisticsMonth>(commands[1]).date, *kit::Instant::parseIso8601("2024-11-01T00:00:00+08:00"));
  // A page change closes an open popover.
  filter.showCalendar();
  testing::settle();
  ASSERT_NE(filter.popoverForValidation(), nullptr);
  workspace->selectPage(7);
  EXPECT_EQ(filter.popoverForValidation(), nullptr);
  EXPECT_EQ(workspace->selectedPage(), 0);
}

TEST_F(StrategyWorkspaceGui, CalendarsFollowBeijingDatesInAnyZone) {
  std::vector<kit::Instant> picks;
  V3StrategyDayPopoverView february(*kit::Instant::parseIso8601("2024-02-10T12:00:00+08:00"),
                                    [&](kit::Instant day) { picks.push_back(day); });
  EXPECT_EQ(february.leadingBlanksForValidation(), 4);
  EXPECT_NE(february.dayButtonForValidation(29), nullptr);
  EXPECT_EQ(february.dayButtonForValidation(30), nullptr);
  EXPECT_EQ(february.cellCountForValidation(), 42u);
  V3StrategyDayPopoverView march(*kit::Instant::parseIso8601("2025-03-31T12:00:00+08:00"), [](kit::Instant) {});
  march.showPreviousMonth();
  EXPECT_EQ(march.monthTitleForValidation(), "2025年02月");
  V3StrategyDayPopoverView saturday(*kit::Instant::parseIso8601("2025-03-01T00:30:00+08:00"), [](kit::Instant) {});
  EXPECT_EQ(saturday.leadingBlanksForValidation(), 6);  // 6 + 31 cells padded to 42
  EXPECT_EQ(saturday.cellCountForValidation(), 42u);
  // Still 31 December 2024 in Vancouver, already 2025 in Beijing.
  V3StrategyMonthPopoverView months(*kit::Instant::parseIso8601("2025-01-01T00:30:00+08:00"), [](kit::Instant) {});
  EXPECT_EQ(months.titleForValidation(), "2025 年");
  EXPECT_EQ(months.markedMonthForValidation(), 1);
  months.nextYear();
  EXPECT_EQ(months.titleForValidation(), "2026 年");
  EXPECT_EQ(months.markedMonthForValidation(), 0);
}

TEST_F(StrategyWorkspaceGui, ExportWritesTheVisiblePagesWorksheet) {
  model->apply(workspaceSnapshot(workspaceStatistics(3)));
  testing::settle();
  g_signal_emit_by_name(workspace->filterForValidation().exportButtonForValidation().gobj(), "clicked");
  ASSERT_TRUE(testing::runUntil([&] { return exported.has_value(); }));
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(*exported));
  const auto path = std::get<std::filesystem::path>(*exported);
  EXPECT_EQ(path, folder.path() / "策略.xlsx");
  EXPECT_EQ(proposed->substr(0, std::string("策略统计-").size()), "策略统计-");
  const auto entries = test::readStoredZip(workspaceFile(path));
  ASSERT_TRUE(entries);
  const auto& sheet = entries->back().data;
  EXPECT_NE(sheet.find(R"(xSplit="4" ySplit="1" topLeftCell="E2")"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"E2\" s=\"2\"><v>-12.5</v></c>"), std::string::npos);
  EXPECT_NE((*entries)[2].data.find("name=\"逐期明细\""), std::string::npos);

  // The overview page freezes one column and writes the month's sheet.
  exported.reset();
  workspace->selectPage(1);
  workspace->exportCurrentWorksheet();
  ASSERT_TRUE(testing::runUntil([&] { return exported.has_value(); }));
  const auto overview = test::readStoredZip(workspaceFile(std::get<std::filesystem::path>(*exported)));
  ASSERT_TRUE(overview);
  EXPECT_NE(overview->back().data.find(R"(xSplit="1" ySplit="1" topLeftCell="B2")"), std::string::npos);
  EXPECT_NE((*overview)[2].data.find("name=\"月度总览\""), std::string::npos);
  EXPECT_TRUE(failures.empty());
}

TEST_F(StrategyWorkspaceGui, StatisticsReplacedWhileChoosingAreReportedStaleAndNothingIsWritten) {
  model->apply(workspaceSnapshot(workspaceStatistics(3)));
  testing::settle();
  V3StrategyWorkbookExportHooks hooks;
  hooks.choosePath = [this](std::string, std::optional<std::filesystem::path>) -> asio::awaitable<std::optional<std::filesystem::path>> {
    // A newer revision arrives while the panel is open.
    model->apply(workspaceSnapshot(workspaceStatistics(3, "2025-03-07", "2025-03", 8)));
    co_return folder.path() / "stale.xlsx";
  };
  hooks.showFailure = [this](std::string detail) -> asio::awaitable<void> {
    failures.push_back(std::move(detail));
    co_return;
  };
  workspace->setExportHooks(hooks);
  workspace->exportCurrentWorksheet();
  ASSERT_TRUE(testing::runUntil([&] { return exported.has_value(); }));
  EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(*exported));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "统计数据在导出前已更新，屏幕与文件口径不一致。请重新打开当前日期或月份后再导出。");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "stale.xlsx"));
  // Without statistics the export button does nothing.
  exported.reset();
  model->apply(workspaceSnapshot(std::nullopt));
  g_signal_emit_by_name(workspace->filterForValidation().exportButtonForValidation().gobj(), "clicked");
  testing::settle();
  EXPECT_FALSE(exported.has_value());
  // No worksheet of the wanted name: nothing chosen.
  auto unnamed = workspaceStatistics(3);
  unnamed.presentation.worksheets.clear();
  model->apply(workspaceSnapshot(unnamed));
  workspace->requestExport();
  EXPECT_FALSE(workspace->lastRequestedWorksheet());
}

TEST_F(StrategyWorkspaceGui, TheReceptionPillTellsWhatBecameOfThePlan) {
  Gtk::Label body("body");
  V3HomepageStrategyWorkspaceView withBody(model, &body, false, nullptr);
  ASSERT_NE(withBody.receptionPillForValidation(), nullptr);
  EXPECT_EQ(withBody.receptionTextForValidation(), "中转 等待期号");
  model->apply(workspaceSnapshot(std::nullopt, "3300200"));
  EXPECT_EQ(withBody.receptionTextForValidation(), "中转 第3300200期  等待接收");
  EXPECT_EQ(withBody.receptionStatusColourForValidation(), "white");
  model->executorPlanPeriod = "3300200";
  model->executorPlanContent = std::optional<std::string>("plan");
  EXPECT_EQ(withBody.receptionTextForValidation(), "中转 第3300200期  接收完成");
  EXPECT_EQ(withBody.receptionStatusColourForValidation(), "green");
  model->executorPlanReturnStatus = std::optional<std::string>("回传失败");
  EXPECT_EQ(withBody.receptionTextForValidation(), "中转 第3300200期  回传失败");
  EXPECT_EQ(withBody.receptionStatusColourForValidation(), "red");
  model->executorPlanPeriod = "3300199";
  model->executorPlanContent = std::optional<std::string>("older");
  EXPECT_EQ(withBody.receptionTextForValidation(), "中转 第3300200期  等待接收");
  // A body placed by the shell adds neither the body nor the tables.
  Gtk::Label placed("placed");
  V3HomepageStrategyWorkspaceView shellPlaced(model, &placed, true, nullptr);
  EXPECT_EQ(placed.get_parent(), nullptr);
  EXPECT_EQ(shellPlaced.detailTableForValidation().get_parent(), nullptr);
}

TEST_F(StrategyWorkspaceGui, GoldenPicturesOfTheTablesControlsPopoversAndPill) {
  model->apply(workspaceSnapshot(workspaceStatistics(12)));
  window->set_visible(false);
  window->set_default_size(560, 700);
  window->present();
  testing::settle();
  auto& table = workspace->detailTableForValidation();
  // Frozen edge, badges, balls and the spanned total row, scrolled sideways.
  table.scrollHorizontally(1);
  testing::settle();
  testing::expectMatchesGolden(table, "strategy-statistics-details");
  testing::expectMatchesGolden(workspace->filterForValidation(), "strategy-filter-toolbar");
  testing::expectMatchesGolden(workspace->selectorForValidation(), "strategy-page-selector");

  Gtk::Window popovers;
  Gtk::Box column(Gtk::Orientation::VERTICAL);
  V3StrategyDayPopoverView day(*kit::Instant::parseIso8601("2025-03-15T12:00:00+08:00"), [](kit::Instant) {});
  V3StrategyMonthPopoverView month(*kit::Instant::parseIso8601("2025-03-15T12:00:00+08:00"), [](kit::Instant) {});
  day.set_halign(Gtk::Align::START);
  month.set_halign(Gtk::Align::START);
  column.append(day);
  column.append(month);
  popovers.set_child(column);
  popovers.present();
  testing::settle();
  EXPECT_EQ(day.monthTitleForValidation(), "2025年03月");
  EXPECT_TRUE(day.dayButtonForValidation(15)->has_css_class("v3-day-selected"));
  testing::expectMatchesGolden(day, "strategy-day-popover");
  testing::expectMatchesGolden(month, "strategy-month-popover");

  Gtk::Label body("body");
  V3HomepageStrategyWorkspaceView withBody(model, &body, false, nullptr);
  model->executorPlanPeriod = "3300200";
  model->executorPlanContent = std::optional<std::string>("plan");
  Gtk::Window pillWindow;
  pillWindow.set_child(withBody);
  pillWindow.present();
  testing::settle();
  testing::expectMatchesGolden(*withBody.receptionPillForValidation(), "strategy-reception-pill");
  pillWindow.unset_child();
  popovers.unset_child();
  column.remove(day);
  column.remove(month);
}

}  // namespace
}  // namespace orv::ui
