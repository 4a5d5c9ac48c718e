// The main window's shell under a real display: the scheduler window with its account column, the
// strategy layout's responsive right column, sidebar toggles and their tips, the in-window settings
// page keeping tips away, and the hover tip's suppression rules.

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "browser/V3BrowserChrome.h"
#include "executor/HomepageDisplayConnection.h"
#include "kit/LatestValueStream.h"
#include "ui/SheetHost.h"
#include "ui/V3ExecutorSettingsPageView.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageDisplayShell.h"
#include "ui/V3MainShellController.h"
#include "ui/V3RightSidebarToggle.h"
#include "ui/V3SettingsPage.h"

namespace orv::ui {
namespace {

using browser::V3HoverTip::isVisibleForValidation;
using browser::V3HoverTip::visibleTextForValidation;
using testing::XTestPointer;
namespace cmd = executor::ui_command;

// A display port fed by the test: snapshots published to `source` reach the model.
struct FedDisplayPort {
  std::shared_ptr<kit::LatestValueStream<executor::HomepageDisplaySnapshot>> source =
      std::make_shared<kit::LatestValueStream<executor::HomepageDisplaySnapshot>>();
  int sends = 0;
  executor::HomepageDisplayConnection connection() {
    auto feed = source;
    return executor::HomepageDisplayConnection::fixed(
        std::nullopt, true, [feed] { return executor::HomepageDisplaySnapshotStream::latest(feed); }, std::nullopt,
        [this](executor::HomepageUICommand) -> asio::awaitable<void> {
          ++sends;
          co_return;
        });
  }
};

executor::AccountCardPresentationSnapshot shellCard(const std::string& name) {
  executor::AccountCardPresentationSnapshot card{foundation::AccountID(kit::Uuid::random()), name, "", "", "", "", "",
                                                 "", "", "", executor::AccountCardVisualState::online, true, false,
                                                 false, false, "", {}};
  return card;
}

// A parent that gives its one child exactly the width the test sets.
class SizedHost : public Gtk::Widget {
 public:
  explicit SizedHost(Gtk::Widget& child, int width, int height) : child_(child), width_(width), height_(height) {
    child.set_parent(*this);
  }
  ~SizedHost() override { child_.unparent(); }
  void setWidth(int width) {
    width_ = width;
    queue_resize();
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
  void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minimumBaseline = naturalBaseline = -1;
  }
  void size_allocate_vfunc(int, int height, int) override {
    int min = 0, nat = 0, a = -1, b = -1;
    child_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, a, b);
    child_.size_allocate(Gtk::Allocation(0, 0, width_, height), -1);
  }

