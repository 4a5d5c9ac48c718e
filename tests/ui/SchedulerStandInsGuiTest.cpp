// The scheduler main window's run controls and distribution windows under a real display: the run
// toggle's start confirmation and stop, the quit confirmation's texts and answer, the auxiliary
// windows' titles and reuse, the toolbar host's size, the left column's hub line, lamps and counters,
// and the hub pairing dialog's line choice.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <boost/asio/detached.hpp>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HeldDisplayPort.h"
#include "UiGuiSupport.h"
#include "executor/HomepageDisplayConnection.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Channel.h"
#include "kit/LatestValueStream.h"
#include "kit/MainThread.h"
#include "kit/SettingsStore.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3DistributionConfirmDialogs.h"
#include "ui/V3DistributionWindows.h"
#include "ui/V3ExecutorSettingsPageView.h"
#include "ui/V3ExecutorViews.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepagePublicHeaderView.h"
#include "ui/V3HubPairingDialog.h"
#include "ui/V3HubRunToggle.h"

namespace orv::ui {
namespace {

namespace cmd = executor::ui_command;
using executor::HomepageUICommand;

using StandInDisplayPort = testing::HeldDisplayPort;

executor::HomepageDisplaySnapshot standInSnapshot(distribution::DistributionRuntimeState state) {
  executor::HomepageDisplaySnapshot snapshot;
  snapshot.homepage.distribution.state = state;
  return snapshot;
}

std::vector<std::string> buttonTitles(const V3Dialog& dialog) {
  std::vector<std::string> titles;
  for (auto* button : dialog.buttons()) titles.push_back(button->title());
  return titles;
}

// Presses the dialog's button of that title.
void choose(V3Dialog& dialog, const std::string& title) {
  for (auto* button : dialog.buttons()) {
    if (button->title() == title) {
      button->performClick();
      return;
    }
  }
  ADD_FAILURE() << "no button " << title;
}

// A click on a run segment (its "clicked" signal).
void standInPress(Gtk::Button& segment) { g_signal_emit_by_name(segment.gobj(), "clicked"); }

// The scheduler machine's application as the default one while the fixture lives (its start dialog
// names no account count).
struct StandInSchedulerApplication {
  GApplication* application = g_application_new("com.velk.orvane28.split.quorvel", G_APPLICATION_NON_UNIQUE);
  StandInSchedulerApplication() { g_application_set_default(application); }
  ~StandInSchedulerApplication() {
    g_application_set_default(nullptr);
    g_object_unref(application);
  }
};

struct StandInWindow : testing::GtkReady {
  StandInSchedulerApplication application;
  Gtk::Window window;
  StandInDisplayPort port;
  std::shared_ptr<V3HomepageDisplayModel> model = V3HomepageDisplayModel::create(port.connection());
  Gtk::Label settingsIcon{"⚙"};
  V3SchedulerToolbarHost host;
  std::unique_ptr<V3HubRunToggleView> toggle;
  SheetHost* sheets = nullptr;

  StandInWindow() {
    toggle = std::make_unique<V3HubRunToggleView>(model, V3HubRunToggleView::Titles{"调度开始", "调度停止"},
                                                  &settingsIcon);
    host.setContent(toggle.get());
    window.set_default_size(600, 300);
    window.set_child(host);
    sheets = &SheetHost::of(window);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::settle();
  }
  ~StandInWindow() {
    while (sheets->hasAttachedSheet()) sheets->endSheet(0);
    host.setContent(nullptr);
  }
  std::shared_ptr<V3Dialog> openedDialog() {
    if (!testing::runUntil([this] { return sheets->hasAttachedSheet(); })) return nullptr;
    return V3DistributionConfirmDialogs::currentForValidation();
  }
};

TEST(SchedulerStandInsGui, RunToggleStartsOnlyAfterConfirmationAndStopsAtOnce) {
  StandInWindow fixture;
  auto& toggle = *fixture.toggle;
  // The host is as wide as the header clock and 30 tall; the toggle fills it.
  int min = 0, nat = 0, a = -1, b = -1;
  fixture.host.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, a, b);
  EXPECT_EQ(nat, static_cast<int>(std::lround(V3HomepagePublicHeaderView::clockVisibleWidth)));
  fixture.host.measure(Gtk::Orientation::VERTICAL, -1, min, nat, a, b);
  EXPECT_EQ(nat, 30);
  EXPECT_EQ(toggle.get_width(), fixture.host.get_width());
  EXPECT_FALSE(toggle.isRunning());
  EXPECT_TRUE(toggle.stopSegmentForValidation().has_css_class("selected"));

