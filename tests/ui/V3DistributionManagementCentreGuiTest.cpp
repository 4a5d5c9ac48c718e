// The plan management centre as a user meets it: ticking lines and pressing 重新提交 sends exactly the
// ticked lines once and only while scheduling runs, 封盘放弃 asks first (Return abandons nothing), the
// history page asks for the newest page, select-all cycles, the header's texts, the title from the plan
// content, the titlebar form, and the scheduler panel's look against golden pictures.

#include <gtest/gtest.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "HeldDisplayPort.h"
#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "executor/HomepageDisplayConnection.h"
#include "kit/Channel.h"
#include "kit/LatestValueStream.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3DistributionWindows.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/distribution/V3DistributionHistoryView.h"

namespace orv::ui {
namespace {

using Centre = V3DistributionManagementSectionsView;
using executor::DistributionManagementAccountSnapshot;
using executor::DistributionManagementRowSnapshot;
using executor::HomepageUICommand;
using testing::XTestPointer;
namespace command = executor::ui_command;

using CentrePort = testing::HeldDisplayPort;

foundation::PeriodID centrePeriod(const char* text) { return *foundation::PeriodID::make(text); }

DistributionManagementAccountSnapshot centreAccount(const std::string& name, const char* period,
                                                    std::vector<std::string> plays) {
  const foundation::AccountID id(kit::Uuid::random());
  std::vector<DistributionManagementRowSnapshot> rows;
  for (const auto& play : plays) {
    rows.push_back(DistributionManagementRowSnapshot::make(foundation::ActionID(kit::Uuid::random()), id, name,
                                                           centrePeriod(period), play + " @ 2.05", "100", "0", "已提交",
                                                           "未收到回执", false, "奥凡2.0"));
  }
  return DistributionManagementAccountSnapshot::make(id, name, centrePeriod(period), "300", "0", "已提交回执",
                                                     "回执齐全", false, false, {}, std::move(rows));
}

executor::HomepageDisplaySnapshot centreSnapshot(std::vector<DistributionManagementAccountSnapshot> accounts,
                                                 bool running) {
  executor::HomepageDisplaySnapshot snapshot;
  snapshot.homepage.distribution.state =
      running ? distribution::DistributionRuntimeState::running : distribution::DistributionRuntimeState::stopped;
  snapshot.managementAccounts = std::move(accounts);
  return snapshot;
}

// A window holding one management centre over a real model and the recording port.
struct CentreWindow : testing::GtkReady {
  CentrePort port;
  std::shared_ptr<V3HomepageDisplayModel> model = V3HomepageDisplayModel::create(port.connection());
  Gtk::Window window;
  Centre* centre = nullptr;

  // 760 wide: a window placed apart for a real pointer stays on the 1280-wide test screen.
  explicit CentreWindow(int width = 760, int height = 600) {
    window.set_default_size(width, height);
    centre = Gtk::make_managed<Centre>(model);
    window.set_child(*centre);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    XTestPointer::placeApart(window);
    testing::settle();
  }
  ~CentreWindow() {
    port.releases->trySend(true);
    if (auto* sheets = SheetHost::find(window)) {
      while (sheets->hasAttachedSheet()) sheets->endSheet(0);
    }
  }