 private:
  Gtk::Widget& child_;
  int width_, height_;
};

Gtk::Widget* parentOf(Gtk::Widget& widget) { return widget.get_parent(); }

TEST(HomepageShellGui, SchedulerWindowHidesItsColumnShowsTipsAndTheSettingsPage) {
  testing::initializeGtkOnce();
  FedDisplayPort port;
  Gtk::Label body{"调度"};
  Gtk::Label toolbar{"工具栏"};
  V3MainShellController* controllerHandle = nullptr;
  std::vector<std::string> handled;
  auto handler = [&](const executor::HomepageUICommand& command) {
    handled.emplace_back(executor::caseName(command));
    if (std::holds_alternative<cmd::OpenUserSettings>(command) && controllerHandle != nullptr) {
      controllerHandle->shell().showExecutorSettings(V3ExecutorSettingsSection::proxy);
      return true;
    }
    return false;
  };
  auto decoy = std::make_shared<V3ExecutorSidebarColumn>(nullptr, "别人");
  V3MainShellController controller(port.connection(), executor::HomepageStrategyConnection::disconnected(), "张三",
                                   handler, true, decoy, nullptr, false, &body, &toolbar,
                                   {V3SettingsSection::odds, V3SettingsSection::history, V3SettingsSection::time});
  controllerHandle = &controller;
  // The scheduler's own column, whatever column was handed in.
  auto* column = dynamic_cast<V3ExecutorSidebarColumn*>(controller.leftColumnForValidation().get());
  ASSERT_NE(column, nullptr);
  EXPECT_NE(controller.leftColumnForValidation(), decoy);
  EXPECT_EQ(column->userDisplayNameForValidation(), "张三");
  V3HomepageDisplayShell& shell = controller.shell();
  EXPECT_EQ(&shell, &controller.shell());
  EXPECT_FALSE(shell.hasCollapsibleRightSidebar());
  EXPECT_FALSE(shell.rightToggleForValidation().get_visible());

  Gtk::Window window;
  window.set_child(controller.view());
  window.set_default_size(1211, 982);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && shell.get_width() >= 1211; }));
  EXPECT_EQ(controller.geometry(), (V3MainShellGeometry{true, true, false, 982}));

  // Two snapshots reach the model.
  executor::HomepageDisplaySnapshot first;
  first.accounts = {shellCard("b")};
  port.source->publish(first);
  ASSERT_TRUE(testing::runUntil([&] { return controller.displayModel()->snapshot().has_value(); }));
  ASSERT_TRUE(testing::runUntil([&] { return column->accountNamesForValidation() == std::vector<std::string>{"b"}; }));
  executor::HomepageDisplaySnapshot second;
  second.accounts = {shellCard("b"), shellCard("A"), shellCard("c"), shellCard("d"), shellCard("e")};
  port.source->publish(second);
  ASSERT_TRUE(testing::runUntil([&] {
    return column->accountNamesForValidation() == std::vector<std::string>{"A", "b", "c", "d", "e"};
  }));

  // A click on the left toggle hides the column; the toggle moves into the header and its tip says so.
  V3RightSidebarToggle& leftToggle = shell.leftToggleForValidation();
  EXPECT_EQ(parentOf(leftToggle), &column->toggleParkingHost());
  EXPECT_EQ(leftToggle.tipText(), "隐藏左侧栏");
  ASSERT_TRUE(XTestPointer::available(leftToggle));
  XTestPointer::Parking parking(leftToggle);
  bool clicked = false;
  for (int attempt = 0; attempt < 100 && !clicked; ++attempt) {
    clicked = XTestPointer::click(leftToggle, 15, 11) && testing::runUntil([&] { return !shell.isLeftVisible(); },
                                                                            std::chrono::seconds(2));
  }
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(column->get_visible());
  EXPECT_EQ(parentOf(leftToggle), &shell.center().leftToggleParkingHost());
  EXPECT_TRUE(shell.center().isLeftToggleParked());
  EXPECT_TRUE(leftToggle.isCollapsed());
  testing::settle();
  bool tipShown = false;
  for (int attempt = 0; attempt < 100 && !tipShown; ++attempt) {
    XTestPointer::park(leftToggle);
    testing::runFor(std::chrono::milliseconds(30));
    tipShown = XTestPointer::moveTo(leftToggle, 15, 11) &&
               testing::runUntil([] { return isVisibleForValidation(); }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(tipShown);
  EXPECT_EQ(visibleTextForValidation(), "显示左侧栏");
  // The menu's sidebar command brings the column back (no collapsible right column here).
  controller.toggleSidebarFromMenu();
  EXPECT_TRUE(shell.isLeftVisible());
  EXPECT_EQ(parentOf(leftToggle), &column->toggleParkingHost());
  EXPECT_EQ(leftToggle.tipText(), "隐藏左侧栏");
  XTestPointer::park(leftToggle);

  // The settings menu command: the application's handler opens the scheduler settings page; tips stay
  // away from the window until the page is left.
  EXPECT_TRUE(controller.send(cmd::OpenUserSettings{}));
  EXPECT_EQ(handled.back(), "openUserSettings");
  auto* page = shell.executorSettingsPageForValidation();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->section(), V3ExecutorSettingsSection::proxy);
  EXPECT_FALSE(shell.isRowShownForValidation());
  EXPECT_EQ(browser::V3HoverTip::suppressedWindow(), &window);
  ASSERT_TRUE(testing::runUntil([&] { return page->get_mapped(); }));
  browser::V3HoverTip::show("提示", page->backButtonForValidation(), browser::V3HoverTip::Side::above);
  EXPECT_FALSE(isVisibleForValidation());
  bool back = false;
  for (int attempt = 0; attempt < 100 && !back; ++attempt) {
    back = XTestPointer::click(page->backButtonForValidation(), 10, 10) &&
           testing::runUntil([&] { return shell.isRowShownForValidation(); }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(back);
  EXPECT_FALSE(page->get_visible());
  EXPECT_EQ(browser::V3HoverTip::suppressedWindow(), nullptr);
  // The same page comes back at another section.
  shell.showExecutorSettings(V3ExecutorSettingsSection::account);
  EXPECT_EQ(shell.executorSettingsPageForValidation(), page);
  EXPECT_EQ(page->section(), V3ExecutorSettingsSection::account);
  shell.showWorkspace();
  EXPECT_TRUE(shell.isRowShownForValidation());

  // Full screen pins the height; leaving it restores the minimum.
  controller.updateFullScreenGeometry(700);
  EXPECT_EQ(controller.geometry(), (V3MainShellGeometry{true, true, false, 982}));
  controller.beginFullScreenGeometry(1000);
  EXPECT_EQ(controller.geometry(), (V3MainShellGeometry{true, false, true, 1000}));
  controller.updateFullScreenGeometry(990);
  EXPECT_EQ(controller.geometry().fullScreenHeight, 990);
  controller.endFullScreenGeometry();
  EXPECT_EQ(controller.geometry(), (V3MainShellGeometry{true, true, false, 990}));
  window.unset_child();
}

TEST(HomepageShellGui, StrategyLayoutCollapsesItsRightColumnBelow1510) {
  testing::initializeGtkOnce();
  FedDisplayPort port;
  auto model = V3HomepageDisplayModel::create(port.connection());
  V3HomepageDisplayShell shell(model, "李四", nullptr, nullptr, nullptr, true, nullptr, nullptr, {});
  ASSERT_NE(shell.right(), nullptr);
  EXPECT_TRUE(shell.hasCollapsibleRightSidebar());
  // Built with no width: collapsed, toggle in the header.
  EXPECT_FALSE(shell.isRightVisible());
  V3RightSidebarToggle& toggle = shell.rightToggleForValidation();
  EXPECT_EQ(parentOf(toggle), &shell.center().toggleParkingHost());

  SizedHost host(shell, 1510, 600);
  Gtk::Window window;
  window.set_child(host);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] {
    return window.get_mapped() && shell.isRightVisible() && parentOf(toggle) == &shell.right()->toggleParkingHost();
  }));
  EXPECT_FALSE(toggle.isCollapsed());
  EXPECT_EQ(toggle.tipText(), "隐藏右侧栏");
  ASSERT_TRUE(testing::runUntil([&] { return shell.validationColumnWidths() == std::vector<int>{300, 910, 300}; }));
  EXPECT_EQ(shell.contentMaximumX(), 1510);

  host.setWidth(1509);
  ASSERT_TRUE(testing::runUntil(
      [&] { return !shell.isRightVisible() && parentOf(toggle) == &shell.center().toggleParkingHost(); }));
  EXPECT_TRUE(toggle.isCollapsed());
  EXPECT_EQ(toggle.tipText(), "显示右侧栏");
  EXPECT_FALSE(shell.isRightHostShownForValidation());
  EXPECT_TRUE(shell.requestedRightVisibleForValidation());
  ASSERT_TRUE(testing::runUntil([&] { return shell.validationColumnWidths()[1] == 1209; }));
  EXPECT_EQ(shell.contentMaximumX(), 1509);

  // Back at 1510 the column returns by itself; hidden by the user it stays hidden however wide.
  host.setWidth(1510);
  ASSERT_TRUE(testing::runUntil([&] { return shell.isRightVisible(); }));
  shell.setRightVisible(false);
  host.setWidth(1700);
  testing::settle();
  EXPECT_FALSE(shell.isRightVisible());
  EXPECT_FALSE(shell.requestedRightVisibleForValidation());
  EXPECT_EQ(toggle.tipText(), "显示右侧栏");
  // Asked for in a narrow shell, it shows once the shell reaches 1510.
  host.setWidth(1400);
  testing::settle();
  shell.setRightVisible(true);
  EXPECT_FALSE(shell.isRightVisible());
  host.setWidth(1510);
  ASSERT_TRUE(testing::runUntil([&] { return shell.isRightVisible(); }));
  // Hiding the left column leaves the 1510 rule alone.
  shell.setLeftVisible(false);
  testing::settle();
  EXPECT_TRUE(shell.isRightVisible());
  EXPECT_EQ(parentOf(shell.leftToggleForValidation()), &shell.center().leftToggleParkingHost());

  // Local commands: the day in Beijing time, the strategy dialogs, the settings page.
  EXPECT_TRUE(shell.handleForValidation(cmd::OpenStrategyLibrary{}));
  EXPECT_TRUE(shell.handleForValidation(cmd::OpenMonitorConfirmation{}));
  auto library = std::make_shared<V3HomepageStrategyDialogController>(model);
  shell.libraryDialogs = library;
  EXPECT_TRUE(shell.handleForValidation(cmd::ImportStrategy{}));
  EXPECT_EQ(shell.strategyDialogs().visiblePanelTitlesForValidation(), (std::vector<std::string>{"策略库", "监控确认"}));
  EXPECT_EQ(library->visiblePanelTitlesForValidation(), (std::vector<std::string>{"导入策略"}));
  EXPECT_FALSE(shell.handleForValidation(cmd::StartDistribution{}));
  EXPECT_TRUE(shell.handleForValidation(cmd::OpenUserSettings{}));
  ASSERT_NE(shell.settingsPageForValidation(), nullptr);
  EXPECT_FALSE(shell.isRowShownForValidation());
  EXPECT_EQ(browser::V3HoverTip::suppressedWindow(), &window);
  auto* settings = shell.settingsPageForValidation();
  EXPECT_TRUE(shell.handleForValidation(cmd::OpenUserSettings{}));
  EXPECT_EQ(shell.settingsPageForValidation(), settings);
  ASSERT_TRUE(settings->onBack);
  settings->onBack();
  EXPECT_TRUE(shell.isRowShownForValidation());
  EXPECT_EQ(browser::V3HoverTip::suppressedWindow(), nullptr);
  window.unset_child();
}

