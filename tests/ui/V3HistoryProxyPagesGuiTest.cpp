#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <stdexcept>

#include "UiGuiSupport.h"
#include "support/FakeHistoryProxyBackend.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3HistoryProxySettings.h"
#include "ui/V3ProxyFormRules.h"
#include "ui/V3SettingsPage.h"

namespace orv::ui {
namespace {

std::vector<std::string> historyProxySheetTexts(Gtk::Window& window) {
  std::vector<std::string> texts;
  auto* host = SheetHost::find(window);
  if (host == nullptr || host->attachedSheet() == nullptr) return texts;
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_visible()) {
      texts.push_back(label->get_text());
    }
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) collect(*child);
  };
  collect(*host->attachedSheet());
  return texts;
}

void endHistoryProxySheet(Gtk::Window& window, int code = 0) {
  if (auto* host = SheetHost::find(window)) host->endSheet(code);
}

void fillHistoryProxyForm(V3HistoryProxyFormView& form, const std::string& name, const std::string& host,
                          const std::string& port, const std::string& user = "", const std::string& password = "") {
  form.nameField().editorForValidation().set_text(name);
  form.hostField().editorForValidation().set_text(host);
  form.portField().editorForValidation().set_text(port);
  form.userField().editorForValidation().set_text(user);
  form.passField().editorForValidation().set_text(password);
}

kit::Uuid historyProxyNodeID(std::uint8_t n) {
  kit::Uuid::Bytes bytes{};
  bytes[0] = n;
  return kit::Uuid(bytes);
}

struct HistoryProxyWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL};
  HistoryProxyWindow() {
    window.set_default_size(1000, 900);
    window.set_child(box);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
  }
  ~HistoryProxyWindow() {
    if (auto* host = SheetHost::find(window)) {
      while (host->hasAttachedSheet()) host->endSheet(0);
    }
  }
};

TEST(V3HistoryProxyPagesGui, AddNodePageChecksThenSavesOnceAsTyped) {
  HistoryProxyWindow fixture;
  int saved = 0;
  auto* page = Gtk::make_managed<V3HistoryProxySettingsView>(nullptr, [&] { ++saved; });
  page->set_vexpand(true);
  fixture.box.append(*page);
  auto& form = page->form();
  EXPECT_EQ(form.kindTitle(), "HTTP");

  // Incomplete comes before the missing backend.
  fillHistoryProxyForm(form, "   ", "10.0.0.2", "1080");
  testing::click(page->saveButton());
  EXPECT_EQ(historyProxySheetTexts(fixture.window),
            (std::vector<std::string>{"保存代理节点失败", "端口必须是 1～65535 的数字，名称、地址不能为空；请检查后重试。"}));
  endHistoryProxySheet(fixture.window);
  fillHistoryProxyForm(form, "新加坡", "10.0.0.2", "1080");
  testing::click(page->saveButton());
  EXPECT_EQ(historyProxySheetTexts(fixture.window), (std::vector<std::string>{"保存代理节点失败", "采集代理后端未接线。"}));
  endHistoryProxySheet(fixture.window);
  EXPECT_EQ(form.nameField().text(), "新加坡");

  // With a store: one save at a time, the texts as typed.
  auto backend = std::make_shared<test::FakeHistoryProxyBackend>();
  page->backend = backend;
  backend->script.hold("createNode");
  form.kindSelector().pick(1);
  fillHistoryProxyForm(form, "新加坡", "10.0.0.2", " 8080 ", "u", "p");
  form.passField().focusAndSelectAll();
  EXPECT_TRUE(testing::pressKey(form.passField(), GDK_KEY_Return));  // Return saves like the button
  EXPECT_TRUE(page->saving());
  EXPECT_FALSE(page->saveButton().isEnabled());
  EXPECT_EQ(page->saveButton().title(), "保存中…");
  testing::click(page->saveButton());
  EXPECT_TRUE(testing::pressKey(form.passField(), GDK_KEY_Return));
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.waiting("createNode") == 1; }));
  ASSERT_EQ(backend->script.count("createNode"), 1u);
  EXPECT_EQ(backend->script.callsOf("createNode")[0].texts,
            (std::vector<std::string>{"新加坡", "SOCKS5", "10.0.0.2", " 8080 ", "u", "p"}));

  // A store error shows its message; any other error the general advice; the form stays.
  backend->script.failWith("createNode", V3HistoryProxyBackendException(V3HistoryProxyBackendError::duplicateName));
  backend->script.release("createNode");
  ASSERT_TRUE(testing::runUntil([&] { return !page->saving(); }));
  EXPECT_EQ(historyProxySheetTexts(fixture.window),
            (std::vector<std::string>{"保存代理节点失败", "已经有同名的代理节点，请换一个名称。"}));
  endHistoryProxySheet(fixture.window);
  EXPECT_EQ(page->saveButton().title(), "保存并添加");
  EXPECT_TRUE(page->saveButton().isEnabled());
  backend->script.failWith("createNode", std::runtime_error("disk"));
  testing::click(page->saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return !page->saving(); }));
  EXPECT_EQ(historyProxySheetTexts(fixture.window),
            (std::vector<std::string>{"保存代理节点失败", V3SettingsAlert::kDefaultSaveFailureDetail}));
  endHistoryProxySheet(fixture.window);
  EXPECT_EQ(form.portField().text(), " 8080 ");
  EXPECT_EQ(saved, 0);

  // Success: the form empties (HTTP, the open placeholder), onSaved runs, then the notice.
  backend->script.succeed("createNode");
  testing::click(page->saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return !page->saving(); }));
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(form.nameField().text(), "");
  EXPECT_EQ(form.passField().text(), "");
  EXPECT_EQ(form.kindTitle(), "HTTP");
  EXPECT_EQ(historyProxySheetTexts(fixture.window),
            (std::vector<std::string>{"代理添加成功", "节点已保存，可在右侧代理卡片中查看和检测。"}));
}