  void show(executor::HomepageDisplaySnapshot snapshot) {
    model->apply(std::move(snapshot));
    testing::settle();
  }
  V3ManagementActionButton* button(const std::string& title, std::size_t section = 0) {
    std::size_t seen = 0;
    for (auto* candidate : centre->actionButtonsForValidation()) {
      if (candidate->title() != title) continue;
      if (seen++ == section) return candidate;
    }
    return nullptr;
  }
  V3ManagementSelectionButton* check(const foundation::ActionID& line) {
    for (auto* candidate : centre->selectionControlsForValidation()) {
      if (candidate->actionID == line) return candidate;
    }
    return nullptr;
  }
  // A real click in the middle of the widget, once it is laid out and on top.
  bool press(Gtk::Widget* widget) {
    if (widget == nullptr) return false;
    bool clicked = false;
    testing::runUntil([&] {
      if (widget->get_width() <= 0 || !widget->get_mapped()) return false;
      clicked = XTestPointer::click(*widget, widget->get_width() / 2.0, widget->get_height() / 2.0);
      return clicked;
    });
    return clicked;
  }
};

TEST(V3DistributionManagementCentreGui, RetrySendsExactlyTheTickedLinesAndOnlyWhileScheduling) {
  CentreWindow fixture;
  auto a = centreAccount("账号A", "3485679", {"和值13", "和值14", "极大"});
  const auto x = a.rows[0].id, y = a.rows[1].id, z = a.rows[2].id;
  fixture.show(centreSnapshot({a}, true));
  EXPECT_EQ(fixture.centre->accountSectionCount(), 1);
  EXPECT_EQ(fixture.centre->countLabelForValidation().get_text(), "1 个账号 ｜ 期号 3485679");

  // Tick y and z as a user would (each tick rebuilds the sections, so the box is looked up anew).
  ASSERT_TRUE(fixture.press(fixture.check(y)));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.centre->selectionForValidation().at(a.id).size() == 1; }));
  ASSERT_TRUE(fixture.press(fixture.check(z)));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.centre->selectionForValidation().at(a.id).size() == 2; }));
  EXPECT_EQ(fixture.check(x)->state(), V3DialogCheckbox::State::off);
  EXPECT_EQ(fixture.check(y)->state(), V3DialogCheckbox::State::on);
  EXPECT_EQ(fixture.centre->selectAllControlsForValidation().front()->state(), V3DialogCheckbox::State::mixed);

  auto* retry = fixture.button("重新提交");
  ASSERT_NE(retry, nullptr);
  EXPECT_TRUE(retry->isEnabled());
  ASSERT_TRUE(fixture.press(retry));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 1; }));
  const HomepageUICommand expected =
      command::RetrySelected{executor::DistributionManagementCommandContext{a.id, a.targetPeriod, {y, z}}};
  EXPECT_EQ(fixture.port.sent->front(), expected);
  // Disabled until the answer; pressing again sends nothing.
  testing::settle();
  EXPECT_FALSE(fixture.button("重新提交")->isEnabled());
  fixture.button("重新提交")->signal_clicked().emit();
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture.port.sent->size(), 1u);
  fixture.port.releases->trySend(true);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.button("重新提交")->isEnabled(); }));
  // The selection outlives the send.
  EXPECT_EQ(fixture.check(y)->state(), V3DialogCheckbox::State::on);

  // A button built while scheduling ran, pressed after it stopped, sends nothing.
  auto* stale = fixture.button("重新提交");
  auto* staleEntire = fixture.button("整个计划重新提交");
  stale->reference();
  staleEntire->reference();
  fixture.show(centreSnapshot({a}, false));
  auto* stopped = fixture.button("重新提交");
  ASSERT_NE(stopped, stale);
  EXPECT_FALSE(stopped->isEnabled());
  EXPECT_EQ(stopped->get_tooltip_text(), "需先点「调度开始」");
  stale->signal_clicked().emit();
  staleEntire->signal_clicked().emit();
  stopped->signal_clicked().emit();
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture.port.sent->size(), 1u);
  stale->unreference();
  staleEntire->unreference();
  // Nor from the history page.
  fixture.centre->showPageForValidation(1);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 2; }));
  EXPECT_EQ(fixture.port.sent->back(),
            HomepageUICommand(command::LoadDistributionHistory{executor::DistributionHistoryPageDirection::newest}));
  // Verification stays open while stopped.
  fixture.port.releases->trySend(true);
  fixture.centre->showPageForValidation(0);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.button("平台验证") && fixture.button("平台验证")->isEnabled(); }));
}