TEST(HomepageShellGui, MenuCommandsOfTheStrategyLayoutToggleItsRightColumn) {
  testing::initializeGtkOnce();
  FedDisplayPort port;
  V3MainShellController controller(port.connection(), executor::HomepageStrategyConnection::disconnected(), "赵六",
                                   nullptr, false, nullptr, nullptr, true, nullptr, nullptr, {});
  // Before the view exists the full-screen rules have nothing to act on.
  controller.beginFullScreenGeometry(900);
  EXPECT_EQ(controller.geometry(), V3MainShellGeometry{});
  EXPECT_FALSE(controller.isViewLoaded());
  SizedHost host(controller.view(), 1600, 982);
  EXPECT_EQ(controller.geometry(), (V3MainShellGeometry{true, true, false, 982}));
  Gtk::Window window;
  window.set_child(host);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && controller.isRightVisible(); }));
  controller.toggleSidebarFromMenu();
  EXPECT_FALSE(controller.isRightVisible());
  controller.toggleSidebarFromMenu();
  EXPECT_TRUE(controller.isRightVisible());
  EXPECT_TRUE(controller.shell().isLeftVisible());
  controller.toggleSidebarFromMenu();
  controller.restoreThreeColumns();
  EXPECT_TRUE(controller.isRightVisible());
  controller.restoreThreeColumns();
  EXPECT_TRUE(controller.isRightVisible());
  controller.applyBeijingClockText("12:34:56");
  EXPECT_EQ(controller.shell().center().clockTextForValidation(), "12:34:56");
  window.unset_child();
}

