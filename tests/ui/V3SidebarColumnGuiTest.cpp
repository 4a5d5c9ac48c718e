// The scheduler's sidebar column under a real display, over a real display model whose port records
// every command: counters, lamps and cards of a new user's accounts, the user menu (rows, hidden
// commands, placement, outside presses), the about button, the product picker's menu, and the column's
// look with no account and with three.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "executor/HomepageDisplayConnection.h"
#include "kit/LatestValueStream.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3ExecutorSettingsPageView.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3UserMenuOptions.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;
using testing::XTestPointer;
namespace cmd = executor::ui_command;
namespace proxy = executor::account_card_proxy;
using executor::AccountCardPresentationSnapshot;
using executor::AccountCardVisualState;
using executor::HomepageUICommand;

// A display port that records each remote command (and answers at once).
struct SidebarPort {
  std::shared_ptr<kit::LatestValueStream<executor::HomepageDisplaySnapshot>> source =
      std::make_shared<kit::LatestValueStream<executor::HomepageDisplaySnapshot>>();
  std::shared_ptr<std::vector<HomepageUICommand>> sent = std::make_shared<std::vector<HomepageUICommand>>();

  executor::HomepageDisplayConnection connection() const {
    auto feed = source;
    auto list = sent;
    return executor::HomepageDisplayConnection::fixed(
        std::nullopt, true, [feed] { return executor::HomepageDisplaySnapshotStream::latest(feed); }, std::nullopt,
        [list](HomepageUICommand command) -> asio::awaitable<void> {
          list->push_back(command);
          co_return;
        });
  }
};

AccountCardPresentationSnapshot sidebarAccount(const std::string& name, AccountCardVisualState state) {
  // Fixed identifiers, so that the screenshots' order never depends on chance.
  static int next = 0;
  const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(++next % 10);
  return AccountCardPresentationSnapshot{foundation::AccountID(*kit::Uuid::parse(id)),
                                         name,
                                         "A",
                                         "9",
                                         "12,000",
                                         "8000.5",
                                         "+120",
                                         "-35.5",
                                         "0",
                                         "状态",
                                         state,
                                         true,
                                         state == AccountCardVisualState::needsAssistance,
                                         false,
                                         false,
                                         "代理",
                                         proxy::Connected{86}};
}

struct SidebarWindow : testing::GtkReady {
  SidebarPort port;
  std::shared_ptr<V3HomepageDisplayModel> model = V3HomepageDisplayModel::create(port.connection());
  std::vector<std::string> local;  // the local commands, with whether the menu was open then
  Gtk::Window window;
  std::unique_ptr<V3ExecutorSidebarColumn> column;

  SidebarWindow() {
    model->localCommandHandler = [this](const HomepageUICommand& command) {
      local.push_back(std::string(executor::caseName(command)) + (column && column->userMenuOpen() ? " (open)" : ""));
      return true;
    };
    V3UserMenuOptions::hiddenCommands = {cmd::ChangeUserPassword{}};
    column = std::make_unique<V3ExecutorSidebarColumn>(model, "张三");
    column->set_size_request(300, 700);
    window.set_child(*column);
    window.set_default_size(300, 700);
    window.set_resizable(false);
    SheetHost::of(window);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && column->get_width() == 300; }));
    XTestPointer::placeApart(window);
    XTestPointer::park(window);
    testing::settle();
  }
  ~SidebarWindow() {
    V3UserMenuOptions::hiddenCommands.clear();
    window.unset_child();
    column.reset();
    testing::settle();
  }
  void show(std::vector<AccountCardPresentationSnapshot> accounts) {
    executor::HomepageDisplaySnapshot snapshot;
    snapshot.accounts = std::move(accounts);
    auto expected = snapshot.accounts;
    port.source->publish(std::move(snapshot));
    ASSERT_TRUE(testing::runUntil([&] { return model->snapshot() && model->snapshot()->accounts == expected; }));
    testing::settle();
  }
  static bool press(Gtk::Widget& widget, double x = -1, double y = -1) {
    if (x < 0) x = widget.get_width() / 2.0;
    if (y < 0) y = widget.get_height() / 2.0;
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (XTestPointer::click(widget, x, y)) return true;
      testing::runFor(50ms);
    }
    return false;
  }
};