  // 取消 sends nothing.
  standInPress(toggle.startSegmentForValidation());
  auto dialog = fixture.openedDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->messageText(), "开始调度");
  EXPECT_EQ(dialog->informativeText(), "接收中转站指定账号的计划并执行。");
  EXPECT_EQ(buttonTitles(*dialog), (std::vector<std::string>{"确认", "取消"}));
  choose(*dialog, "取消");
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.sheets->hasAttachedSheet(); }));
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(fixture.port.sent->empty());

  // 确认 sends startDistribution; while it is in flight both segments wait.
  standInPress(toggle.startSegmentForValidation());
  dialog = fixture.openedDialog();
  ASSERT_NE(dialog, nullptr);
  choose(*dialog, "确认");
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 1; }));
  EXPECT_EQ(fixture.port.sent->front(), HomepageUICommand(cmd::StartDistribution{}));
  ASSERT_TRUE(testing::runUntil([&] { return toggle.startSegmentForValidation().get_label() == "启动中…"; }));
  EXPECT_FALSE(toggle.startSegmentForValidation().get_sensitive());
  EXPECT_FALSE(toggle.stopSegmentForValidation().get_sensitive());
  fixture.port.release();
  ASSERT_TRUE(testing::runUntil([&] { return toggle.startSegmentForValidation().get_label() == "调度开始"; }));
  EXPECT_TRUE(toggle.stopSegmentForValidation().get_sensitive());

  // Running (paused counts as running): start asks nothing; stop sends at once, without a dialog.
  fixture.model->apply(standInSnapshot(distribution::DistributionRuntimeState::paused));
  EXPECT_TRUE(toggle.isRunning());
  EXPECT_TRUE(toggle.startSegmentForValidation().has_css_class("selected"));
  standInPress(toggle.startSegmentForValidation());
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(fixture.sheets->hasAttachedSheet());
  standInPress(toggle.stopSegmentForValidation());
  ASSERT_TRUE(testing::runUntil([&] { return fixture.port.sent->size() == 2; }));
  EXPECT_EQ(fixture.port.sent->back(), HomepageUICommand(cmd::StopDistribution{}));
  EXPECT_FALSE(fixture.sheets->hasAttachedSheet());
  EXPECT_EQ(toggle.stopSegmentForValidation().get_label(), "停止中…");
  fixture.port.release();

  // Stopped again: stop does nothing.
  fixture.model->apply(standInSnapshot(distribution::DistributionRuntimeState::stopped));
  ASSERT_TRUE(testing::runUntil([&] { return toggle.stopSegmentForValidation().get_label() == "调度停止"; }));
  standInPress(toggle.stopSegmentForValidation());
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(fixture.port.sent->size(), 2u);
}

TEST(SchedulerStandInsGui, ToggleGoneBeforeConfirmationSendsNothing) {
  StandInWindow fixture;
  fixture.toggle->startSegmentForValidation().activate();
  auto dialog = fixture.openedDialog();
  ASSERT_NE(dialog, nullptr);
  // Destroyed while it still fills the host: the host forgets it.
  fixture.toggle.reset();
  EXPECT_EQ(fixture.host.content(), nullptr);
  EXPECT_EQ(fixture.model->observerCount(), 0u);
  testing::settle();
  choose(*dialog, "确认");
  testing::runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(fixture.port.sent->empty());
}

