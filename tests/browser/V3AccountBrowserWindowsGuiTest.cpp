#include "browser/V3AccountBrowserWindows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WebKitTestSupport.h"

namespace orv::browser {
namespace {

using namespace std::chrono_literals;

const kit::Uuid kAccountA = *kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const kit::Uuid kAccountB = *kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3302");

// The text field of an open sheet with this placeholder, or none.
Gtk::Entry* sheetField(Gtk::Widget& root, const std::string& placeholder) {
  std::vector<Gtk::Widget*> pending{&root};
  while (!pending.empty()) {
    Gtk::Widget* widget = pending.back();
    pending.pop_back();
    if (auto* entry = dynamic_cast<Gtk::Entry*>(widget); entry != nullptr && std::string(entry->get_placeholder_text()) == placeholder) {
      return entry;
    }
    for (auto* child = widget->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      pending.push_back(child);
    }
  }
  return nullptr;
}

class AccountWindowsGuiTest : public ::testing::Test {
 protected:
  AccountWindowsGuiTest() { testing::initializeGtkOnce(); }
};

TEST_F(AccountWindowsGuiTest, LoginWebTipIsNameColonStatusThroughEveryChange) {
  V3AccountWebContentView view("甲", "https://example.test/");
  EXPECT_EQ(view.account().tip(), "甲：未登录");
  EXPECT_EQ(view.platformURL(), "https://example.test/");

  // Without a callback the fill click still changes the status.
  view.fillAccount().run();
  EXPECT_EQ(view.account().tip(), "甲：等待人工完成登录");

  int fills = 0;
  view.onFillAccount = [&fills] { ++fills; };
  view.applyLoginStatus("已登录");
  view.fillAccount().run();
  EXPECT_EQ(fills, 1);
  view.applyLoginStatus("已登录");
  view.updateDisplayName("B");
  EXPECT_EQ(view.account().tip(), "B：已登录");
  EXPECT_EQ(view.account().displayName(), "B");
  EXPECT_EQ(view.loginStatusText(), "已登录");
}

TEST_F(AccountWindowsGuiTest, FetchTipFollowsProgressAndTheWaitingNotice) {
  struct Case {
    int completed;
    int total;
    bool finished;
    std::string tip;
  };
  for (const Case& c : std::vector<Case>{{0, 0, false, "获取配置"},
                                         {5, 0, true, "获取配置"},
                                         {3, 12, false, "获取中 3/12"},
                                         {12, 12, true, "已获取 12/12"},
                                         {13, 12, false, "获取中 13/12"}}) {
    EXPECT_EQ(acquireProgressText(c.completed, c.total, c.finished), c.tip);
  }

  V3AccountCaptureContentView view("", "");
  EXPECT_EQ(view.shownName(), "未命名账号");
  EXPECT_EQ(view.acquire().tip(), "获取配置");
  EXPECT_FALSE(view.acquire().isEnabled());
  EXPECT_FALSE(view.saveAccount().isEnabled());

  view.showWaitingForOpen(true);
  EXPECT_EQ(view.acquire().tip(), "等待开盘后继续获取配置");
  view.applyAcquireProgress(3, 12, false);
  EXPECT_EQ(view.acquire().tip(), "获取中 3/12");

  view.showWaitingForOpen(true);
  EXPECT_EQ(view.acquireProgressTip(), "获取中 3/12");
  view.showWaitingForOpen(false);
  EXPECT_EQ(view.acquire().tip(), "获取中 3/12");
}

TEST_F(AccountWindowsGuiTest, EachButtonRunsItsOwnCallbackOnlyWhileEnabled) {
  V3AccountCaptureContentView capture("乙", "https://example.test/");
  V3TemplateVerificationContentView verification("", "https://example.test/");
  EXPECT_EQ(verification.shownName(), "");
  std::vector<std::string> calls;
  capture.onFillAccount = [&] { calls.push_back("fill"); };
  capture.onAcquire = [&] { calls.push_back("acquire"); };
  capture.onSaveAccount = [&] { calls.push_back("save"); };
  capture.onGenerateTemplate = [&] { calls.push_back("template"); };
  verification.onFillAccount = [&] { calls.push_back("verification fill"); };
  verification.onVerify = [&] { calls.push_back("verify"); };

  capture.acquire().run();  // disabled at construction
  capture.saveAccount().run();
  EXPECT_TRUE(calls.empty());
  capture.setAcquireEnabled(true);
  capture.setSaveEnabled(true);
  for (V3BrowserToolbarIconButton* button :
       {&capture.fillAccount(), &capture.acquire(), &capture.saveAccount(), &capture.templateButton(),
        &verification.fillAccount(), &verification.verify()}) {
    button->run();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"fill", "acquire", "save", "template", "verification fill", "verify"}));
}