TEST(V3HistoryProxyPagesGui, CardShowsTheNodeAndItsTestStates) {
  HistoryProxyWindow fixture;
  V3HistoryProxyNodeSnapshot node{historyProxyNodeID(1), "新加坡", "SOCKS5", "10.0.0.2", "1080", "u", true};
  auto* card = Gtk::make_managed<V3HistoryProxyInfoCardView>(node, std::nullopt);
  card->set_size_request(272, -1);  // as wide as in the aside column
  card->set_halign(Gtk::Align::START);
  fixture.box.append(*card);
  ASSERT_EQ(card->valueLabelsForValidation().size(), 2u);
  EXPECT_EQ(card->valueLabelsForValidation()[0]->get_text(), "10.0.0.2:1080");
  EXPECT_EQ(card->valueLabelsForValidation()[1]->get_text(), "已保存");
  EXPECT_EQ(card->statusLabel().get_text(), "未检测");
  int tests = 0, edits = 0, deletes = 0;
  card->onTest = [&] { ++tests; };
  card->onEdit = [&] { ++edits; };
  card->onDelete = [&] { ++deletes; };
  for (auto* button : {&card->testButton(), &card->editButton(), &card->deleteButton()}) testing::click(*button);
  EXPECT_EQ(tests + edits + deletes, 3);
  card->showTesting();
  EXPECT_EQ(card->statusLabel().get_text(), "检测中…");
  EXPECT_FALSE(card->testButton().isEnabled());
  EXPECT_TRUE(card->editButton().isEnabled());
  card->discardStaleTest();
  EXPECT_EQ(card->statusLabel().get_text(), "检测中…");
  EXPECT_TRUE(card->testButton().isEnabled());
  card->showTesting();
  card->applyTestOutcome(V3HistoryProxyTestOutcome::connected(1234));
  EXPECT_EQ(card->statusLabel().get_text(), "1234ms");
  EXPECT_TRUE(card->testButton().isEnabled());
  testing::expectMatchesGolden(*card, "history-proxy-card");
}