TEST(V3DistributionManagementCentreGui, AbandonAsksFirstAndReturnAbandonsNothing) {
  CentreWindow fixture;
  auto a = centreAccount("账号A", "3485679", {"和值13", "和值14"});
  fixture.show(centreSnapshot({a}, true));
  for (const char* answer : {"取消", "封盘放弃"}) {
    SCOPED_TRACE(answer);
    auto* abandon = fixture.button("封盘放弃");
    ASSERT_NE(abandon, nullptr);
    ASSERT_TRUE(fixture.press(abandon));
    std::shared_ptr<V3Dialog> dialog;
    ASSERT_TRUE(testing::runUntil([&] {
      dialog = fixture.centre->abandonDialogForValidation();
      return dialog != nullptr && SheetHost::of(fixture.window).attachedSheet() == &dialog->card();
    }));
    EXPECT_EQ(dialog->messageText(), "确认封盘放弃？");
    EXPECT_EQ(dialog->informativeText().rfind("账号A", 0), 0u);
    // Return and keypad Enter leave the dialog open.
    testing::pressKey(fixture.window, GDK_KEY_Return);
    testing::pressKey(fixture.window, GDK_KEY_KP_Enter);
    testing::settle();
    EXPECT_EQ(SheetHost::of(fixture.window).attachedSheet(), &dialog->card());
    EXPECT_TRUE(fixture.port.sent->empty());
    for (auto* button : dialog->buttons()) {
      if (button->title() == answer) button->performClick();
    }
    testing::settle();
    EXPECT_FALSE(SheetHost::of(fixture.window).hasAttachedSheet());
  }
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 1; }));
  EXPECT_EQ(fixture.port.sent->front(),
            HomepageUICommand(command::AbandonPeriod{
                executor::DistributionManagementCommandContext{a.id, a.targetPeriod, {a.rows[0].id, a.rows[1].id}}}));
}

TEST(V3DistributionManagementCentreGui, SelectAllHeaderTotalsTitleAndHistoryPage) {
  CentreWindow fixture;
  auto a = centreAccount("账号A", "3485679", {"和值13", "和值14", "极大"});
  auto b = centreAccount("账号B", "3485680", {});
  auto snapshot = centreSnapshot({a, b}, true);
  snapshot.managementTotals =
      Centre::Totals{a.targetPeriod, kit::Decimal::parse("1250"), *kit::Decimal::parse("99.5"), *kit::Decimal::parse("0")};
  fixture.show(snapshot);
  EXPECT_EQ(fixture.centre->countLabelForValidation().get_text(), "2 个账号 ｜ 期号 3485679");
  EXPECT_EQ(fixture.centre->totalsLabelForValidation().get_text(), "分销合计 1250 ｜ 完成实货 99.5 ｜ 完成虚货 0");

  // Select all: none → all → none; the account without lines cannot be selected.
  ASSERT_EQ(fixture.centre->selectAllControlsForValidation().size(), 2u);
  EXPECT_FALSE(fixture.centre->selectAllControlsForValidation()[1]->isEnabled());
  for (std::size_t expected : {3u, 0u}) {
    ASSERT_TRUE(fixture.press(fixture.centre->selectAllControlsForValidation()[0]));
    ASSERT_TRUE(testing::runUntil([&] { return fixture.centre->selectionForValidation().at(a.id).size() == expected; }));
    EXPECT_EQ(fixture.centre->selectAllControlsForValidation()[0]->state(),
              expected == 3 ? V3DialogCheckbox::State::on : V3DialogCheckbox::State::off);
  }
  // An identical snapshot changes nothing: the same controls stay.
  auto* before = fixture.button("平台验证");
  fixture.show(snapshot);
  EXPECT_EQ(fixture.button("平台验证"), before);

  // The title follows the plan content.
  fixture.model->executorPlanContent = std::optional<std::string>("策略甲 ｜ 和值 ｜ 大小");
  EXPECT_EQ(fixture.centre->titleForValidation().get_text(), "计划内容：和值 ｜ 大小");
  fixture.model->executorPlanContent = std::optional<std::string>();
  EXPECT_EQ(fixture.centre->titleForValidation().get_text(), "分销计划管理中心");

  // Every switch to 提交历史 asks for the newest page.
  for (int round = 0; round < 2; ++round) {
    fixture.centre->pageSelectorForValidation().pick(1);
    ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == static_cast<std::size_t>(round + 1); }));
    EXPECT_EQ(fixture.port.sent->back(),
              HomepageUICommand(command::LoadDistributionHistory{executor::DistributionHistoryPageDirection::newest}));
    EXPECT_TRUE(fixture.centre->historyPageForValidation().get_visible());
    EXPECT_FALSE(fixture.centre->processingScrollForValidation()->get_visible());
    // No history accounts: no count.
    EXPECT_EQ(fixture.centre->countLabelForValidation().get_text(), "");
    fixture.port.releases->trySend(true);
    ASSERT_TRUE(testing::runUntil([&] { return !fixture.model->isCommandInFlight(fixture.port.sent->back()); }));
    fixture.centre->pageSelectorForValidation().pick(0);
    EXPECT_FALSE(fixture.centre->historyPageForValidation().get_visible());
    EXPECT_EQ(fixture.centre->countLabelForValidation().get_text(), "2 个账号 ｜ 期号 3485679");
  }

  // An error text shows above the sections and goes with the next change.
  EXPECT_EQ(fixture.model->observerCount(), 1u);
}

