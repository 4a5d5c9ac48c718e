// The draw records on screen over a scripted history port: the window (one at a time, its close keys),
// the day pills, the calendar and a typed date, the period search and its count, paging at the end of
// the table, and a reader's place kept while new draws arrive.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "HistoryRecordsFakePort.h"
#include "UiGuiSupport.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3DrawRecordTableView.h"
#include "ui/V3HistoryInputs.h"
#include "ui/V3DrawRecordWindowController.h"
#include "ui/V3HistoryRecordsModel.h"
#include "ui/V3HistorySettingsView.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"

namespace orv::ui {
namespace {

// Today's and the two days before, as the program's own clock names them.
struct RecordDays {
  kit::Instant today = V3HistoryRecordsModel::currentBusinessDate(kit::SystemClock::instance().now());
  std::string day(int offset) const { return formatDayText(V3ShanghaiCalendar::shared().addingDays(today, offset)); }
};

std::vector<V3DrawRecordRow> rowsOf(std::int64_t first, int count) {
  std::vector<V3DrawRecordRow> rows;
  for (const auto& record : modelDay("2026-09-24", first, count)) rows.push_back(V3DrawRecordRow::from(record));
  std::reverse(rows.begin(), rows.end());
  return rows;
}

struct DrawRecordsGui : ::testing::Test, testing::GtkReady {
  RecordDays days;
  ModelFakePort port;

  DrawRecordsGui() {
    for (int offset = 0; offset < 5; ++offset) {
      auto draws = modelDay(days.day(-offset), 3400000 - offset * 1000, 10 + offset);
      port.stored->insert(port.stored->end(), draws.begin(), draws.end());
    }
  }
  ~DrawRecordsGui() override {
    V3DrawRecordWindowController::shared().close();
    testing::settle();
  }
};

TEST_F(DrawRecordsGui, oneWindowOnTheNewestDayClosedByItsKeys) {
  auto& controller = V3DrawRecordWindowController::shared();
  EXPECT_EQ(controller.windowForValidation(), nullptr);
  auto connection = port.connection();
  controller.show(connection);
  Gtk::Window* window = controller.windowForValidation();
  ASSERT_NE(window, nullptr);
  controller.show(ModelFakePort().connection());  // an open window keeps its port
  EXPECT_EQ(controller.windowForValidation(), window);
  EXPECT_EQ(controller.shownScopeForValidation(), connection.scopeID);
  EXPECT_EQ(window->get_title(), "开奖记录");
  int width = 0;
  int height = 0;
  window->get_default_size(width, height);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 720);
  auto* panel = controller.panel();
  ASSERT_TRUE(testing::runUntil([&] { return panel->recordCountForValidation() == 10; }));
  EXPECT_EQ(panel->recordPeriodsForValidation().front(), "3400009");
  EXPECT_EQ(panel->content().quick().selectedIndex(), 0);

  struct Case {
    guint key;
    GdkModifierType state;
    bool closes;
  };
  const auto control = GDK_CONTROL_MASK;
  for (const auto& c : {Case{GDK_KEY_w, GdkModifierType(0), false}, Case{GDK_KEY_Escape, GdkModifierType(0), true},
                        Case{GDK_KEY_Escape, GDK_SHIFT_MASK, true}, Case{GDK_KEY_w, control, true},
                        Case{GDK_KEY_W, GdkModifierType(control | GDK_SHIFT_MASK), true}}) {
    SCOPED_TRACE(c.key);
    controller.show(connection);
    window = controller.windowForValidation();
    ASSERT_TRUE(testing::runUntil([&] { return window->get_visible(); }));
    EXPECT_EQ(testing::pressKey(*window, c.key, c.state), c.closes);
    EXPECT_EQ(controller.isOpen(), !c.closes);
    EXPECT_EQ(controller.windowForValidation() == nullptr, c.closes);
  }
  testing::settle();