TEST(SchedulerStandInsGui, QuitConfirmationTextsAndAnswers) {
  testing::initializeGtkOnce();
  Gtk::Window window;
  window.set_default_size(600, 400);
  Gtk::Label content{"主窗口"};
  window.set_child(content);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));

  struct Case {
    bool unfinished;
    bool overWindow;
    const char* choice;
    bool expected;
    const char* detail;
  };
  const Case cases[] = {
      {true, true, "确认退出", true, "当前有未完成任务。退出会停止本端运行并断开连接；提交尚未结束时将暂缓退出。"},
      {false, true, "取消", false, "退出后将停止本端运行并断开连接。"},
      {false, false, "确认退出", true, "退出后将停止本端运行并断开连接。"},
      {true, false, "取消", false, "当前有未完成任务。退出会停止本端运行并断开连接；提交尚未结束时将暂缓退出。"},
  };
  std::vector<std::shared_ptr<V3Dialog>> answered;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.choice) + (c.overWindow ? " sheet" : " modal"));
    std::optional<bool> answer;
    Gtk::Window* over = c.overWindow ? &window : nullptr;
    asio::co_spawn(kit::mainthread::executor(),
                   [&answer, over, unfinished = c.unfinished]() -> asio::awaitable<void> {
                     answer = co_await V3DistributionConfirmDialogs::confirmExitingApplication(unfinished, over);
                   },
                   asio::detached);
    std::shared_ptr<V3Dialog> dialog;
    ASSERT_TRUE(testing::runUntil([&] {
      dialog = V3DistributionConfirmDialogs::currentForValidation();
      return dialog != nullptr && dialog->messageText() == "确认退出软件？" &&
             (c.overWindow ? SheetHost::of(window).hasAttachedSheet()
                           : dialog->modalWindow() != nullptr && dialog->modalWindow()->get_mapped());
    }));
    EXPECT_EQ(dialog->informativeText(), c.detail);
    EXPECT_EQ(buttonTitles(*dialog), (std::vector<std::string>{"确认退出", "取消"}));
    EXPECT_FALSE(answer.has_value());
    choose(*dialog, c.choice);
    ASSERT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, c.expected);
    EXPECT_FALSE(SheetHost::of(window).hasAttachedSheet());
    // Kept to the end: destroying an answered application-modal dialog and then showing another one
    // over a window with content draws GLib warnings from the dialog kit (not from these dialogs).
    answered.push_back(std::move(dialog));
  }
}

TEST(SchedulerStandInsGui, AuxiliaryWindowsAreMadeOnceTitledAndOnlyHiddenWhenClosed) {
  testing::initializeGtkOnce();
  using executor::AuxiliaryWindowKind;
  // The scheduler machine (its application is the default one) titles the settings window 调度设置.
  GApplication* application = g_application_new("com.velk.orvane28.split.quorvel", G_APPLICATION_NON_UNIQUE);
  g_application_set_default(application);
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  g_application_set_default(nullptr);
  g_object_unref(application);
  ASSERT_TRUE(model->isQuorvel());
  {
    V3AuxiliaryWindowController windows(model);
    EXPECT_EQ(windows.window(AuxiliaryWindowKind::distributionSettings), nullptr);
    windows.present(AuxiliaryWindowKind::distributionSettings);
    Gtk::Window* settings = windows.window(AuxiliaryWindowKind::distributionSettings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->get_title(), "调度设置");
    ASSERT_TRUE(testing::runUntil([&] { return settings->get_mapped(); }));
    int width = 0, height = 0;
    settings->get_default_size(width, height);
    EXPECT_EQ(width, 1050);
    EXPECT_EQ(height, 560);

    // Closing (the close button, Escape, Control-W) hides it; presenting again shows the same window.
    settings->close();
    ASSERT_TRUE(testing::runUntil([&] { return !settings->get_visible(); }));
    EXPECT_EQ(windows.window(AuxiliaryWindowKind::distributionSettings), settings);
    windows.present(AuxiliaryWindowKind::distributionSettings);
    EXPECT_EQ(windows.window(AuxiliaryWindowKind::distributionSettings), settings);
    ASSERT_TRUE(testing::runUntil([&] { return settings->get_mapped(); }));
    EXPECT_TRUE(testing::pressKey(*settings, GDK_KEY_Escape));
    ASSERT_TRUE(testing::runUntil([&] { return !settings->get_visible(); }));

    // One window per kind: the management window holds the management centre.
    windows.present(AuxiliaryWindowKind::distributionManagement);
    Gtk::Window* management = windows.window(AuxiliaryWindowKind::distributionManagement);
    ASSERT_NE(management, nullptr);
    EXPECT_NE(management, settings);
    EXPECT_EQ(management->get_title(), "计划管理中心");
    auto* centre = dynamic_cast<V3DistributionManagementSectionsView*>(management->get_child());
    ASSERT_NE(centre, nullptr);
    EXPECT_FALSE(centre->fillsSchedulerPanel());
    EXPECT_EQ(centre->model(), model);
    ASSERT_TRUE(testing::runUntil([&] { return management->get_mapped(); }));
  }  // the windows go with their controller

  // Another program's settings window is 分销设置.
  V3AuxiliaryWindowController other(V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected()));
  other.present(AuxiliaryWindowKind::distributionSettings);
  EXPECT_EQ(other.window(AuxiliaryWindowKind::distributionSettings)->get_title(), "分销设置");
}