TEST(HomepageShellGui, ShellWithACentreBodyKeepsItsRightColumnInTheHeaderBand) {
  testing::initializeGtkOnce();
  FedDisplayPort port;
  auto model = V3HomepageDisplayModel::create(port.connection());
  Gtk::Label body{"正文"};
  auto ignored = std::make_shared<V3ExecutorSidebarColumn>(model, "不用");
  {
    // A right column handed in without hasRightColumn is not used.
    V3HomepageDisplayShell plain(model, "王五", nullptr, nullptr, ignored, false, nullptr, nullptr, {});
    EXPECT_EQ(plain.right(), nullptr);
    plain.setRightVisible(true);
    EXPECT_FALSE(plain.isRightVisible());
  }
  V3HomepageDisplayShell shell(model, "王五", nullptr, nullptr, nullptr, true, &body, nullptr, {});
  EXPECT_FALSE(shell.hasCollapsibleRightSidebar());
  EXPECT_FALSE(shell.rightToggleForValidation().get_visible());
  EXPECT_TRUE(shell.isRightVisible());
  shell.setRightVisible(false);
  EXPECT_TRUE(shell.requestedRightVisibleForValidation());
  SizedHost host(shell, 1300, 600);
  Gtk::Window window;
  window.set_child(host);
  window.present();
  testing::runUntil([&] { return window.get_mapped() && shell.center().get_height() == 127; }, std::chrono::seconds(5));
  ASSERT_EQ(shell.center().get_height(), 127) << window.get_mapped() << " " << shell.get_height();
  EXPECT_TRUE(shell.isRightVisible());
  EXPECT_TRUE(shell.right()->hostingView().get_mapped());
  window.unset_child();
}