TEST(V3HistoryProxyPagesGui, EditPanelSendsThePasswordOnlyWhenTouched) {
  HistoryProxyWindow fixture;
  V3HistoryProxyNodeSnapshot node{historyProxyNodeID(2), "东京", "VMESS", "10.0.0.3", "1080", "u", true};
  // Without a store "保存" is disabled, the panel filled in.
  auto disabled = V3HistoryProxyEditDialog::present(node, &fixture.window, nullptr, nullptr);
  EXPECT_FALSE(disabled->saveButton()->isEnabled());
  auto* loaded = V3HistoryProxyEditDialog::formOf(*disabled);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->nameField().text(), "东京");
  EXPECT_EQ(loaded->kindTitle(), "HTTP");  // an unknown kind selects nothing
  EXPECT_EQ(loaded->kindSelector().selectedIndex(), -1);
  EXPECT_EQ(loaded->passField().text(), kSavedPasswordMask);
  EXPECT_EQ(loaded->passField().placeholder(), "已保存；修改时直接输入新密码");
  disabled->close();

  auto backend = std::make_shared<test::FakeHistoryProxyBackend>();
  int saved = 0;
  auto panel = V3HistoryProxyEditDialog::present(node, &fixture.window, backend, [&] { ++saved; });
  auto* form = V3HistoryProxyEditDialog::formOf(*panel);
  form->hostField().editorForValidation().set_text("10.0.0.9");
  testing::click(*panel->saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return saved == 1; }));
  EXPECT_FALSE(panel->isOpen());
  auto calls = backend->script.callsOf("updateNode");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, node.id);
  EXPECT_EQ(calls[0].texts[2], "10.0.0.9");
  EXPECT_EQ(calls[0].flags, (std::vector<bool>{false}));  // untouched mask: no password

  // A cleared field sends an empty password; an incomplete form sends nothing.
  panel = V3HistoryProxyEditDialog::present(node, &fixture.window, backend, [&] { ++saved; });
  form = V3HistoryProxyEditDialog::formOf(*panel);
  form->portField().editorForValidation().set_text("70000");
  testing::click(*panel->saveButton());
  EXPECT_EQ(historyProxySheetTexts(fixture.window),
            (std::vector<std::string>{"保存代理节点失败", "端口必须是 1～65535 的数字，名称、地址不能为空；请检查后重试。"}));
  endHistoryProxySheet(fixture.window);
  EXPECT_TRUE(panel->isOpen());
  form->portField().editorForValidation().set_text("1080");
  form->passField().editorForValidation().set_text("");
  backend->script.failWith("updateNode", V3HistoryProxyBackendException(V3HistoryProxyBackendError::notFound));
  testing::click(*panel->saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.count("updateNode") == 2; }));
  testing::settle();
  EXPECT_EQ(historyProxySheetTexts(fixture.window),
            (std::vector<std::string>{"保存代理节点失败", "这个代理节点已不存在，请刷新后重试。"}));
  endHistoryProxySheet(fixture.window);
  EXPECT_TRUE(panel->isOpen());
  calls = backend->script.callsOf("updateNode");
  EXPECT_EQ(calls[1].flags, (std::vector<bool>{true}));
  EXPECT_EQ(calls[1].texts[5], "");
  panel->close();
}

