// The account list and its cards under a real display, over a real display model whose port records
// every command and holds it in flight until the test lets it finish: the model's order, cards reused
// and refilled only when the order changes, the buttons, the log-out flow, the toggle, the menus, the
// proxy line, the lamps and the hover.

#include <gtest/gtest.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HeldDisplayPort.h"
#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "executor/HomepageDisplayConnection.h"
#include "kit/Channel.h"
#include "kit/LatestValueStream.h"
#include "kit/SettingsStore.h"
#include "platform/V3SessionRecovery.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/sidebar/V3AccountListView.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;
using testing::XTestPointer;
namespace cmd = executor::ui_command;
namespace proxy = executor::account_card_proxy;
using executor::AccountCardPresentationSnapshot;
using executor::AccountCardVisualState;
using executor::HomepageUICommand;

using AccountListPort = testing::HeldDisplayPort;

AccountCardPresentationSnapshot listAccount(const std::string& name, AccountCardVisualState state,
                                            executor::AccountCardProxyStatus proxyStatus = proxy::Direct{}) {
  AccountCardPresentationSnapshot s{foundation::AccountID(kit::Uuid::random()), "", "", "", "", "", "", "", "", "",
                                    state, true, false, false, false, "", proxy::Direct{}};
  s.displayName = name;
  s.marketMark = "A";
  s.shareText = "9";
  s.platformQuotaText = "1,000";
  s.actualQuotaText = "900.5";
  s.platformProfitText = "12";
  s.actualProfitText = "-3";
  s.statusText = "状态";
  s.visualState = state;
  s.isUserEnabled = true;
  s.proxyText = "代理";
  s.proxyStatus = std::move(proxyStatus);
  return s;
}

struct AccountListWindow : testing::GtkReady {
  AccountListPort port;
  std::shared_ptr<V3HomepageDisplayModel> model = V3HomepageDisplayModel::create(port.connection());
  Gtk::Window window;
  std::unique_ptr<V3AccountListView> list;

  AccountListWindow() {
    list = std::make_unique<V3AccountListView>(model);
    list->set_size_request(300, 620);
    window.set_child(*list);
    window.set_default_size(300, 620);
    SheetHost::of(window);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && list->get_width() > 0; }));
    XTestPointer::placeApart(window);
    testing::settle();
  }
  ~AccountListWindow() {
    if (auto* host = SheetHost::find(window)) {
      while (host->hasAttachedSheet()) host->endSheet(1001);
    }
    for (int i = 0; i < 8; ++i) port.release();
    testing::settle();
    window.unset_child();
    list.reset();
  }

  void show(std::vector<AccountCardPresentationSnapshot> accounts) {
    executor::HomepageDisplaySnapshot snapshot;
    snapshot.accounts = std::move(accounts);
    auto expected = snapshot.accounts;
    port.source->publish(std::move(snapshot));
    ASSERT_TRUE(testing::runUntil([&] { return model->snapshot() && model->snapshot()->accounts == expected; }));
    testing::settle();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> shown;
    for (auto* card : list->cardsInOrder()) shown.push_back(card->snapshot().displayName);
    return shown;
  }
  // A real click in the middle of a widget (again while another test's window covers it).
  static bool press(Gtk::Widget& widget, double x = -1, double y = -1) {
    if (x < 0) x = widget.get_width() / 2.0;
    if (y < 0) y = widget.get_height() / 2.0;
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (XTestPointer::click(widget, x, y)) return true;
      testing::runFor(50ms);
    }
    return false;
  }
  SheetHost& sheets() { return SheetHost::of(window); }
};

