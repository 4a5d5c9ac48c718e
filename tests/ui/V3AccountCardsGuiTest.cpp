#include <gtest/gtest.h>

#include <memory>

#include "AccountPagesGuiSupport.h"
#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "support/FakeProxySettingsBackend.h"
#include "ui/V3AccountInfoCards.h"
#include "ui/V3AccountInformationDialog.h"
#include "ui/V3ProxyEditDialog.h"
#include "ui/V3ProxyFormView.h"

namespace orv::ui {
namespace {

using executor::V3AccountInfoSnapshot;
using executor::V3ProxyConnectivityDisplayOutcome;
using executor::V3ProxyNodeSnapshot;

void accountCardsExpectMatchesGolden(Gtk::Widget& widget, const std::string& name) {
  testing::expectMatchesGolden(widget, name);
}

V3ProxyNodeSnapshot proxyNode(std::optional<std::string> checked, std::string port = "1080", bool credential = true,
                              bool missing = false, bool dedicated = false) {
  return V3ProxyNodeSnapshot::make(kit::Uuid::random(), "节点A", "SOCKS5", "10.0.0.8", std::move(port), "user",
                                   credential, dedicated, std::move(checked), missing);
}

V3AccountInfoSnapshot accountRow(bool enabled, std::optional<kit::Uuid> proxyID, std::string proxy = "节点A") {
  return V3AccountInfoSnapshot::make(kit::Uuid::random(), "甲号", enabled, "5", "预设赔率", "不进行核对", std::move(proxy),
                                     "https://h:8443/login", "a001", true, "封盘准备", "", "1000", "向上去整", 3, proxyID);
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

V3SettingsTag* tagOf(Gtk::Widget& widget) {
  if (auto* tag = dynamic_cast<V3SettingsTag*>(&widget)) return tag;
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* tag = tagOf(*child)) return tag;
  }
  return nullptr;
}

struct CardsWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::HORIZONTAL, 12};
  CardsWindow() {
    window.set_default_size(1080, 240);
    box.set_margin_start(16);
    box.set_margin_end(16);
    box.set_margin_top(16);
    box.set_margin_bottom(16);
    box.set_homogeneous(true);
    window.set_child(box);
  }
  void show() {
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::XTestPointer::placeApart(window);
    testing::settle();
  }
};

TEST(V3AccountCardsGui, ProxyCardRowsTagAndStatusColours) {
  CardsWindow fixture;
  struct Case {
    std::optional<std::string> checked;
    std::string shown;
    Rgba color;
  };
  const Case cases[] = {{std::nullopt, "未检测", V3SettingsStyle::txt2},
                        {"300ms", "300ms", V3SettingsStyle::green},
                        {"301ms", "301ms", V3SettingsStyle::danger},
                        {"连接失败", "连接失败", V3SettingsStyle::danger},
                        {"检测超时", "检测超时", V3SettingsStyle::danger}};
  for (const auto& c : cases) {
    V3ProxyInfoCardView card(proxyNode(c.checked));
    EXPECT_EQ(std::string(card.status().get_text()), c.shown);
    EXPECT_EQ(labelColor(card.status()), c.color) << c.shown;
  }
  V3ProxyInfoCardView withPort(proxyNode(std::nullopt));
  V3ProxyInfoCardView withoutPort(proxyNode(std::nullopt, "", false, false, true));
  EXPECT_EQ(std::string(withPort.infoCard().valueLabels()[0]->get_text()), "10.0.0.8:1080");
  EXPECT_EQ(std::string(withPort.infoCard().valueLabels()[1]->get_text()), "已保存");
  EXPECT_EQ(std::string(withoutPort.infoCard().valueLabels()[0]->get_text()), "10.0.0.8");
  EXPECT_EQ(std::string(withoutPort.infoCard().valueLabels()[1]->get_text()), "无");
  EXPECT_EQ(tagOf(withoutPort)->text(), "历史采集专用");
  EXPECT_EQ(tagOf(withPort)->text(), "已保存");
  EXPECT_TRUE(contains(testing::labelTexts(withPort), "SOCKS5"));
}