TEST(V3SidebarColumnGui, ANewUsersAccountsShowWithCountersLampsAndWorkingButtons) {
  SidebarWindow w;
  EXPECT_EQ(w.column->onlineCountForValidation(), "0");
  EXPECT_EQ(w.column->offlineCountForValidation(), "0");
  EXPECT_TRUE(w.column->accountList().emptyLabel().get_visible());
  EXPECT_EQ(w.column->validationProductTitle(), "奥凡网盘");
  EXPECT_EQ(w.column->userRow().get_name(), "v3-v2-sidebar-user-row");
  EXPECT_EQ(w.column->aboutButton().get_name(), "v3-v2-sidebar-about");

  auto a = sidebarAccount("A", AccountCardVisualState::online);
  auto b = sidebarAccount("B", AccountCardVisualState::loggedOut);
  auto c = sidebarAccount("C", AccountCardVisualState::needsAssistance);
  w.show({c, b, a});
  EXPECT_EQ(w.column->onlineCountForValidation(), "1");
  EXPECT_EQ(w.column->offlineCountForValidation(), "2");
  EXPECT_EQ(w.column->accountNamesForValidation(), (std::vector<std::string>{"A", "B", "C"}));
  V3AccountCardView& cardA = *w.column->accountList().card(a.id);
  V3AccountCardView& cardC = *w.column->accountList().card(c.id);
  EXPECT_TRUE(cardA.lampBreathing());
  EXPECT_EQ(cardA.lampClassForValidation(), "online");
  EXPECT_TRUE(cardC.assistanceLampVisible());
  EXPECT_EQ(cardC.assistanceLampFrameForValidation().x - cardC.lampFrameForValidation().x, 42);

  ASSERT_TRUE(SidebarWindow::press(cardA.webButton()));
  ASSERT_TRUE(testing::runUntil([&] { return !w.port.sent->empty(); }));
  testing::settle();
  EXPECT_EQ(*w.port.sent, (std::vector<HomepageUICommand>{cmd::OpenAccountWeb{a.id}}));

  // The pair button opens what the application installed.
  int pairing = 0;
  w.model->onOpenHubSettings = [&] { ++pairing; };
  ASSERT_TRUE(SidebarWindow::press(w.column->pairButtonForValidation()));
  ASSERT_TRUE(testing::runUntil([&] { return pairing == 1; }));
}

TEST(V3SidebarColumnGui, UserMenuOpensAboveTheRowAndClosesOnTheNextPress) {
  SidebarWindow w;
  ASSERT_TRUE(SidebarWindow::press(w.column->userRow()));
  ASSERT_TRUE(testing::runUntil([&] { return w.column->userMenuOpen(); }));
  V3V2UserMenuOverlay* menu = w.column->userMenu();
  ASSERT_NE(menu, nullptr);
  // 修改密码 is hidden in the scheduler; no hub button in the header.
  EXPECT_EQ(menu->rowTitles(), (std::vector<std::string>{"设置", "清空数据", "退出登录", "退出软件"}));
  EXPECT_FALSE(menu->showsHubSettings());
  testing::settle();
  // As wide as the column less 16, from x 8, 8 above the user row.
  const V3Frame frame = menu->frameForValidation();
  const auto row = boundsIn(w.column->userRow(), SheetHost::of(w.window).overlay());
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(frame.width, 284);
  EXPECT_EQ(frame.x, 8);
  EXPECT_EQ(frame.y + frame.height + 8, row->y);
  const auto shown = boundsIn(*menu, SheetHost::of(w.window).overlay());
  ASSERT_TRUE(shown.has_value());
  EXPECT_NEAR(shown->y, frame.y, 1);

  // A press inside the card keeps it; a second press on the row closes it and does not reopen it.
  ASSERT_TRUE(SidebarWindow::press(*menu, 4, 4));
  testing::settle();
  EXPECT_TRUE(w.column->userMenuOpen());
  ASSERT_TRUE(SidebarWindow::press(w.column->userRow()));
  ASSERT_TRUE(testing::runUntil([&] { return !w.column->userMenuOpen(); }));
  testing::settle();
  EXPECT_FALSE(w.column->userMenuOpen());
  ASSERT_TRUE(SidebarWindow::press(w.column->userRow()));
  ASSERT_TRUE(testing::runUntil([&] { return w.column->userMenuOpen(); }));

  // 退出登录 closes the menu before logOutUser goes out.
  Gtk::Widget* logout = w.column->userMenu()->rowForValidation("退出登录");
  ASSERT_NE(logout, nullptr);
  ASSERT_TRUE(SidebarWindow::press(*logout));
  ASSERT_TRUE(testing::runUntil([&] { return !w.local.empty(); }));
  EXPECT_EQ(w.local, (std::vector<std::string>{"logOutUser"}));
  EXPECT_FALSE(w.column->userMenuOpen());

  // The about button sends openAbout and closes an open menu on the way.
  ASSERT_TRUE(SidebarWindow::press(w.column->userRow()));
  ASSERT_TRUE(testing::runUntil([&] { return w.column->userMenuOpen(); }));
  ASSERT_TRUE(SidebarWindow::press(w.column->aboutButton()));
  ASSERT_TRUE(testing::runUntil([&] { return w.local.size() == 2; }));
  EXPECT_EQ(w.local.back(), "openAbout");
  EXPECT_FALSE(w.column->userMenuOpen());
  EXPECT_TRUE(w.port.sent->empty());
}