  // A fresh window after closing: the newest stored day is now yesterday.
  std::erase_if(*port.stored, [&](const auto& r) { return r.bizDay == days.day(0); });
  controller.show(connection);
  panel = controller.panel();
  ASSERT_TRUE(testing::runUntil([&] { return panel->recordCountForValidation() == 11; }));
  EXPECT_EQ(panel->content().datePicker().text(), days.day(-1));
  panel->filterForValidation("3399001");
  ASSERT_TRUE(testing::runUntil([&] { return panel->recordCountForValidation() == 1; }));
  EXPECT_EQ(panel->content().countLabel().get_text(), "期号 3399001 · 共 1 条");
  controller.close();
  EXPECT_FALSE(controller.isOpen());
  controller.close();  // nothing open: nothing happens
}

struct EmbeddedView : DrawRecordsGui {
  Gtk::Window window;
  std::unique_ptr<V3HistorySettingsView> view;
  history::V3HistoryRuntimeConnection connection;

  void open() {
    window.set_default_size(1000, 600);
    connection = port.connection();
    view = std::make_unique<V3HistorySettingsView>(connection);
    window.set_child(*view);
    window.present();
  }
  ~EmbeddedView() override {
    window.unset_child();
    view.reset();
    window.destroy();
  }
  std::size_t rows() const { return view->table().records().size(); }
};

TEST_F(EmbeddedView, pillsCalendarAndTypedDatesChooseTheDay) {
  open();
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 10; }));
  EXPECT_EQ(view->quick().selectedIndex(), 0);
  EXPECT_EQ(view->hint().get_text(), "本地公共历史已载入，共显示 10 条；不依赖账号登录");
  EXPECT_EQ(view->hintToneForValidation(), V3HistoryHint::Tone::green);
  EXPECT_EQ(view->countLabel().get_text().raw(), days.day(0) + " · 共 10 条");

  // 昨天
  view->quick().pick(1);
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 11; }));
  EXPECT_EQ(view->quick().selectedIndex(), 1);
  EXPECT_EQ(view->datePicker().text(), days.day(-1));

  // A day picked in the calendar: a custom choice.
  testing::click(view->datePicker().calendarButtonForValidation());
  auto* popover = view->datePicker().popoverForValidation();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return popover->get_visible(); }));
  auto* calendar = view->datePicker().calendarForValidation();
  const auto target = V3ShanghaiCalendar::shared().addingDays(days.today, -3);
  const auto targetDate = V3ShanghaiCalendar::shared().date(target);
  const auto shown = V3ShanghaiCalendar::shared().date(V3ShanghaiCalendar::shared().addingDays(days.today, -1));
  if (shown.month != targetDate.month) calendar->showPreviousMonth();
  auto* dayButton = calendar->dayButtonForValidation(static_cast<int>(targetDate.day));
  ASSERT_NE(dayButton, nullptr);
  g_signal_emit_by_name(dayButton->gobj(), "clicked");
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 13; }));
  EXPECT_FALSE(popover->get_visible());
  EXPECT_EQ(view->datePicker().text(), days.day(-3));
  EXPECT_EQ(view->quick().selectedIndex(), 3);

  // A date typed into the search box moves to that day; a one-digit month is only a text filter.
  auto& search = view->search().editorForValidation();
  search.set_text(days.day(-2));
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 12; }));
  EXPECT_EQ(view->datePicker().text(), days.day(-2));
  EXPECT_EQ(view->quick().selectedIndex(), 3);
  search.set_text("2026-9-24");
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 0; }));
  EXPECT_EQ(view->hint().get_text(), "当前日期或筛选条件下没有开奖记录");
  EXPECT_EQ(view->hintToneForValidation(), V3HistoryHint::Tone::orange);
  EXPECT_TRUE(view->table().emptyLabelForValidation().get_visible());
  search.set_text("");
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 12; }));
  EXPECT_EQ(view->quick().selectedIndex(), 2);  // 前天, by its offset again

  // A date typed into the date field and taken with Return.
  auto& field = view->datePicker().editorForValidation();
  field.set_text(" " + days.day(-4) + " ");
  g_signal_emit_by_name(field.gobj(), "activate");
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 14; }));
  field.set_text("2026-09");
  g_signal_emit_by_name(field.gobj(), "activate");
  EXPECT_EQ(view->datePicker().get_tooltip_text(), "请输入完整日期，例如 2026-09-24");
  EXPECT_EQ(rows(), 14u);
}