TEST(V3AccountListGui, CardsFollowTheModelsOrderAndAreMadeOnce) {
  AccountListWindow w;
  EXPECT_TRUE(w.list->emptyLabel().get_visible());
  EXPECT_EQ(w.list->emptyLabel().get_text(), "当前用户暂无显示的账号\n请从左下角用户菜单进入设置");
  EXPECT_TRUE(w.list->cardsInOrder().empty());

  auto a = listAccount("A", AccountCardVisualState::online);
  auto b = listAccount("b", AccountCardVisualState::online);
  auto c = listAccount("c", AccountCardVisualState::online);
  w.show({b, a, c});
  EXPECT_EQ(w.names(), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_FALSE(w.list->emptyLabel().get_visible());
  const auto firstCards = w.list->cardsInOrder();
  const int refills = w.list->refillCountForValidation();
  for (auto* card : firstCards) EXPECT_EQ(card->get_width(), 300 - 32);

  // New values in the same order: every card updated in place, the column not refilled.
  b.actualProfitText = "7";
  w.show({b, a, c});
  EXPECT_EQ(w.list->cardsInOrder(), firstCards);
  EXPECT_EQ(w.list->refillCountForValidation(), refills);
  EXPECT_EQ(w.list->card(b.id)->amountValuesForValidation()[2], "+7");

  // b goes offline and moves to the end; then it goes: its card goes with it, the others stay.
  b.visualState = AccountCardVisualState::offline;
  w.show({a, b, c});
  EXPECT_EQ(w.names(), (std::vector<std::string>{"A", "c", "b"}));
  EXPECT_EQ(w.list->card(a.id), firstCards[0]);
  EXPECT_EQ(w.list->card(b.id), firstCards[1]);
  EXPECT_EQ(w.list->refillCountForValidation(), refills + 1);
  w.show({a, c});
  EXPECT_EQ(w.names(), (std::vector<std::string>{"A", "c"}));
  EXPECT_EQ(w.list->card(b.id), nullptr);
  EXPECT_EQ(w.list->card(c.id), firstCards[2]);
  w.show({});
  EXPECT_TRUE(w.list->cardsInOrder().empty());
  EXPECT_TRUE(w.list->emptyLabel().get_visible());

  // The list lets go of the model when it goes.
  const auto observers = w.model->observerCount();
  w.window.unset_child();
  w.list.reset();
  EXPECT_EQ(w.model->observerCount(), observers - 1);
}

TEST(V3AccountListGui, ButtonsSendTheirCommandAndWaitForTheAnswer) {
  AccountListWindow w;
  auto a = listAccount("A", AccountCardVisualState::loggedOut);
  auto b = listAccount("B", AccountCardVisualState::loggedOut);
  int edited = 0;
  w.model->onEditAccount = [&](const foundation::AccountID& id) { edited += id == a.id ? 1 : 100; };
  w.show({a, b});
  V3AccountCardView& cardA = *w.list->card(a.id);
  V3AccountCardView& cardB = *w.list->card(b.id);

  ASSERT_TRUE(AccountListWindow::press(cardA.loginButton()));
  ASSERT_TRUE(testing::runUntil([&] { return w.port.count(cmd::Login{a.id}) == 1; }));
  testing::settle();
  EXPECT_FALSE(cardA.loginButton().get_sensitive());
  EXPECT_TRUE(cardB.loginButton().get_sensitive());
  EXPECT_TRUE(cardA.webButton().get_sensitive());
  w.port.release();
  ASSERT_TRUE(testing::runUntil([&] { return cardA.loginButton().get_sensitive(); }));
  EXPECT_EQ(w.port.count(cmd::Login{a.id}), 1);

  ASSERT_TRUE(AccountListWindow::press(cardA.webButton()));
  ASSERT_TRUE(testing::runUntil([&] { return w.port.count(cmd::OpenAccountWeb{a.id}) == 1; }));
  ASSERT_TRUE(AccountListWindow::press(cardA.editButton()));
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(w.port.sent->size(), 2u);
}

TEST(V3AccountListGui, LogOutAsksNamingTheAccountAndSendsOnlyOnConfirmation) {
  AccountListWindow w;
  auto offline = listAccount("离线号", AccountCardVisualState::loggedOut);
  auto online = listAccount("在线号", AccountCardVisualState::online);
  w.show({online, offline});

  // A logged-out account: a notice, nothing sent.
  ASSERT_TRUE(AccountListWindow::press(w.list->card(offline.id)->logoutButton()));
  ASSERT_TRUE(testing::runUntil([&] { return w.sheets().hasAttachedSheet(); }));
  EXPECT_EQ(w.list->card(offline.id)->logoutDialogForValidation(), nullptr);
  w.sheets().endSheet(1000);
  testing::settle();

  // An online account: the dialog names it; Escape sends nothing, Return sends the log-out.
  V3AccountCardView& card = *w.list->card(online.id);
  for (unsigned long key : {0xff1bul /* Escape */, 0xff0dul /* Return */}) {
    ASSERT_TRUE(AccountListWindow::press(card.logoutButton()));
    ASSERT_TRUE(testing::runUntil([&] { return w.sheets().hasAttachedSheet(); }));
    auto dialog = card.logoutDialogForValidation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->messageText(), "退出账号 在线号？");
    EXPECT_EQ(dialog->informativeText(), "确认退出后，这个账号的计划会停止；重新登录后不会自动开始。");
    ASSERT_TRUE(XTestPointer::key(w.window, key));
    ASSERT_TRUE(testing::runUntil([&] { return !w.sheets().hasAttachedSheet(); }));
    testing::settle();
    EXPECT_EQ(w.port.count(cmd::LogOutAccount{online.id}), key == 0xff0dul ? 1 : 0);
  }
  EXPECT_EQ(w.port.sent->size(), 1u);

  // The card's menu opens the same flow; a card gone before the answer sends nothing.
  card.actionsForValidation()->activate_action("logout");
  ASSERT_TRUE(testing::runUntil([&] { return w.sheets().hasAttachedSheet(); }));
  w.show({offline});
  w.sheets().endSheet(1000);
  testing::settle();
  EXPECT_EQ(w.port.count(cmd::LogOutAccount{online.id}), 1);
}