TEST(V3HistoryProxyPagesGui, SettingsPageTestsEditsAndDeletesThroughItsCards) {
  HistoryProxyWindow fixture;
  auto backend = std::make_shared<test::FakeHistoryProxyBackend>();
  backend->nodes = {{historyProxyNodeID(1), "新加坡", "SOCKS5", "10.0.0.2", "1080", "", false},
                    {historyProxyNodeID(2), "东京", "HTTP", "10.0.0.3", "3128", "u", true}};
  backend->outcomes.emplace(historyProxyNodeID(1), V3HistoryProxyTestOutcome::connected(87));
  V3SettingsPageSource source;
  source.historyProxyBackend = backend;
  auto* page = Gtk::make_managed<V3SettingsPageView>([&] { return source; }, V3SettingsSection::proxy);
  page->set_size_request(1512, 800);
  fixture.window.set_default_size(1600, 900);
  fixture.box.append(*page);
  ASSERT_TRUE(testing::runUntil([&] { return page->proxyNodesForValidation().size() == 2; }));
  auto cards = [&] {
    std::vector<V3HistoryProxyInfoCardView*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* card = dynamic_cast<V3HistoryProxyInfoCardView*>(&widget)) found.push_back(card);
      for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) walk(*child);
    };
    walk(*page->asideViewForValidation());
    return found;
  };
  ASSERT_EQ(cards().size(), 2u);
  EXPECT_TRUE(dynamic_cast<V3HistoryProxySettingsView*>(page->contentViewForValidation()) != nullptr);

  // 检测: the card shows the time, and a rebuilt card keeps it.
  backend->script.hold("testNode");
  testing::click(cards()[0]->testButton());
  EXPECT_EQ(cards()[0]->statusLabel().get_text(), "检测中…");
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.waiting("testNode") == 1; }));
  backend->script.release("testNode");
  ASSERT_TRUE(testing::runUntil([&] { return cards()[0]->statusLabel().get_text() == "87ms"; }));
  page->show(V3SettingsSection::proxy);
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.count("listNodes") >= 2 && cards().size() == 2; }));
  testing::settle();
  EXPECT_EQ(cards()[0]->statusLabel().get_text(), "87ms");

  // A test answer from an earlier backend is dropped.
  backend->script.hold("testNode");
  testing::click(cards()[1]->testButton());
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.waiting("testNode") == 1; }));
  auto other = std::make_shared<test::FakeHistoryProxyBackend>();
  other->nodes = backend->nodes;
  source.historyProxyBackend = other;
  backend->script.release("testNode");
  testing::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(cards()[1]->statusLabel().get_text(), "检测中…");
  EXPECT_TRUE(cards()[1]->testButton().isEnabled());
  source.historyProxyBackend = backend;

  // 编辑: the dialog saves through the store, then the list reloads.
  const auto listsBefore = backend->script.count("listNodes");
  testing::click(cards()[1]->editButton());
  auto* host = SheetHost::find(fixture.window);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->hasAttachedSheet());
  std::function<V3HistoryProxyFormView*(Gtk::Widget&)> findForm = [&](Gtk::Widget& widget) -> V3HistoryProxyFormView* {
    if (auto* form = dynamic_cast<V3HistoryProxyFormView*>(&widget)) return form;
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling())
      if (auto* form = findForm(*child)) return form;
    return nullptr;
  };
  auto* editForm = findForm(*host->attachedSheet());
  ASSERT_NE(editForm, nullptr);
  EXPECT_EQ(editForm->nameField().text(), "东京");
  editForm->nameField().editorForValidation().set_text("东京2");
  editForm->passField().focusAndSelectAll();
  EXPECT_TRUE(testing::pressKey(editForm->passField(), GDK_KEY_Return));
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.count("listNodes") > listsBefore; }));
  EXPECT_FALSE(host->hasAttachedSheet());
  ASSERT_EQ(backend->script.count("updateNode"), 1u);
  EXPECT_EQ(backend->script.callsOf("updateNode")[0].texts[0], "东京2");

  // 删除: asked first; "取消" deletes nothing, "删除" deletes and reloads.
  testing::click(cards()[0]->deleteButton());
  EXPECT_EQ(historyProxySheetTexts(fixture.window)[0], "确定删除采集代理节点「新加坡」？");
  endHistoryProxySheet(fixture.window, 1001);
  EXPECT_EQ(backend->script.count("deleteNode"), 0u);
  backend->script.failWith("deleteNode", V3HistoryProxyBackendException(V3HistoryProxyBackendError::persistenceFailed));
  testing::click(cards()[0]->deleteButton());
  const auto listsBeforeDelete = backend->script.count("listNodes");
  endHistoryProxySheet(fixture.window, 1000);
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.count("listNodes") > listsBeforeDelete; }));
  EXPECT_EQ(backend->script.count("deleteNode"), 1u);
  EXPECT_EQ(historyProxySheetTexts(fixture.window),
            (std::vector<std::string>{"删除代理节点失败", "写入本地配置失败，请稍后重试。"}));
  endHistoryProxySheet(fixture.window);
}

}  // namespace
}  // namespace orv::ui