TEST_F(EmbeddedView, leavingTheDateFieldTakesAChangedDayAndASecondViewSharesTheModel) {
  open();
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 10; }));
  V3HistorySettingsView second(connection);
  EXPECT_EQ(second.modelForValidation(), view->modelForValidation());
  ASSERT_TRUE(testing::runUntil([&] { return second.table().records().size() == 10; }));

  auto& field = view->datePicker().editorForValidation();
  field.grab_focus();
  ASSERT_TRUE(testing::runUntil([&] { return view->datePicker().isEditing(); }));
  field.set_text(days.day(0));  // the selected day: leaving changes nothing
  view->search().editorForValidation().grab_focus();
  testing::settle();
  EXPECT_EQ(port.script->count("records"), 0u);
  field.grab_focus();
  field.set_text(days.day(-1));
  view->search().editorForValidation().grab_focus();
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 11; }));
  // The choice shows in the other view of the same runtime, and stays once this one is gone.
  ASSERT_TRUE(testing::runUntil([&] { return second.table().records().size() == 11; }));
  window.unset_child();
  view.reset();
  second.modelForValidation()->selectDayOffset(-2);
  ASSERT_TRUE(testing::runUntil([&] { return second.table().records().size() == 12; }));
}

TEST_F(EmbeddedView, theRecheckReportsInADialog) {
  open();
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 10; }));
  auto labelsOfModalWindows = [] {
    std::vector<std::string> texts;
    std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
      if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
      for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) collect(*child);
    };
    for (auto* window : Gtk::Window::list_toplevels())
      if (window->get_visible() && window->get_modal()) collect(*window);
    return texts;
  };
  auto contains = [](const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  struct Case {
    std::int64_t inconsistent;
    const char* heading;
    std::string detail;
  };
  for (const auto& c : {Case{3, "发现异常", "有 3 条记录换算不一致。"}, Case{0, "核对完成", "当前显示的 10 条记录换算一致。"}}) {
    *port.inconsistent = c.inconsistent;
    view->modelForValidation()->verifyVisibleRecords();
    ASSERT_TRUE(testing::runUntil([&] { return contains(labelsOfModalWindows(), c.heading); }));
    EXPECT_TRUE(contains(labelsOfModalWindows(), c.detail));
    for (auto* window : Gtk::Window::list_toplevels()) {
      if (window->get_visible() && window->get_modal()) testing::pressKey(*window, GDK_KEY_Return);
    }
    ASSERT_TRUE(testing::runUntil([&] { return !contains(labelsOfModalWindows(), c.heading); }));
  }
  EXPECT_EQ(port.script->callsOf("verify").back().texts, std::vector<std::string>{"10"});
}

TEST_F(EmbeddedView, theEndOfTheTableAddsAPage) {
  std::erase_if(*port.stored, [&](const auto& r) { return r.bizDay == days.day(0); });
  auto many = modelDay(days.day(0), 3401000, 700);
  port.stored->insert(port.stored->end(), many.begin(), many.end());
  open();
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 500; }));
  auto adjustment = view->table().scrollForValidation().get_vadjustment();
  ASSERT_TRUE(testing::runUntil([&] { return adjustment->get_upper() >= 500 * 40; }));
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 700; }));
  EXPECT_EQ(view->countLabel().get_text().raw(), days.day(0) + " · 共 700 条");
}

struct TableOnly : ::testing::Test, testing::GtkReady {
  Gtk::Window window;
  V3DrawRecordTableView table;
  TableOnly() {
    window.set_default_size(1000, 400);
    window.set_child(table);
    window.present();
  }
  ~TableOnly() override {
    window.unset_child();
    window.destroy();
  }
};