TEST(V3AccountListGui, ToggleSendsTheOtherStateAndWaitsForTheSnapshot) {
  AccountListWindow w;
  auto a = listAccount("A", AccountCardVisualState::online);
  w.show({a});
  V3AccountCardView& card = *w.list->card(a.id);
  V3WalletToggle& toggle = card.enabledToggle();
  EXPECT_EQ(toggle.index(), 1);
  ASSERT_TRUE(AccountListWindow::press(toggle, toggle.get_width() * 0.25, toggle.get_height() / 2.0));
  ASSERT_TRUE(testing::runUntil([&] { return w.port.count(cmd::SetAccountEnabled{a.id, false}) == 1; }));
  EXPECT_EQ(toggle.index(), 1);
  EXPECT_FALSE(toggle.isEnabled());  // its command is in flight
  w.port.release();
  a.isUserEnabled = false;
  w.show({a});
  EXPECT_EQ(toggle.index(), 0);
  EXPECT_TRUE(toggle.isEnabled());
  EXPECT_TRUE(card.loginButton().gray());
}

TEST(V3AccountListGui, FontChoiceReachesEveryCardAndTheRecoveryItemFlips) {
  auto store = std::make_shared<kit::SettingsStore>();
  V3AccountCardFont::useStore(store);
  V3AccountCardView::useSettingsStore(store);
  AccountListWindow w;
  auto a = listAccount("A", AccountCardVisualState::online);
  auto b = listAccount("B", AccountCardVisualState::online);
  w.show({a, b});
  V3AccountCardView& cardA = *w.list->card(a.id);
  V3AccountCardView& cardB = *w.list->card(b.id);
  ASSERT_EQ(V3AccountCardFont::current(), V3AccountCardFont::jakarta);

  // A right click opens the card's menu: 退出账号, 所属用户…, the two fonts.
  testing::click(cardA);
  ASSERT_TRUE(testing::runUntil([&] { return cardA.contextMenuForValidation().get_visible(); }));
  auto model = cardA.contextMenuForValidation().get_menu_model();
  ASSERT_EQ(model->get_n_items(), 2);
  std::vector<std::string> labels;
  for (int section = 0; section < 2; ++section) {
    auto items = model->get_item_link(section, Gio::MenuModel::Link::SECTION);
    for (int i = 0; i < items->get_n_items(); ++i) {
      auto label = items->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
      labels.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"退出账号", "所属用户…", "字体：Plus Jakarta Sans", "字体：Urbanist"}));
  cardA.actionsForValidation()->activate_action("font", Glib::Variant<Glib::ustring>::create("Urbanist"));
  cardA.contextMenuForValidation().popdown();
  EXPECT_EQ(V3AccountCardFont::current(), V3AccountCardFont::urbanist);
  auto fontOf = [](V3AccountCardView& card) {
    auto state = card.actionsForValidation()->lookup_action("font")->get_state_variant();
    return std::string(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(state).get());
  };
  EXPECT_EQ(fontOf(cardB), "Urbanist");
  cardB.actionsForValidation()->activate_action("font", Glib::Variant<Glib::ustring>::create("NoSuchFont"));
  EXPECT_EQ(V3AccountCardFont::current(), V3AccountCardFont::urbanist);

  // 登录时优先自动恢复: on by default, flipped twice back to on.
  auto recovery = [&] {
    auto state = cardA.actionsForValidation()->lookup_action("recovery")->get_state_variant();
    return Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(state).get();
  };
  EXPECT_TRUE(recovery());
  cardA.actionsForValidation()->activate_action("recovery");
  EXPECT_FALSE(recovery());
  EXPECT_EQ(store->string(platform::V3SessionRecoveryPreferences::key(a.id.rawValue())), "false");
  cardA.actionsForValidation()->activate_action("recovery");
  EXPECT_TRUE(recovery());
  V3AccountCardFont::setCurrent(V3AccountCardFont::jakarta);
}