TEST_F(AccountWindowsGuiTest, BookmarkEditsTheOwnerRefusesChangeNothing) {
  V3AccountWebContentView view("甲", "https://a.example.test/");
  std::vector<std::string> asked;
  bool accept = false;
  view.onEditPlatform = [&](const std::string& url) {
    asked.push_back(url);
    return accept;
  };
  EXPECT_FALSE(view.saveBookmark("新名", "https://b.example.test/"));
  EXPECT_EQ(view.bookmarkName(), "平台网址");
  EXPECT_EQ(view.platformURL(), "https://a.example.test/");
  accept = true;
  EXPECT_TRUE(view.saveBookmark("新名", " https://b.example.test/ "));
  EXPECT_EQ(view.bookmarkName(), "新名");
  EXPECT_EQ(view.platformURL(), " https://b.example.test/ ");  // as typed
  EXPECT_EQ(asked.size(), 2u);

  V3AccountCaptureContentView capture("乙", "");
  EXPECT_TRUE(capture.saveBookmark("名", "https://c.example.test/"));  // no owner check: accepted
  EXPECT_EQ(capture.platformURL(), "https://c.example.test/");

  // Only the login web and capture views offer the editor.
  V3TemplateVerificationContentView verification("丙", "");
  EXPECT_FALSE(verification.platform().showMenu());
  EXPECT_TRUE(static_cast<bool>(capture.platform().onEdit));
}

TEST_F(AccountWindowsGuiTest, BookmarkEditorOpensWithTheCurrentNameAndLink) {
  V3AccountBrowserWindows windows(false);
  windows.presentAccountWeb(kAccountA, "甲", "https://a.example.test/");
  V3AccountWebContentView& view = *windows.webContents().at(kAccountA);
  bool accept = false;
  view.onEditPlatform = [&accept](const std::string&) { return accept; };
  auto edit = [&view](const std::string& name, const std::string& url, const std::string& button) {
    ASSERT_TRUE(view.platform().showMenu());
    view.platform().editBookmark();
    ASSERT_TRUE(view.hasSheet());
    Gtk::Entry* nameField = sheetField(view, "名称");
    Gtk::Entry* urlField = sheetField(view, "网址");
    ASSERT_NE(nameField, nullptr);
    ASSERT_NE(urlField, nullptr);
    nameField->set_text(name);
    urlField->set_text(url);
    EXPECT_TRUE(view.pressSheetButtonForValidation(button));
  };
  auto shownOnOpening = [&view] {
    view.platform().editBookmark();
    std::pair<std::string, std::string> shown{std::string(sheetField(view, "名称")->get_text()),
                                             std::string(sheetField(view, "网址")->get_text())};
    view.pressSheetButtonForValidation("取消");
    return shown;
  };

  edit("新名", "https://b.example.test/", "保存");  // refused by the owner
  EXPECT_EQ(shownOnOpening(), (std::pair<std::string, std::string>{"平台网址", "https://a.example.test/"}));
  edit("新名", "https://b.example.test/", "取消");
  accept = true;
  EXPECT_EQ(shownOnOpening(), (std::pair<std::string, std::string>{"平台网址", "https://a.example.test/"}));
  edit("新名", "https://b.example.test/", "保存");
  EXPECT_EQ(shownOnOpening(), (std::pair<std::string, std::string>{"新名", "https://b.example.test/"}));
  EXPECT_EQ(view.platformURL(), "https://b.example.test/");
}