TEST(V3AccountCardsGui, ProxyCardButtonsAndTheTestDisplay) {
  CardsWindow fixture;
  V3ProxyInfoCardView card(proxyNode("86ms"));
  fixture.box.append(card);
  fixture.show();
  // Buttons without callbacks do nothing.
  card.testButton().performClick();
  card.editButton().performClick();
  card.deleteButton().performClick();
  std::vector<std::string> pressed;
  card.onTest = [&] { pressed.push_back("test"); };
  card.onEdit = [&] { pressed.push_back("edit"); };
  card.onDelete = [&] { pressed.push_back("delete"); };
  testing::click(card.testButton());
  testing::click(card.editButton());
  testing::click(card.deleteButton());
  EXPECT_EQ(pressed, (std::vector<std::string>{"test", "edit", "delete"}));

  card.showTesting();
  EXPECT_EQ(std::string(card.status().get_text()), "检测中…");
  EXPECT_FALSE(card.testButton().isEnabled());
  card.discardStaleTest();
  EXPECT_EQ(std::string(card.status().get_text()), "检测中…");
  EXPECT_TRUE(card.testButton().isEnabled());
  card.showTesting();
  card.applyTestOutcome(V3ProxyConnectivityDisplayOutcome::resultNotSaved());
  EXPECT_EQ(std::string(card.status().get_text()), "检测完成，结果未保存");
  EXPECT_EQ(labelColor(card.status()), V3SettingsStyle::txt2);
  EXPECT_TRUE(card.testButton().isEnabled());
  card.applyTestOutcome(V3ProxyConnectivityDisplayOutcome::timedOut());
  EXPECT_EQ(labelColor(card.status()), V3SettingsStyle::danger);
}

TEST(V3AccountCardsGui, AccountCardSwitchTestAndProxyValue) {
  CardsWindow fixture;
  const auto proxyID = kit::Uuid::random();
  V3AccountInfoCardView direct(accountRow(true, std::nullopt, "直连（本地网络）"));
  V3AccountInfoCardView card(accountRow(false, proxyID, "P300ms"));
  fixture.box.append(direct);
  fixture.box.append(card);
  fixture.show();
  EXPECT_FALSE(direct.testButton().isEnabled());
  EXPECT_TRUE(card.testButton().isEnabled());
  EXPECT_FALSE(card.toggle().isOn());
  // A flip without a callback is ignored; with one it reports the new state and the card keeps it.
  testing::click(card.toggle(), 10, 10, false);
  std::vector<bool> flips;
  card.onToggle = [&](bool on) { flips.push_back(on); };
  testing::click(card.toggle(), 10, 10, false);
  EXPECT_EQ(flips, std::vector<bool>{false});
  EXPECT_EQ(tagOf(card)->text(), "已停用");
  EXPECT_EQ(tagOf(direct)->text(), "已启用");
  auto texts = testing::labelTexts(card);
  for (const char* label : {"实际成数", "赔率来源", "赔率核对", "代理"}) EXPECT_TRUE(contains(texts, label)) << label;

  ASSERT_NE(card.proxyValue(), nullptr);
  card.showTesting();
  EXPECT_EQ(std::string(card.proxyValue()->get_text()), "P300ms · 检测中…");
  EXPECT_FALSE(card.testButton().isEnabled());
  // The colour follows the outcome alone, not the latency-like proxy name.
  card.applyTestOutcome(V3ProxyConnectivityDisplayOutcome::failed());
  EXPECT_EQ(std::string(card.proxyValue()->get_text()), "P300ms · 连接失败");
  EXPECT_EQ(labelColor(*card.proxyValue()), V3SettingsStyle::danger);
  card.applyTestOutcome(V3ProxyConnectivityDisplayOutcome::connected(86));
  EXPECT_EQ(std::string(card.proxyValue()->get_text()), "P300ms · 86ms");
  EXPECT_EQ(labelColor(*card.proxyValue()), V3SettingsStyle::green);
  card.showTesting();
  card.discardStaleTest();
  EXPECT_EQ(std::string(card.proxyValue()->get_text()), "P300ms · 检测中…");
  EXPECT_TRUE(card.testButton().isEnabled());
}

TEST(V3AccountCardsGui, CardsGolden) {
  CardsWindow fixture;
  V3ProxyInfoCardView untested(proxyNode(std::nullopt));
  V3ProxyInfoCardView fast(proxyNode("86ms"));
  V3ProxyInfoCardView slow(proxyNode("301ms", "8080", false));
  V3AccountInfoCardView disabled(accountRow(false, kit::Uuid::random()));
  for (Gtk::Widget* card : std::initializer_list<Gtk::Widget*>{&untested, &fast, &slow, &disabled}) {
    card->set_valign(Gtk::Align::START);
    fixture.box.append(*card);
  }
  fixture.show();
  testing::XTestPointer::park(fixture.box);
  accountCardsExpectMatchesGolden(fixture.box, "account-proxy-cards");
}