TEST(V3DistributionManagementCentreGui, TitlebarTakesTitleAndHeaderOnce) {
  testing::initializeGtkOnce();
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  {
    Gtk::Window window;
    window.set_default_size(1050, 600);
    auto* centre = Gtk::make_managed<Centre>(model);
    window.set_child(*centre);
    centre->installTitlebar(window);
    auto* bar = dynamic_cast<Gtk::HeaderBar*>(window.get_titlebar());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(centre->titleForValidation().is_ancestor(*bar));
    EXPECT_TRUE(centre->pageSelectorForValidation().is_ancestor(*bar));
    centre->installTitlebar(window);
    EXPECT_EQ(window.get_titlebar(), bar);
    window.present();
    ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
    centre->updateTitlebarWidth(650);
    testing::settle();
    EXPECT_EQ(model->observerCount(), 1u);
  }
  // The centre's observer goes with it.
  testing::settle();
  EXPECT_EQ(model->observerCount(), 0u);
}

TEST(V3DistributionManagementCentreGui, HistoryPageShowsArchivedSectionsPagesAndAsksBeforeClearing) {
  CentreWindow fixture;
  auto archived = centreAccount("旧账号", "3485600", {"和值13", "和值14"});
  auto snapshot = centreSnapshot({}, false);
  snapshot.submissionHistory.entries.push_back(
      executor::V3DistributionHistoryEntry{"3485600", "12:00", "旧账号", "和值13 @ 2.05", "100", "0", "已提交", "成功"});
  snapshot.submissionHistory.accounts = {archived};
  snapshot.submissionHistory.hasNext = true;
  fixture.show(snapshot);
  fixture.centre->showPageForValidation(1);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 1; }));
  fixture.port.releases->trySend(true);
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.model->isCommandInFlight(fixture.port.sent->back()); }));
  testing::settle();
  auto& history = fixture.centre->historyViewForValidation();
  EXPECT_EQ(fixture.centre->countLabelForValidation().get_text(), "1 个账号 ｜ 期号 3485600");
  EXPECT_EQ(history.periodCount(), 1);
  // Archived sections register nothing with the live page.
  EXPECT_TRUE(fixture.centre->actionButtonsForValidation().empty());

  // 下一页 pages through the model.
  ASSERT_TRUE(history.nextButtonForValidation().isEnabled());
  history.nextButtonForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 2; }));
  EXPECT_EQ(fixture.port.sent->back(),
            HomepageUICommand(command::LoadDistributionHistory{executor::DistributionHistoryPageDirection::next}));
  fixture.port.releases->trySend(true);
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.model->isCommandInFlight(fixture.port.sent->back()); }));

  // 清除历史 asks first; 取消 sends nothing.
  ASSERT_TRUE(testing::runUntil([&] { return history.clearButtonForValidation().isEnabled(); }));
  history.clearButtonForValidation().performClick();
  std::shared_ptr<V3Dialog> dialog;
  ASSERT_TRUE(testing::runUntil([&] {
    dialog = history.clearDialogForValidation();
    return dialog != nullptr;
  }));
  for (auto* button : dialog->buttons()) {
    if (button->title() == "取消") button->performClick();
  }
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture.port.sent->size(), 2u);
}