TEST_F(AccountWindowsGuiTest, ClearingWebsiteDataNeedsAWindowAndTheUsersConfirmation) {
  int cleared = 0;
  V3AccountWebContentView loose("甲", "");
  loose.onClearWebsiteData = [&cleared] { ++cleared; };
  loose.clearData().run();
  EXPECT_FALSE(loose.hasSheet());

  V3AccountBrowserWindows windows(false);
  windows.presentAccountWeb(kAccountA, "甲", "https://example.test/");
  V3AccountWebContentView& view = *windows.webContents().at(kAccountA);
  view.onClearWebsiteData = [&cleared] { ++cleared; };
  view.clearData().run();
  ASSERT_TRUE(view.hasSheet());
  EXPECT_TRUE(view.pressSheetButtonForValidation("取消"));
  EXPECT_EQ(cleared, 0);
  view.clearData().run();
  EXPECT_TRUE(view.pressSheetButtonForValidation("清理网页数据"));
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(view.hasSheet());
}

TEST_F(AccountWindowsGuiTest, UserCloseHidesAndKeepsTheWindowContentAndPage) {
  V3AccountBrowserWindows windows(true);
  std::vector<kit::Uuid> closed;
  windows.onAccountWebClosed = [&closed](const kit::Uuid& id) { closed.push_back(id); };

  Gtk::Window& first = windows.presentAccountWeb(kAccountA, "甲", "https://example.test/");
  Gtk::Window& again = windows.presentAccountWeb(kAccountA, "别名", "https://other.test/");
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(std::string(first.get_title()), "甲 · 登录网页");
  V3AccountWebContentView* content = windows.webContents().at(kAccountA);
  EXPECT_EQ(content->platformURL(), "https://example.test/");

  // A real web view where the runtime puts the account's page.
  GtkWidget* page = webkit_web_view_new();
  gtk_box_append(GTK_BOX(content->webViewHost()), page);
  ASSERT_TRUE(testing::runUntil([&] { return first.get_visible() && first.get_width() > 0; }));

  first.close();  // as the user's close button does
  ASSERT_TRUE(testing::runUntil([&] { return !closed.empty() && !first.get_visible(); }));
  EXPECT_EQ(closed, std::vector<kit::Uuid>{kAccountA});
  EXPECT_FALSE(first.get_visible());
  EXPECT_EQ(windows.webContents().size(), 1u);
  EXPECT_EQ(windows.accountWebWindow(kAccountA), &first);
  EXPECT_EQ(gtk_widget_get_parent(page), content->webViewHost());

  windows.closeAccountWebForValidation(kAccountB);  // no window: nothing
  windows.closeAccountWebForValidation(kAccountA);
  EXPECT_EQ(closed.size(), 2u);

  EXPECT_EQ(&windows.presentAccountWeb(kAccountA, "甲", ""), &first);
  EXPECT_TRUE(first.get_visible());
  EXPECT_EQ(windows.webContents().at(kAccountA), content);

  // The capture window: no callback, the same window back even for another name.
  Gtk::Window& capture = windows.presentCapture("乙", "");
  EXPECT_EQ(std::string(capture.get_title()), "账号配置信息");
  capture.close();
  EXPECT_FALSE(capture.get_visible());
  EXPECT_EQ(closed.size(), 2u);
  EXPECT_EQ(&windows.presentCapture("丙", ""), &capture);
  EXPECT_EQ(windows.captureContent()->shownName(), "乙");
}