TEST(SchedulerStandInsGui, ManagementCentreEntersTheSchedulerLayoutOnce) {
  testing::initializeGtkOnce();
  V3DistributionManagementSectionsView centre(V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected()));
  auto count = [&] {
    int children = 0;
    for (auto* child = centre.get_first_child(); child != nullptr; child = child->get_next_sibling()) ++children;
    return children;
  };
  const int before = count();
  EXPECT_EQ(centre.frozenHeaderForValidation(), nullptr);
  EXPECT_EQ(centre.bottomBarForValidation(), nullptr);
  centre.installSchedulerBottomBar();
  EXPECT_TRUE(centre.fillsSchedulerPanel());
  // The frozen column header and the bottom bar join the view.
  const int after = count();
  EXPECT_EQ(after, before + 2);
  auto* frozen = centre.frozenHeaderForValidation();
  auto* bar = centre.bottomBarForValidation();
  ASSERT_NE(frozen, nullptr);
  ASSERT_NE(bar, nullptr);
  centre.installSchedulerBottomBar();
  EXPECT_EQ(count(), after);
  EXPECT_EQ(centre.frozenHeaderForValidation(), frozen);
  EXPECT_EQ(centre.bottomBarForValidation(), bar);
}

}  // namespace
}  // namespace orv::ui

namespace orv::ui {
namespace {

executor::AccountCardPresentationSnapshot standInCard(const std::string& name, executor::AccountCardVisualState state) {
  return executor::AccountCardPresentationSnapshot{foundation::AccountID(kit::Uuid::random()), name, "", "", "", "",
                                                   "", "", "", "", state, true, false, false, false, "", {}};
}

TEST(SchedulerStandInsGui, SidebarColumnShowsTheHubLinkLampsAndCounters) {
  testing::initializeGtkOnce();
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  V3ExecutorSidebarColumn column(model, "alice");
  // Nothing known yet: the hub is down and only this machine's lamp says why.
  EXPECT_EQ(column.hubTextForValidation(), "中转站：未连接");
  EXPECT_FALSE(column.hubDotGreenForValidation());
  EXPECT_EQ(column.pairStateForValidation(), "disconnected");
  EXPECT_EQ(column.lampsForValidation(), V3ReadinessLamp::disconnected("调度机", "未连上中转"));

  struct Case {
    bool connected;
    bool partial;
    std::string hubText;
    const char* shownText;
    const char* pairState;
  };
  const Case cases[] = {
      {true, false, "中转站：已连接 · 35ms", "中转站已连接", "connected"},
      {true, true, "等待服务器回报", "中转站已连接", "partial"},
      {false, false, "", "中转站未连接", "disconnected"},
      {false, false, "中转站：重连中", "中转站：重连中", "disconnected"},
  };
  const std::vector<V3ReadinessLamp> lamps{V3ReadinessLamp::part("策略机", true, true, ""),
                                           V3ReadinessLamp::part("分销机", true, false, "未就绪"),
                                           V3ReadinessLamp::part("调度机", true, true, "")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownText);
    V3RunControlState state;
    state.hubConnected = c.connected;
    state.linkPartial = c.partial;
    state.hubText = c.hubText;
    state.lamps = c.connected ? lamps : std::vector<V3ReadinessLamp>{};
    model->applyRunControl(state);
    EXPECT_EQ(column.hubTextForValidation(), c.shownText);
    EXPECT_EQ(column.hubDotGreenForValidation(), c.connected);
    EXPECT_EQ(column.pairStateForValidation(), c.pairState);
    EXPECT_EQ(std::string(column.pairButtonForValidation().get_tooltip_text()), c.hubText);
    EXPECT_EQ(column.lampsForValidation(),
              c.connected ? lamps : V3ReadinessLamp::disconnected("调度机", "未连上中转"));
  }