// --- The information panel -------------------------------------------------------------------------------

std::vector<V3AccountInformationDialog::Row> playRows(const std::string& prefix, int count) {
  std::vector<V3AccountInformationDialog::Row> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back({prefix + std::to_string(i + 1), "1.5%", "10,000", "50,000"});
  }
  return rows;
}

struct PanelHost : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box content;
  PanelHost() {
    window.set_default_size(900, 1000);
    window.set_child(content);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::XTestPointer::placeApart(window);
  }
};


TEST(V3AccountCardsGui, InformationPanelPlaceholdersAndTabs) {
  PanelHost host;
  {
    auto panel = V3AccountInformationDialog::present("甲号", std::nullopt, std::nullopt, &host.window);
    testing::settle();
    auto texts = testing::labelTexts(*panel->panelForValidation());
    EXPECT_TRUE(contains(texts, "个人资讯"));
    EXPECT_TRUE(contains(texts, "甲号"));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "待获取"), 3);
    EXPECT_TRUE(contains(texts, "尚未获取（共 26 项）"));
    EXPECT_TRUE(contains(texts, "尚未获取完整个人资讯，请登录账号后自动获取"));
    EXPECT_FALSE(panel->saveButton()->get_visible());
    EXPECT_EQ(panel->cancelButton()->title(), "关闭");
    auto* selector = V3AccountInformationDialog::productSelectorOf(*panel);
    ASSERT_NE(selector, nullptr);
    selector->pick(1);
    EXPECT_TRUE(contains(testing::labelTexts(*V3AccountInformationDialog::tableHostOf(*panel)), "尚未获取（共 26 项）"));
    testing::runUntil([&] { return selector->thumbX() == 110; }, std::chrono::seconds(3));
    panel->close();
  }
  V3AccountInformationDialog::BasicRows basic{{"账号", "member01"}, {"信用类型", ""}, {"现金额度", "1,234.56"}, {"盘口", "A"}};
  V3AccountInformationDialog::ProductRows rows{playRows("二", 26), {}};
  auto panel = V3AccountInformationDialog::present("甲号", basic, rows, &host.window);
  testing::settle();
  auto texts = testing::labelTexts(*panel->panelForValidation());
  EXPECT_FALSE(contains(texts, "待获取"));
  EXPECT_TRUE(contains(texts, "退水 / 限额由账号登录后自动获取，不手工填写"));
  auto* selector = V3AccountInformationDialog::productSelectorOf(*panel);
  auto* table = V3AccountInformationDialog::tableHostOf(*panel);
  ASSERT_NE(selector, nullptr);
  ASSERT_NE(table, nullptr);
  // The panel opens on "奥凡网盘", which has no rows here.
  EXPECT_EQ(selector->selectedIndex(), 0);
  EXPECT_TRUE(contains(testing::labelTexts(*table), "尚未获取（共 26 项）"));
  selector->pick(1);
  auto shown = testing::labelTexts(*table);
  EXPECT_TRUE(contains(shown, "二1"));
  EXPECT_TRUE(contains(shown, "二26"));
  EXPECT_FALSE(contains(shown, "尚未获取（共 26 项）"));
  selector->pick(0);
  EXPECT_TRUE(contains(testing::labelTexts(*table), "尚未获取（共 26 项）"));
  testing::runUntil([&] { return selector->thumbX() == 0; }, std::chrono::seconds(3));
  panel->close();
}

TEST(V3AccountCardsGui, InformationPanelGolden) {
  PanelHost host;
  V3AccountInformationDialog::BasicRows basic{{"账号", "member01"}, {"信用类型", "现金"}, {"现金额度", "1,234.56"}, {"盘口", "A"}};
  V3AccountInformationDialog::ProductRows rows{playRows("二", 26), playRows("盘", 6)};
  auto panel = V3AccountInformationDialog::show("甲号", basic, rows, &host.window);
  V3AccountInformationDialog::productSelectorOf(*panel)->pick(0);
  testing::settle();
  testing::XTestPointer::park(host.content);
  accountCardsExpectMatchesGolden(*panel->panelForValidation(), "account-information-panel");
  panel->close();
}

// --- The proxy edit panel ----------------------------------------------------------------------------------