TEST(V3AccountListGui, ProxyLineClickChecksOnlyWhileCheckable) {
  AccountListWindow w;
  auto a = listAccount("A", AccountCardVisualState::online, proxy::NotChecked{});
  w.show({a});
  V3AccountCardView& card = *w.list->card(a.id);
  ASSERT_TRUE(card.proxyCheckable());
  // 3 beside the line's right end (but not on the toggle) still counts.
  const V3Frame line = card.proxyFrameInCard();
  ASSERT_TRUE(AccountListWindow::press(card, line.x - 3, line.y + line.height / 2));
  ASSERT_TRUE(testing::runUntil([&] { return w.port.count(cmd::CheckAccountProxy{a.id}) == 1; }));
  w.port.release();

  for (executor::AccountCardProxyStatus status : {executor::AccountCardProxyStatus{proxy::Checking{}},
                                                  executor::AccountCardProxyStatus{proxy::Direct{}}}) {
    a.proxyStatus = status;
    w.show({a});
    EXPECT_FALSE(card.proxyCheckable());
    const V3Frame shown = card.proxyFrameInCard();
    ASSERT_TRUE(AccountListWindow::press(card, shown.x - 3, shown.y + shown.height / 2));
    testing::settle();
  }
  EXPECT_EQ(w.port.count(cmd::CheckAccountProxy{a.id}), 1);
}