TEST(HomepageShellGui, HoverTipSuppressionAndOwnership) {
  testing::initializeGtkOnce();
  namespace tip = browser::V3HoverTip;
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::HORIZONTAL, 20};
  Gtk::Button a{"甲"}, b{"乙"};
  box.append(a);
  box.append(b);
  box.set_margin(40);
  window.set_child(box);
  SheetHost::of(window);  // its overlay in place before the tips are shown
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));

  tip::show("甲的提示", a, tip::Side::above);
  ASSERT_TRUE(isVisibleForValidation());
  tip::hide(b);  // not the owner: the tip stays
  EXPECT_TRUE(isVisibleForValidation());
  tip::show("", b, tip::Side::above);  // empty: nothing changes
  EXPECT_EQ(visibleTextForValidation(), "甲的提示");
  Gtk::Button outside{"外"};
  tip::show("外", outside, tip::Side::above);  // not in a window
  EXPECT_EQ(visibleTextForValidation(), "甲的提示");
  tip::hide(a);
  EXPECT_FALSE(isVisibleForValidation());

  // Suppressing another window hides the tip here too; the suppressed window itself shows none.
  tip::show("甲的提示", a, tip::Side::above);
  {
    Gtk::Window other;
    tip::setSuppressedWindow(&other);
    EXPECT_FALSE(isVisibleForValidation());
    tip::show("甲的提示", a, tip::Side::above);
    EXPECT_TRUE(isVisibleForValidation());
  }
  // Held weakly: the window's end clears it.
  EXPECT_EQ(tip::suppressedWindow(), nullptr);
  tip::setSuppressedWindow(&window);
  EXPECT_FALSE(isVisibleForValidation());
  tip::show("乙的提示", b, tip::Side::below);
  EXPECT_FALSE(isVisibleForValidation());
  tip::setSuppressedWindow(nullptr);
  EXPECT_FALSE(isVisibleForValidation());  // clearing shows nothing by itself
  tip::show("乙的提示", b, tip::Side::below);
  EXPECT_TRUE(isVisibleForValidation());

  // A window with an attached sheet shows no new tip; the one on screen stays.
  Gtk::Box card;
  SheetHost::of(window).beginSheet(card, [](int) {});
  tip::show("甲的提示", a, tip::Side::above);
  EXPECT_EQ(visibleTextForValidation(), "乙的提示");
  // The sheet's own views keep their tips.
  Gtk::Button inSheet{"丙"};
  card.append(inSheet);
  ASSERT_TRUE(testing::runUntil([&] { return inSheet.get_mapped(); }));
  tip::show("丙的提示", inSheet, tip::Side::below);
  EXPECT_EQ(visibleTextForValidation(), "丙的提示");
  tip::hide();
  card.remove(inSheet);
  SheetHost::of(window).endSheet(0);
  tip::hide();
  window.unset_child();
}