TEST(V3SidebarColumnGui, UserMenuOptionsAndItsOwnButton) {
  testing::initializeGtkOnce();
  Gtk::Window window;
  Gtk::Box column(Gtk::Orientation::VERTICAL);
  Gtk::Box footer;
  Gtk::Label anchor("row");
  footer.append(anchor);
  column.append(footer);
  window.set_child(column);
  window.set_default_size(200, 300);
  footer.set_valign(Gtk::Align::END);
  footer.set_vexpand(true);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && column.get_width() > 0; }));

  // Nothing hidden: five rows; everything hidden: the header and the hairline only.
  V3UserMenuOptions::hiddenCommands.clear();
  EXPECT_EQ(V3V2UserMenuOverlay(anchor, "u").rowTitles().size(), 5u);
  V3UserMenuOptions::hiddenCommands = {cmd::OpenUserSettings{}, cmd::ChangeUserPassword{}, cmd::DeleteUser{},
                                       cmd::LogOutUser{}, cmd::ExitApplication{}};
  EXPECT_TRUE(V3V2UserMenuOverlay(anchor, "u").rowTitles().empty());
  V3UserMenuOptions::hiddenCommands.clear();
  EXPECT_TRUE(V3V2UserMenuOverlay(anchor, "u", {}).rowTitles().empty());

  // The hub button shows while asked; it closes the menu before its handler runs.
  int dismissed = 0;
  std::vector<std::string> order;
  V3V2UserMenuOverlay menu(anchor, "u", V3V2UserMenuOverlay::standardItems(), [&] {
    ++dismissed;
    order.push_back("dismiss");
  });
  menu.onHubSettings = [&] { order.push_back("hub"); };
  menu.onPick = [&](const HomepageUICommand& command) { order.push_back(std::string(executor::caseName(command))); };
  EXPECT_TRUE(menu.hubButton().get_visible());
  EXPECT_EQ(menu.hubButton().get_name(), "executor-user-menu-hub-settings");
  menu.present(window);
  EXPECT_TRUE(menu.isPresented());
  menu.hubButton().performClick();
  EXPECT_TRUE(menu.pressRowForValidation("设置"));
  EXPECT_EQ(order, (std::vector<std::string>{"dismiss", "hub", "dismiss", "openUserSettings"}));
  menu.setShowsHubSettings(false);
  EXPECT_FALSE(menu.hubButton().get_visible());
  menu.remove();
  EXPECT_FALSE(menu.isPresented());
  window.unset_child();
}