TEST(V3AccountCardsGui, ProxyPanelWithASavedCredentialSendsNoPasswordUntilOneIsTyped) {
  PanelHost host;
  auto backend = std::make_shared<test::FakeProxySettingsBackend>();
  auto node = proxyNode(std::nullopt);
  int saved = 0;
  auto panel = V3ProxyEditDialog::present(node, &host.window, backend, [&] { ++saved; });
  auto* form = V3ProxyEditDialog::formOf(*panel);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->passField().text(), "••••••••");
  EXPECT_EQ(form->passField().placeholder(), "已保存；修改时直接输入新密码");
  EXPECT_EQ(form->kindSelect().title(), "SOCKS5");
  EXPECT_EQ(form->portField().text(), "1080");
  // An incomplete form saves nothing.
  form->portField().setText("70000");
  panel->saveTapped();
  testing::settle();
  EXPECT_EQ(backend->script.calls().size(), 0u);
  form->portField().setText(" 1081 ");
  panel->saveTapped();
  ASSERT_TRUE(testing::runUntil([&] { return !panel->isOpen(); }));
  EXPECT_EQ(saved, 1);
  auto calls = backend->script.callsOf("updateProxyReplacing");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"节点A", "SOCKS5", "10.0.0.8", " 1081 ", "user", ""}));
  EXPECT_EQ(calls[0].flags, (std::vector<bool>{false, false}));

  auto typed = V3ProxyEditDialog::present(node, &host.window, backend, nullptr);
  V3ProxyEditDialog::formOf(*typed)->passField().setText("新密码");
  typed->saveTapped();
  ASSERT_TRUE(testing::runUntil([&] { return !typed->isOpen(); }));
  EXPECT_EQ(backend->script.callsOf("updateProxyReplacing").back().texts.back(), "新密码");
}

TEST(V3AccountCardsGui, ProxyPanelOfALostCredentialAsksForBothAndReportsAFailedReplacement) {
  PanelHost host;
  auto backend = std::make_shared<test::FakeProxySettingsBackend>();
  auto node = proxyNode(std::nullopt, "1080", true, true);
  node.username.clear();
  int saved = 0;
  auto panel = V3ProxyEditDialog::present(node, &host.window, backend, [&] { ++saved; });
  auto* form = V3ProxyEditDialog::formOf(*panel);
  EXPECT_EQ(form->passField().text(), "");
  EXPECT_EQ(form->passField().placeholder(), "凭据已丢失，请重新输入密码");
  EXPECT_EQ(form->userField().placeholder(), "凭据已丢失，请重新输入账号");
  form->userField().setText("u2");
  form->passField().setText("p2");
  panel->saveTapped();
  ASSERT_TRUE(testing::runUntil([&] { return !panel->isOpen(); }));
  auto calls = backend->script.callsOf("updateProxyReplacing");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].flags, (std::vector<bool>{false, true}));
  EXPECT_EQ(saved, 1);

  // A port that cannot replace a lost credential refuses: the panel stays with the input, no onSaved.
  backend->useDefaultReplacingUpdate = true;
  auto again = V3ProxyEditDialog::present(node, &host.window, backend, [&] { ++saved; });
  V3ProxyEditDialog::formOf(*again)->userField().setText("u3");
  again->saveTapped();
  ASSERT_TRUE(testing::runUntil([&] { return testing::topSheetShows(host.window, "保存代理节点失败"); }));
  EXPECT_TRUE(testing::topSheetShows(host.window, V3SettingsAlert::kDefaultSaveFailureDetail));
  EXPECT_TRUE(again->isOpen());
  EXPECT_EQ(V3ProxyEditDialog::formOf(*again)->userField().text(), "u3");
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(testing::pressSheetButton(host.window, "知道了"));
  again->close();
}

TEST(V3AccountCardsGui, ProxyPanelWithoutABackendOnlyShows) {
  PanelHost host;
  auto node = proxyNode(std::nullopt, "1080", false);
  auto panel = V3ProxyEditDialog::present(node, &host.window, nullptr, nullptr);
  auto* form = V3ProxyEditDialog::formOf(*panel);
  EXPECT_EQ(form->passField().text(), "");
  EXPECT_EQ(form->passField().placeholder(), "无鉴权时可留空");
  EXPECT_TRUE(panel->saveButton()->get_visible());
  panel->saveTapped();
  testing::settle();
  EXPECT_TRUE(panel->isOpen());
  auto texts = testing::labelTexts(*panel->panelForValidation());
  EXPECT_TRUE(contains(texts, "编辑代理节点"));
  EXPECT_TRUE(contains(texts, "修改后保存会写回这张代理信息卡"));
  panel->close();
}

}  // namespace
}  // namespace orv::ui