TEST(HomepageShellGui, SidebarToggleTipsClicksAndLook) {
  testing::initializeGtkOnce();
  V3RightSidebarToggle right;
  EXPECT_EQ(right.side(), V3RightSidebarToggle::Side::right);
  EXPECT_EQ(right.iconNameForValidation(), "sidebar-show-right-symbolic");
  EXPECT_EQ(right.imageDescriptionForValidation(), "显示或隐藏右侧栏");
  EXPECT_EQ(right.tipText(), "隐藏右侧栏");
  right.setCollapsed(true);
  EXPECT_EQ(right.tipText(), "显示右侧栏");
  V3RightSidebarToggle left(V3RightSidebarToggle::Side::left);
  EXPECT_EQ(left.tipText(), "隐藏左侧栏");
  EXPECT_EQ(left.imageDescriptionForValidation(), "显示或隐藏左侧栏");

  Gtk::Window window;
  Gtk::Box host{Gtk::Orientation::HORIZONTAL};
  host.set_size_request(60, 43);
  host.set_halign(Gtk::Align::START);
  host.set_valign(Gtk::Align::START);
  left.set_size_request(30, 23);
  left.set_halign(Gtk::Align::CENTER);
  left.set_valign(Gtk::Align::CENTER);
  left.set_hexpand(true);
  host.append(left);
  window.set_child(host);
  SheetHost::of(window);  // in place before the toggle is shown: a sheet later moves nothing
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
  // Entering while the pointer is elsewhere (or the window inactive) shows no wash.
  testing::hover(left, true);
  EXPECT_FALSE(left.isHoveredForValidation());
  int clicks = 0;
  left.onClick = [&] { ++clicks; };
  left.clicked();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(left.watchesPointerForValidation());
  left.onClick = nullptr;
  left.clicked();  // only clears the hover
  ASSERT_TRUE(testing::runUntil([&] { return host.get_width() == 60 && left.get_width() == 30; }));
  testing::settle();
  testing::expectMatchesGolden(host, "sidebar-toggle-left");

  // The wash: only while the pointer is really over the button in the active window; leaving, or a
  // sheet beginning on the window, clears it and ends the pointer watch.
  ASSERT_TRUE(XTestPointer::available(left));
  XTestPointer::placeInCorner(window);
  XTestPointer::Parking parking(left);
  auto hoverNow = [&] {
    for (int attempt = 0; attempt < 100; ++attempt) {
      XTestPointer::park(left);
      testing::runFor(std::chrono::milliseconds(20));
      XTestPointer::focus(window);
      if (!testing::runUntil([&] { return window.is_active(); }, std::chrono::seconds(2))) continue;
      if (XTestPointer::moveTo(left, 15, 11) &&
          testing::runUntil([&] { return left.isHoveredForValidation(); }, std::chrono::seconds(2))) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(hoverNow());
  EXPECT_TRUE(left.watchesPointerForValidation());
  EXPECT_TRUE(left.has_css_class("v3-hovered"));
  XTestPointer::park(left);
  EXPECT_TRUE(testing::runUntil([&] { return !left.isHoveredForValidation(); }));
  EXPECT_FALSE(left.watchesPointerForValidation());
  ASSERT_TRUE(hoverNow());
  Gtk::Box card;
  SheetHost::of(window).beginSheet(card, [](int) {});
  EXPECT_FALSE(left.isHoveredForValidation());
  EXPECT_FALSE(left.watchesPointerForValidation());
  SheetHost::of(window).endSheet(0);
  window.unset_child();
}

}  // namespace
}  // namespace orv::ui