TEST(V3AccountListGui, LampsBreatheOnlyOnScreenAndHoverGrowsTheFace) {
  AccountListWindow w;
  auto a = listAccount("A", AccountCardVisualState::online);
  auto c = listAccount("C", AccountCardVisualState::needsAssistance);
  c.requiresManualAssistance = true;
  w.show({a, c});
  V3AccountCardView& cardA = *w.list->card(a.id);
  V3AccountCardView& cardC = *w.list->card(c.id);
  EXPECT_EQ(cardA.lampClassForValidation(), "online");
  EXPECT_TRUE(cardA.lampBreathing());
  EXPECT_FALSE(cardA.assistanceLampVisible());
  EXPECT_EQ(cardC.lampClassForValidation(), "needsAssistance");
  EXPECT_FALSE(cardC.lampBreathing());
  EXPECT_TRUE(cardC.assistanceLampVisible());
  EXPECT_TRUE(cardC.assistanceLampBreathing());
  EXPECT_EQ(cardC.assistanceLampFrameForValidation().x - cardC.lampFrameForValidation().x, 42);
  EXPECT_EQ(cardC.statusForValidation(), "状态 · 需要人工协助");

  // Off screen, nothing breathes.
  w.list->set_visible(false);
  testing::settle();
  EXPECT_FALSE(cardA.lampBreathing());
  EXPECT_FALSE(cardC.assistanceLampBreathing());
  w.list->set_visible(true);
  ASSERT_TRUE(testing::runUntil([&] { return cardA.lampBreathing(); }));

  // The pointer over a card grows its face to 101.2 % and deepens its shadow; leaving undoes both.
  // (Other tests share the one pointer: a move is repeated until its card has seen it.)
  XTestPointer::Parking parking(w.window);
  ASSERT_TRUE(testing::runUntil([&] { return XTestPointer::moveTo(cardA, 20, 80) && cardA.hoverShadowShown(); }));
  EXPECT_EQ(cardA.hoverTargetForValidation(), V3AccountCardView::hoverScale);
  ASSERT_TRUE(testing::runUntil([&] { return cardA.bodyScale() == cardA.hoverTargetForValidation(); }));
  ASSERT_TRUE(testing::runUntil([&] {
    return XTestPointer::moveTo(cardC, 20, 80) && cardC.hoverShadowShown() && !cardA.hoverShadowShown();
  }));
  EXPECT_EQ(cardA.hoverTargetForValidation(), 1);
  EXPECT_EQ(cardC.hoverTargetForValidation(), V3AccountCardView::hoverScale);
  ASSERT_TRUE(testing::runUntil([&] { return cardA.bodyScale() == cardA.hoverTargetForValidation(); }));
}

TEST(V3AccountListGui, FocusScrollsTheCardIntoViewAndAWindowlessCardAsksApplicationModal) {
  AccountListWindow w;
  std::vector<AccountCardPresentationSnapshot> accounts;
  for (int i = 0; i < 8; ++i) accounts.push_back(listAccount("账号" + std::to_string(i), AccountCardVisualState::online));
  w.show(accounts);
  auto adjustment = w.list->scroller().get_vadjustment();
  EXPECT_EQ(adjustment->get_value(), 0);
  w.list->focusAccount(foundation::AccountID(kit::Uuid::random()));
  EXPECT_EQ(adjustment->get_value(), 0);
  V3AccountCardView* last = w.list->cardsInOrder().back();
  w.list->focusAccount(last->accountID());
  testing::settle();
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(last->gobj(), GTK_WIDGET(w.list->scroller().gobj()), &bounds));
  EXPECT_GT(adjustment->get_value(), 0);
  EXPECT_GE(bounds.origin.y, 0);
  EXPECT_LE(bounds.origin.y + bounds.size.height, w.list->scroller().get_height() + 0.5);

  // A card in no window asks application-modal; its answer still decides.
  V3AccountCardView loose(w.model, listAccount("独立", AccountCardVisualState::online));
  loose.logoutClicked();
  auto dialog = loose.logoutDialogForValidation();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return dialog->modalWindow() != nullptr; }));
  dialog->confirm();
  ASSERT_TRUE(testing::runUntil([&] { return w.port.count(cmd::LogOutAccount{loose.accountID()}) == 1; }));
}

TEST(V3AccountListGui, DisconnectedModelDisablesRemoteControlsButNotEdit) {
  testing::initializeGtkOnce();
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  model->onEditAccount = [](const foundation::AccountID&) {};
  auto a = listAccount("A", AccountCardVisualState::online);
  V3AccountCardView card(model, a);
  EXPECT_FALSE(card.loginButton().get_sensitive());
  EXPECT_FALSE(card.logoutButton().get_sensitive());
  EXPECT_FALSE(card.webButton().get_sensitive());
  EXPECT_FALSE(card.enabledToggle().isEnabled());
  EXPECT_TRUE(card.editButton().get_sensitive());
  // A card made while hidesActionButtons is set hides its buttons; one made before keeps them.
  V3AccountCardView::hidesActionButtons = true;
  V3AccountCardView bare(model, a);
  V3AccountCardView::hidesActionButtons = false;
  EXPECT_FALSE(bare.loginButton().get_visible());
  EXPECT_TRUE(card.loginButton().get_visible());
}

}  // namespace
}  // namespace orv::ui