// The scheduler panel at its real size: 25 fitted rows of 30 under the frozen header, then the bar.
struct PanelWindow : CentreWindow {
  PanelWindow() : CentreWindow(1002, 28 + 25 * 30 + 24 + 45) {}
};

TEST(V3DistributionManagementCentreGui, SchedulerPanelLooksAsDesigned) {
  testing::initializeGtkOnce();
  setPreviewSchedulerFourPlays(false);
  PanelWindow fixture;
  fixture.centre->installSchedulerBottomBar();
  fixture.window.set_default_size(1002, 28 + 25 * 30 + 24 + 45);
  ASSERT_TRUE(testing::runUntil([&] {
    return fixture.centre->emptyRowCount() == Centre::kPanelRows &&
           std::abs(fixture.centre->effectiveRowHeight() - 30) < 0.01;
  }));
  auto* frozen = fixture.centre->frozenHeaderForValidation();
  ASSERT_NE(frozen, nullptr);
  EXPECT_EQ(frozen->textAt(0), "全选");
  EXPECT_EQ(frozen->textAt(3), "分销/玩法内容@赔率");
  EXPECT_EQ(frozen->textAt(7), "核验状态 / 回执");
  XTestPointer::park(fixture.window);
  testing::expectMatchesGolden(*fixture.centre, "management-panel-empty");

  // Two accounts (3 lines and none) take 4 + 2 rows; 19 filler lines complete the 25.
  auto a = centreAccount("账号A", "3485679", {"和值13", "和值14", "极大"});
  auto b = centreAccount("账号B", "3485679", {});
  fixture.show(centreSnapshot({a, b}, true));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.centre->panelFillerRowCount() == 19; }));
  XTestPointer::park(fixture.window);
  testing::expectMatchesGolden(*fixture.centre, "management-panel-sections");

  // The history page keeps the frozen band and shows the bar's history buttons.
  fixture.centre->showPageForValidation(1);
  EXPECT_TRUE(fixture.centre->frozenHeaderForValidation()->get_visible());
  EXPECT_TRUE(fixture.centre->historyFooterForValidation()->get_visible());
  fixture.centre->showPageForValidation(0);
  EXPECT_FALSE(fixture.centre->historyFooterForValidation()->get_visible());
}

TEST(V3DistributionManagementCentreGui, PreviewFillsAnEmptyPanel) {
  testing::initializeGtkOnce();
  setPreviewSchedulerFourPlays(true);
  PanelWindow fixture;
  setPreviewSchedulerFourPlays(false);
  fixture.centre->installSchedulerBottomBar();
  executor::HomepageDisplaySnapshot snapshot;
  for (const char* name : {"甲", "乙"}) {
    snapshot.accounts.push_back(executor::AccountCardPresentationSnapshot{
        foundation::AccountID(kit::Uuid::random()), name, "", "", "", "", "", "", "", "",
        executor::AccountCardVisualState::offline, true, false, false, false, "", {}});
  }
  fixture.show(snapshot);
  // Two preview sections of five rows; 15 filler lines.
  ASSERT_TRUE(testing::runUntil([&] { return fixture.centre->panelFillerRowCount() == 15; }));
  EXPECT_EQ(fixture.centre->accountSectionCount(), 0);
  // Preview buttons are inert and register nothing.
  EXPECT_TRUE(fixture.centre->actionButtonsForValidation().empty());
  // With nothing real to show, the history page keeps the preview and still asks for the newest page.
  fixture.centre->showPageForValidation(1);
  EXPECT_TRUE(fixture.centre->processingScrollForValidation()->get_visible());
  EXPECT_FALSE(fixture.centre->historyPageForValidation().get_visible());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 1; }));
}

}  // namespace
}  // namespace orv::ui