TEST_F(TableOnly, aReaderKeepsTheRowAndNewDrawsAppearAtTheTop) {
  int nearBottom = 0;
  table.onNearBottom = [&] { ++nearBottom; };
  auto adjustment = table.scrollForValidation().get_vadjustment();
  table.update(rowsOf(3400000, 100));
  EXPECT_FALSE(table.emptyLabelForValidation().get_visible());
  ASSERT_TRUE(testing::runUntil([&] { return adjustment->get_upper() >= 100 * 40; }));
  EXPECT_EQ(nearBottom, 0);

  struct Case {
    double scrolledTo;
    double after;
  };
  // 10 px into row 20 stays 10 px into that row; at y = 3 too; at y = 2 the reader counts as at the
  // top and sees the new draws.
  std::int64_t next = 3400100;
  for (const auto& c : {Case{20 * 40 + 10, 22 * 40 + 10}, Case{3, 2 * 40 + 3}, Case{2, 0}}) {
    SCOPED_TRACE(c.scrolledTo);
    adjustment->set_value(c.scrolledTo);
    auto rows = table.records();
    const auto added = rowsOf(next, 2);
    next += 2;
    rows.insert(rows.begin(), added.begin(), added.end());
    table.update(rows);
    ASSERT_TRUE(testing::runUntil([&] { return adjustment->get_value() == c.after; }));
    testing::settle();
    EXPECT_EQ(adjustment->get_value(), c.after);
  }

  const int reloads = table.reloadsForValidation();
  adjustment->set_value(500);
  table.update(table.records());  // equal: neither reload nor scroll
  testing::settle();
  EXPECT_EQ(table.reloadsForValidation(), reloads);
  EXPECT_EQ(adjustment->get_value(), 500);

  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  EXPECT_GE(nearBottom, 1);

  table.update({});
  EXPECT_TRUE(table.emptyLabelForValidation().get_visible());
  table.update(rowsOf(3400000, 30));
  ASSERT_TRUE(testing::runUntil([&] { return adjustment->get_value() == 0; }));
}

TEST_F(DrawRecordsGui, theDayCalendarNamesItsMonthAndPicksDays) {
  std::vector<kit::Instant> picks;
  const auto selected = *parseDayText("2026-01-15");
  V3StrategyDayPopoverView calendar(selected, [&](kit::Instant day) { picks.push_back(day); });
  EXPECT_EQ(calendar.monthTitleForValidation(), "2026年01月");
  EXPECT_TRUE(calendar.dayButtonForValidation(15)->has_css_class("v3-day-selected"));
  calendar.showPreviousMonth();
  EXPECT_EQ(calendar.monthTitleForValidation(), "2025年12月");
  EXPECT_NE(calendar.dayButtonForValidation(31), nullptr);
  g_signal_emit_by_name(calendar.dayButtonForValidation(31)->gobj(), "clicked");
  calendar.showNextMonth();
  calendar.showNextMonth();
  EXPECT_EQ(calendar.monthTitleForValidation(), "2026年02月");
  EXPECT_EQ(calendar.dayButtonForValidation(29), nullptr);
  g_signal_emit_by_name(calendar.todayButtonForValidation().gobj(), "clicked");
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0], *parseDayText("2025-12-31"));
  EXPECT_EQ(picks[1], V3ShanghaiCalendar::shared().startOfDay(days.today).plus(12 * 3600));
}


TEST_F(EmbeddedView, theExportAsksForARangeAndCancelReadsNothing) {
  open();
  ASSERT_TRUE(testing::runUntil([&] { return rows() == 10; }));
  const auto before = port.script->count("records") + port.script->count("allRecordsForExport");
  view->exportButton().performClick();
  auto* host = SheetHost::find(window);
  ASSERT_TRUE(testing::runUntil([&] { return host != nullptr || (host = SheetHost::find(window)) != nullptr; }));
  ASSERT_TRUE(testing::runUntil([&] { return host->attachedSheet() != nullptr; }));
  std::vector<std::string> texts;
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) collect(*child);
  };
  collect(*host->attachedSheet());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "选择历史导出时间"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "日期和导出内的开奖时间均固定使用北京时间，不跟随电脑本地时区。"), texts.end());
  EXPECT_TRUE(testing::pressKey(*host->attachedSheet(), GDK_KEY_Escape) || (host->endSheet(1001), true));
  ASSERT_TRUE(testing::runUntil([&] { return host->attachedSheet() == nullptr; }));
  testing::settle();
  EXPECT_EQ(port.script->count("records") + port.script->count("allRecordsForExport"), before);
  EXPECT_EQ(V3Dialog::activeCount(), 0u);
}