TEST_F(AccountWindowsGuiTest, DestroyForgetsWindowAndContentTogether) {
  V3AccountBrowserWindows windows(false);
  int closed = 0;
  windows.onAccountWebClosed = [&closed](const kit::Uuid&) { ++closed; };
  Gtk::Window& a = windows.presentAccountWeb(kAccountA, "甲", "");
  windows.presentAccountWeb(kAccountB, "乙", "");
  EXPECT_FALSE(a.get_visible());  // made and kept, never shown

  windows.destroyAccountWeb(*kit::Uuid::parse("00000000-0000-0000-0000-000000000009"));
  EXPECT_EQ(windows.webContents().size(), 2u);
  windows.destroyAccountWeb(kAccountA);
  EXPECT_EQ(closed, 0);  // a destroy asks no one
  EXPECT_EQ(windows.webContents().count(kAccountA), 0u);
  EXPECT_EQ(windows.accountWebWindow(kAccountA), nullptr);
  EXPECT_NE(windows.accountWebWindow(kAccountB), nullptr);
  EXPECT_NE(windows.presentAccountWeb(kAccountA, "甲2", "").get_title(), "甲 · 登录网页");

  windows.presentCapture("乙", "");
  windows.destroyCapture();
  EXPECT_EQ(windows.captureContent(), nullptr);
  EXPECT_EQ(windows.captureWindow(), nullptr);
  windows.presentCapture("丙", "");
  EXPECT_EQ(windows.captureContent()->shownName(), "丙");

  windows.presentTemplateVerification("丁", "");
  ASSERT_NE(windows.verificationContent(), nullptr);
  EXPECT_EQ(std::string(windows.verificationWindow()->get_title()), "账号真实登录验证");
  windows.destroyTemplateVerification();
  EXPECT_EQ(windows.verificationContent(), nullptr);
  EXPECT_EQ(windows.verificationWindow(), nullptr);
  windows.destroyTemplateVerification();  // again: nothing
}

TEST_F(AccountWindowsGuiTest, ACallbackThatDestroysTheWindowOnCloseIsSafe) {
  V3AccountBrowserWindows windows(true);
  windows.onAccountWebClosed = [&windows](const kit::Uuid& id) { windows.destroyAccountWeb(id); };
  Gtk::Window& window = windows.presentAccountWeb(kAccountA, "甲", "");
  window.close();
  EXPECT_TRUE(testing::runUntil([&] { return windows.webContents().empty(); }));
}

TEST_F(AccountWindowsGuiTest, DestroyWithAnOpenMenuOrSheetLeavesNothingPointingAtTheWindow) {
  // A popover left open on a destroyed window makes GTK read a dead surface: let that abort here.
  GLogLevelFlags before = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
  for (bool presents : {false, true}) {
    V3AccountBrowserWindows windows(presents);
    Gtk::Window& window = windows.presentAccountWeb(kAccountA, "甲", "");
    if (presents) ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
    V3AccountWebContentView& content = *windows.webContents().at(kAccountA);
    ASSERT_TRUE(content.platform().showMenu());
    content.platform().editBookmark();
    sheetField(content, "网址")->set_text("https://b.example.test/");
    ASSERT_TRUE(content.pressSheetButtonForValidation("保存"));
    ASSERT_TRUE(content.platform().showMenu());
    content.clearData().run();
    ASSERT_TRUE(content.hasSheet());
    testing::runFor(100ms);
    windows.destroyAccountWeb(kAccountA);
    testing::runFor(100ms);
    Gtk::Window& next = windows.presentAccountWeb(kAccountB, "乙", "");
    if (presents) ASSERT_TRUE(testing::runUntil([&] { return next.get_mapped(); }));
    next.close();
    testing::runFor(100ms);
  }
  g_log_set_always_fatal(before);
}

}  // namespace
}  // namespace orv::browser