  // Every account that is not online counts as offline.
  auto snapshot = standInSnapshot(distribution::DistributionRuntimeState::stopped);
  snapshot.accounts = {standInCard("a", executor::AccountCardVisualState::online),
                       standInCard("b", executor::AccountCardVisualState::loggedOut),
                       standInCard("c", executor::AccountCardVisualState::needsAssistance),
                       standInCard("d", executor::AccountCardVisualState::online)};
  model->apply(snapshot);
  EXPECT_EQ(column.onlineCountForValidation(), "2");
  EXPECT_EQ(column.offlineCountForValidation(), "2");

  // 中转配对 opens the hub settings the application installed (nothing without them).
  g_signal_emit_by_name(column.pairButtonForValidation().gobj(), "clicked");
  int opened = 0;
  model->onOpenHubSettings = [&opened] { ++opened; };
  g_signal_emit_by_name(column.pairButtonForValidation().gobj(), "clicked");
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace orv::ui

namespace orv::ui {
namespace {

TEST(SchedulerStandInsGui, HubPairingDialogStoresTheChosenLineOnlyOnApply) {
  testing::initializeGtkOnce();
  hub::useHubSettings(std::make_shared<kit::SettingsStore>());
  EXPECT_EQ(V3HubPairingDialog::present("alice-调度机", true, "c", std::nullopt, "策略机", nullptr, [] {}), nullptr);

  hub::HubServerDirectory directory;
  for (const char* id : {"a", "b", "c"}) directory.servers.push_back(hub::HubServerAddress{id, "127.0.0.1", 28290, {}});
  hub::HubServerDirectory::setShared(directory);
  hub::HubServerDirectory::setPreferredLine(2);
  Gtk::Window window;
  Gtk::Label content{"主窗口"};
  window.set_child(content);
  window.set_default_size(700, 500);
  SheetHost& sheets = SheetHost::of(window);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));

  int applied = 0;
  auto open = [&] {
    return V3HubPairingDialog::present("alice-调度机", true, "c", std::nullopt, "策略机", &window, [&] { ++applied; });
  };
  auto dialog = open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(sheets.hasAttachedSheet());
  EXPECT_EQ(dialog->messageText(), "中转配对");
  EXPECT_EQ(dialog->informativeText(), "连接身份：alice-调度机\n状态：已连接（线路 2）\n线路切换：");
  EXPECT_EQ(buttonTitles(*dialog), (std::vector<std::string>{"应用并重连", "关闭"}));
  auto* picker = dynamic_cast<V3DialogSegmentedControl*>(dialog->accessoryView());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->segmentCount(), 3);
  EXPECT_EQ(picker->selectedSegment(), 2);
  picker->setSelectedSegment(1);
  choose(*dialog, "关闭");
  ASSERT_TRUE(testing::runUntil([&] { return !sheets.hasAttachedSheet(); }));
  EXPECT_EQ(hub::HubServerDirectory::preferredLine(), 2);
  EXPECT_EQ(applied, 0);

  // 主线路 and 应用并重连: the preference is cleared and the caller reconnects.
  dialog = open();
  ASSERT_NE(dialog, nullptr);
  dynamic_cast<V3DialogSegmentedControl*>(dialog->accessoryView())->setSelectedSegment(0);
  choose(*dialog, "应用并重连");
  ASSERT_TRUE(testing::runUntil([&] { return !sheets.hasAttachedSheet(); }));
  EXPECT_EQ(hub::HubServerDirectory::preferredLine(), std::nullopt);
  EXPECT_EQ(applied, 1);

  hub::HubServerDirectory::setShared(std::nullopt);
  hub::useHubSettings(std::make_shared<kit::SettingsStore>());
}

}  // namespace
}  // namespace orv::ui