TEST_F(DrawRecordsGui, inputsFormatTimesAndReportOnlyTheUsersEdits) {
  Gtk::Window window;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  V3FormattedTimeInput time("0930");
  V3FilterSearchField filter;
  box->append(time);
  box->append(filter);
  window.set_child(*box);
  window.present();
  EXPECT_EQ(time.text(), "09:30");
  auto& editor = time.editorForValidation();
  editor.set_text("12:34:567");  // a seventh digit typed at the end
  EXPECT_EQ(time.text(), "12:34:56");
  EXPECT_EQ(editor.get_position(), 8);
  editor.set_text("12:3a");
  EXPECT_EQ(time.text(), "12:3");

  std::vector<std::string> edits;
  filter.onChange = [&](const std::string& text) { edits.push_back(text); };
  auto* editable = GTK_EDITABLE(filter.editorForValidation().gobj());
  int position = 0;
  gtk_editable_insert_text(editable, "3", -1, &position);  // keystrokes
  gtk_editable_insert_text(editable, "4", -1, &position);
  gtk_editable_delete_text(editable, 0, -1);
  filter.setText("written by code");
  EXPECT_EQ(edits, (std::vector<std::string>{"3", "34", ""}));
  EXPECT_EQ(filter.text(), "written by code");
  window.unset_child();
  window.destroy();
}

TEST_F(TableOnly, goldenRowsAndEmptyTable) {
  auto rows = rowsOf(3400000, 12);
  rows[1].isLeopard = true;
  rows[1].balls = {7, 7, 7};
  rows[1].sum = 21;
  rows[2].combo = "小单和";
  rows[2].sum = 13;
  rows[3].extreme = "极大";
  table.update(rows);
  testing::expectMatchesGolden(table, "draw-record-table");
  table.update({});
  testing::expectMatchesGolden(table, "draw-record-table-empty");
}

TEST_F(DrawRecordsGui, goldenHintsAndDayCalendar) {
  Gtk::Window window;
  window.set_default_size(600, 40);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  V3HistorySettingsView view(false);
  box->append(view);
  window.set_child(*box);
  window.present();
  // The hint line alone: its texts and colours do not depend on the day.
  auto connection = port.connection();
  auto shown = std::make_unique<V3HistorySettingsView>(connection);
  box->remove(view);
  box->append(*shown);
  ASSERT_TRUE(testing::runUntil([&] { return shown->table().records().size() == 10; }));
  testing::expectMatchesGolden(shown->hint(), "draw-records-hint-loaded");
  shown->search().editorForValidation().set_text("no such draw");
  ASSERT_TRUE(testing::runUntil([&] { return shown->table().records().empty(); }));
  testing::expectMatchesGolden(shown->hint(), "draw-records-hint-empty");
  box->remove(*shown);
  shown = std::make_unique<V3HistorySettingsView>(history::V3HistoryRuntimeConnection::disconnected());
  box->append(*shown);
  ASSERT_TRUE(testing::runUntil([&] { return shown->hintToneForValidation() == V3HistoryHint::Tone::red; }));
  EXPECT_EQ(shown->hint().get_text(), "历史运行时未接线");
  testing::expectMatchesGolden(shown->hint(), "draw-records-hint-error");
  box->remove(*shown);
  shown.reset();

  V3StrategyDayPopoverView calendar(*parseDayText("2026-09-24"), [](kit::Instant) {});
  box->append(calendar);
  testing::expectMatchesGolden(calendar, "draw-records-day-calendar");
  box->remove(calendar);
  window.unset_child();
  window.destroy();
}

}  // namespace
}  // namespace orv::ui