TEST(V3SidebarColumnGui, ProductPickerPicksOneOrReportsManyAndClosesOnAnOutsidePress) {
  testing::initializeGtkOnce();
  Gtk::Window window;
  Gtk::Box content(Gtk::Orientation::VERTICAL);
  V3V2ProductPillView pill;
  pill.set_halign(Gtk::Align::START);
  pill.set_margin_start(20);
  pill.set_margin_top(20);
  Gtk::Box elsewhere;
  elsewhere.set_vexpand(true);
  content.append(pill);
  content.append(elsewhere);
  window.set_child(content);
  window.set_default_size(400, 400);
  SheetHost::of(window);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && pill.get_width() > 0; }));
  XTestPointer::placeApart(window);
  testing::settle();

  EXPECT_EQ(pill.selectedTitle(), "奥凡网盘");
  EXPECT_EQ(pill.get_height(), 36);
  EXPECT_EQ(pill.washAlpha(), 0);
  std::vector<int> picks;
  pill.onPick = [&](int index) { picks.push_back(index); };

  // Single choice: the menu lists both products with the chosen one checked, 8 below the pill.
  ASSERT_TRUE(SidebarWindow::press(pill));
  ASSERT_TRUE(testing::runUntil([&] { return pill.isOpen() && pill.menuRowForValidation(1) != nullptr; }));
  testing::settle();
  EXPECT_EQ(pill.menuTitlesForValidation(), (std::vector<std::string>{"奥凡网盘", "奥凡2.0"}));
  EXPECT_EQ(pill.menuChecksForValidation(), (std::vector<bool>{true, false}));
  EXPECT_EQ(pill.washAlpha(), 0.10);
  const auto pillBounds = boundsIn(pill, SheetHost::of(window).overlay());
  ASSERT_TRUE(pillBounds.has_value());
  EXPECT_EQ(pill.menuFrameForValidation()->y, pillBounds->y + pillBounds->height + 8);
  EXPECT_EQ(pill.menuFrameForValidation()->x, pillBounds->x);
  ASSERT_TRUE(SidebarWindow::press(*pill.menuRowForValidation(1)));
  ASSERT_TRUE(testing::runUntil([&] { return !pill.isOpen(); }));
  EXPECT_EQ(pill.selectedTitle(), "奥凡2.0");
  EXPECT_EQ(picks, (std::vector<int>{1}));

  // A press elsewhere in the window closes it without a pick.
  ASSERT_TRUE(SidebarWindow::press(pill));
  ASSERT_TRUE(testing::runUntil([&] { return pill.isOpen(); }));
  ASSERT_TRUE(SidebarWindow::press(elsewhere));
  ASSERT_TRUE(testing::runUntil([&] { return !pill.isOpen(); }));
  EXPECT_EQ(picks.size(), 1u);

  // Multiple choice: a pick is only reported; the owner's answer updates the open menu.
  pill.multiSelect = true;
  pill.configure({{"甲", "一"}, {"乙", "二"}, {"丙", "三"}}, std::set<int>{0}, "甲");
  ASSERT_TRUE(SidebarWindow::press(pill));
  ASSERT_TRUE(testing::runUntil([&] { return pill.isOpen() && pill.menuRowForValidation(2) != nullptr; }));
  testing::settle();
  ASSERT_TRUE(SidebarWindow::press(*pill.menuRowForValidation(2)));
  ASSERT_TRUE(testing::runUntil([&] { return picks.size() == 2; }));
  EXPECT_EQ(picks.back(), 2);
  EXPECT_TRUE(pill.isOpen());
  EXPECT_EQ(pill.menuChecksForValidation(), (std::vector<bool>{true, false, false}));
  pill.configure({{"甲", "一"}, {"乙", "二"}, {"丙", "三"}}, std::set<int>{0, 2}, "甲、丙");
  EXPECT_EQ(pill.menuChecksForValidation(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(pill.selectedTitle(), "甲、丙");
  pill.pressed();
  EXPECT_FALSE(pill.isOpen());

  // Single-choice set-up clamps the index; an empty list means the built-in products.
  pill.configure({}, 5);
  EXPECT_EQ(pill.selectedTitle(), "奥凡2.0");
  pill.configure({}, -3);
  EXPECT_EQ(pill.selected(), 0);
  pill.setCompact(28, 14);
  EXPECT_EQ(pill.pillHeight(), 28);
  testing::settle();
  EXPECT_EQ(pill.get_height(), 28);
  window.unset_child();
}

TEST(V3SidebarColumnGui, ColumnLooksWithNoAccountAndWithThree) {
  SidebarWindow w;
  testing::expectMatchesGolden(*w.column, "sidebar-column-empty");
  w.show({sidebarAccount("A", AccountCardVisualState::online), sidebarAccount("B", AccountCardVisualState::loggedOut),
          sidebarAccount("C", AccountCardVisualState::needsAssistance)});
  testing::expectMatchesGolden(*w.column, "sidebar-column-three");
}

}  // namespace
}  // namespace orv::ui
