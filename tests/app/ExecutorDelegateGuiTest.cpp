// The application as a new user meets it: the login window, signing up and in, the main window, the
// close button and Ctrl+Q, logout and quit while a submission is in flight, a failed start-up, a
// session replaced on another computer, and a refused password change.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include "AppGuiFixture.h"
#include "kit/Json.h"
#include "app/ExecutorDelegateState.h"
#include "ui/V3Dialog.h"
#include "ui/V3DrawRecordWindowController.h"
#include "ui/V3DistributionConfirmDialogs.h"
#include "ui/V3MainShellController.h"

namespace orv::app::apptest {
namespace {

std::filesystem::path screenshotFolder() {
  auto folder = std::filesystem::path(std::getenv("ORV_SCREENSHOTS") ? std::getenv("ORV_SCREENSHOTS")
                                                                      : std::filesystem::temp_directory_path());
  std::filesystem::create_directories(folder);
  return folder;
}

using ExecutorDelegateGuiTest = AppGuiFixture;

TEST_F(ExecutorDelegateGuiTest, ANewUserSignsUpAndInAndEveryQuitPathAsksOnceAndWaitsForTheSubmission) {
  launch();
  auto* login = delegate->loginWindow();
  EXPECT_EQ(login->get_name(), "split-executor-login-window");
  EXPECT_EQ(login->get_title(), "登录 调度机");
  EXPECT_FALSE(login->get_resizable());
  EXPECT_FALSE(login->get_decorated());
  EXPECT_TRUE(login->get_show_menubar());
  EXPECT_FALSE(delegate->logoutEnabled());
  // One menu bar for the application; the keys of the menu are the application's, the edit keys
  // stay with the focused field.
  EXPECT_TRUE(app->get_menubar());
  EXPECT_EQ(app->get_accels_for_action("app.quit"), std::vector<Glib::ustring>{"<Control>q"});
  EXPECT_EQ(app->get_accels_for_action("app.toggle-sidebar"), std::vector<Glib::ustring>{"<Control><Alt>s"});
  EXPECT_TRUE(app->get_accels_for_action("app.undo").empty());
  // At the login window the session's items do nothing.
  app->activate_action("settings");
  app->activate_action("toggle-sidebar");
  app->activate_action("distribution-settings");
  EXPECT_EQ(delegate->mainWindow(), nullptr);
  // The edit items act on the focused field: select all, cut, paste back, undo.
  {
    auto& field = stage().nameField().textField();
    ASSERT_TRUE(ui::testing::runUntil([&] { return stage().showingSignup() && !stage().sliding(); }));
    field.grab_focus();
    ASSERT_TRUE(ui::testing::runUntil([&] { return login->get_focus() == &field; }));
    typeInto(stage().nameField(), "剪贴板");
    app->activate_action("select-all");
    int start = 0, end = 0;
    EXPECT_TRUE(field.get_selection_bounds(start, end));
    EXPECT_EQ(end - start, 3);
    app->activate_action("cut");
    EXPECT_EQ(std::string(field.get_text()), "");
    app->activate_action("paste");
    ASSERT_TRUE(ui::testing::runUntil([&] { return std::string(field.get_text()) == "剪贴板"; }));
    field.set_text("");
  }
  // The hub settings open without a parent there.
  app->activate_action("hub-settings");
  Gtk::Window* hubDialog = nullptr;
  ASSERT_TRUE(ui::testing::runUntil([&] { return (hubDialog = modalTitled("中转站设置")) != nullptr; }));
  ui::testing::pressKey(*hubDialog, GDK_KEY_Escape);
  ASSERT_TRUE(ui::testing::runUntil([&] { return modalTitled("中转站设置") == nullptr; }));
  ui::testing::screenshot(*login, (screenshotFolder() / "app-login-window.png").string());

  signUpAndSignIn("alice", "alice-pw-1");
  // The hub saw her registration, then her node.
  EXPECT_TRUE(hub->waitFor(
      [](const std::vector<std::string>& lines, std::size_t) {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("alice-登记-") != std::string::npos; });
      },
      5s));
  auto* window = delegate->mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->get_name(), "split-executor-window");
  EXPECT_EQ(window->get_title(), "调度机");
  EXPECT_FALSE(window->get_decorated());
  EXPECT_FALSE(login->get_visible());
  EXPECT_TRUE(delegate->logoutEnabled());
  ASSERT_TRUE(sessionReady());
  EXPECT_EQ(root->username, "alice");
  EXPECT_TRUE(ui::testing::runUntil([&] { return root->distributor && root->distributor->connected.get(); }, 10s));
  EXPECT_TRUE(hub->waitFor(
      [](const std::vector<std::string>& lines, std::size_t) {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("\"hello\"") != std::string::npos && l.find("alice") != std::string::npos &&
                 l.find("登记") == std::string::npos;
        });
      },
      5s));
  EXPECT_TRUE(ui::testing::runUntil([&] { return window->get_mapped() && window->get_width() >= 1512; }));
  EXPECT_GE(window->get_height(), 982);
  ui::testing::screenshot(*window, (screenshotFolder() / "app-main-window.png").string());
  // In a session the hub settings are a sheet of the main window.
  app->activate_action("hub-settings");
  ASSERT_TRUE(ui::testing::runUntil([&] { return contains(sheetTexts(window), "中转站设置"); }));
  ui::SheetHost::find(*window)->endSheet(1001);
  ui::testing::settle();

  // The close button asks to quit and keeps the window; Ctrl+Q meanwhile starts nothing new.
  window->close();
  ASSERT_TRUE(ui::testing::runUntil([&] { return ui::V3DistributionConfirmDialogs::currentForValidation() != nullptr; }));
  auto first = ui::V3DistributionConfirmDialogs::currentForValidation();
  EXPECT_EQ(first->messageText(), "确认退出软件？");
  EXPECT_TRUE(delegate->exitConfirmationPending());
  app->activate_action("quit");
  delegate->requestQuit();
  ui::testing::settle();
  EXPECT_EQ(ui::V3DistributionConfirmDialogs::currentForValidation(), first);
  EXPECT_EQ(delegate->mainWindow(), window);
  EXPECT_TRUE(window->get_visible());
  first->cancel();
  ASSERT_TRUE(ui::testing::runUntil([&] { return !delegate->exitConfirmationPending(); }));
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(delegate->mainWindow(), window);

  // A submission in flight: quit and logout are refused in their words, the session stays.
  root->scheduler()->runningAccounts.insert("held-account");
  delegate->requestQuit();
  ASSERT_TRUE(ui::testing::runUntil([&] {
    auto d = ui::V3DistributionConfirmDialogs::currentForValidation();
    return d && d != first;
  }));
  ui::V3DistributionConfirmDialogs::currentForValidation()->confirm();
  ASSERT_TRUE(ui::testing::runUntil([&] { return contains(sheetTexts(window), "当前任务尚未结束，暂时无法退出"); }));
  EXPECT_TRUE(contains(sheetTexts(window), "请等待提交完成后再退出。"));
  EXPECT_FALSE(delegate->exitConfirmationPending());
  EXPECT_EQ(quits, 0);
  ui::SheetHost::find(*window)->endSheet(1000);
  ui::testing::settle();

  delegate->logout();
  delegate->logout();  // a second request while the sheet is up is ignored
  ASSERT_TRUE(contains(sheetTexts(window), "确认退出登录？"));
  EXPECT_TRUE(contains(sheetTexts(window), "退出后将停止本端运行并返回登录页。"));
  EXPECT_TRUE(delegate->logoutConfirmationPending());
  ui::SheetHost::find(*window)->endSheet(1000);  // 退出登录
  Gtk::Window* refused = nullptr;
  ASSERT_TRUE(ui::testing::runUntil([&] { return (refused = modalTitled("当前提交尚未结束，请稍后切换用户")) != nullptr; }));
  EXPECT_FALSE(delegate->logoutConfirmationPending());
  EXPECT_EQ(delegate->mainWindow(), window);
  EXPECT_TRUE(delegate->logoutEnabled());
  EXPECT_TRUE(delegate->runControlRunning());
  EXPECT_TRUE(root->scheduler()->userID.get().has_value());
  ui::testing::pressKey(*refused, GDK_KEY_Escape);
  ASSERT_TRUE(ui::testing::runUntil([&] { return modalTitled("当前提交尚未结束，请稍后切换用户") == nullptr; }));

  // Deleting the local user is refused the same way: "操作未完成", the user and the session stay.
  delegate->manageUser(true);
  ASSERT_TRUE(contains(sheetTexts(window), "删除本机用户"));
  ui::SheetHost::find(*window)->endSheet(1000);  // 删除
  Gtk::Window* notDone = nullptr;
  ASSERT_TRUE(ui::testing::runUntil([&] { return (notDone = modalTitled("操作未完成")) != nullptr; }));
  ui::testing::pressKey(*notDone, GDK_KEY_Escape);
  ASSERT_TRUE(ui::testing::runUntil([&] { return modalTitled("操作未完成") == nullptr; }));
  ui::testing::settle();
  EXPECT_EQ(delegate->mainWindow(), window);
  EXPECT_EQ(await(root->users().users()).size(), 1u);

  // Once the work has ended, Ctrl+Q with 确认退出 stops the root and ends the program.
  root->scheduler()->runningAccounts.clear();
  app->activate_action("quit");
  ASSERT_TRUE(ui::testing::runUntil([&] {
    auto d = ui::V3DistributionConfirmDialogs::currentForValidation();
    return d && d->messageText() == "确认退出软件？" && delegate->exitConfirmationPending();
  }));
  ui::V3DistributionConfirmDialogs::currentForValidation()->confirm();
  ASSERT_TRUE(ui::testing::runUntil([&] { return quits == 1; }));
  EXPECT_FALSE(root->scheduler()->userID.get().has_value());
}

TEST_F(ExecutorDelegateGuiTest, LogoutReturnsToTheLoginWindowAndAFailedStartUpLeadsBackWithItsMessage) {
  launch();
  signUpAndSignIn("alice", "alice-pw-1");
  ASSERT_TRUE(sessionReady());
  const kit::Uuid alice = root->scheduler()->userID.get()->rawValue();

  // The draw records and the distribution settings open from the menu.
  app->activate_action("draw-history");
  auto records = [] { return ui::V3DrawRecordWindowController::shared().windowForValidation(); };
  ASSERT_TRUE(ui::testing::runUntil([&] { return records() && records()->get_visible(); }));
  app->activate_action("distribution-settings");
  auto* settings = delegate->state().auxiliary->window(executor::AuxiliaryWindowKind::distributionSettings);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->get_title(), "调度设置");
  ASSERT_TRUE(ui::testing::runUntil([&] { return settings->get_visible(); }));

  // Logout while the quit confirmation is still open: confirmation, stop, every window but the login
  // window closed, the logout item off; the open quit question ends with its window.
  delegate->requestQuit();
  ASSERT_TRUE(ui::testing::runUntil([&] { return ui::V3DistributionConfirmDialogs::currentForValidation() != nullptr; }));
  delegate->logout();
  ASSERT_TRUE(contains(sheetTexts(delegate->mainWindow()), "确认退出登录？"));
  ui::SheetHost::find(*delegate->mainWindow())->endSheet(1000);
  ASSERT_TRUE(ui::testing::runUntil([&] { return delegate->mainWindow() == nullptr; }));
  EXPECT_TRUE(delegate->loginWindow()->get_visible());
  EXPECT_TRUE(records() == nullptr || !records()->get_visible());  // closed with the session
  EXPECT_EQ(delegate->state().auxiliary, nullptr);
  EXPECT_FALSE(delegate->logoutEnabled());
  EXPECT_FALSE(delegate->runControlRunning());
  EXPECT_FALSE(root->scheduler()->userID.get().has_value());
  EXPECT_TRUE(ui::testing::runUntil([&] { return !delegate->exitConfirmationPending(); }));
  EXPECT_EQ(quits, 0);

  // Quit at the login window asks over it, without the unfinished-work sentence.
  delegate->requestQuit();
  ASSERT_TRUE(ui::testing::runUntil([&] { return contains(sheetTexts(delegate->loginWindow()), "确认退出软件？"); }));
  EXPECT_TRUE(contains(sheetTexts(delegate->loginWindow()), "退出后将停止本端运行并断开连接。"));
  ui::SheetHost::find(*delegate->loginWindow())->endSheet(1001);  // 取消
  ASSERT_TRUE(ui::testing::runUntil([&] { return !delegate->exitConfirmationPending(); }));

  // Another sign-in holds the scheduler model: the main window opens, then the failure sheet.
  await(root->login(alice, "alice-pw-1", /*offline=*/true));
  delegate->loggedIn(alice, "alice", "alice-pw-1", std::nullopt);
  delegate->loggedIn(alice, "alice", "alice-pw-1", std::nullopt);  // ignored: one session, one task
  auto* window = delegate->mainWindow();
  ASSERT_NE(window, nullptr);
  const std::string message = "登录未完成，请检查本地数据是否可读写。";
  ASSERT_TRUE(ui::testing::runUntil([&] { return contains(sheetTexts(window), "调度机登录未完成"); }));
  EXPECT_TRUE(contains(sheetTexts(window), message + "\n\n请重新登录；仍不行请退出程序后重开。"));
  EXPECT_FALSE(root->startup().isReady());
  ui::testing::screenshot(*window, (screenshotFolder() / "app-startup-failure.png").string());
  ui::SheetHost::find(*window)->endSheet(1000);  // 重新登录
  ASSERT_TRUE(ui::testing::runUntil([&] { return delegate->mainWindow() == nullptr; }));
  EXPECT_TRUE(delegate->loginWindow()->get_visible());
  EXPECT_TRUE(ui::testing::runUntil([&] { return stage().toast().text() == message; }));
  EXPECT_FALSE(delegate->logoutEnabled());

  // Signed in again, the user deletes herself: back at the login window, which lists nobody.
  ASSERT_TRUE(ui::testing::runUntil([&] { return stage().identities().size() == 1; }));
  delegate->loggedIn(alice, "alice", "alice-pw-1", std::nullopt);
  ASSERT_TRUE(sessionReady());
  window = delegate->mainWindow();
  delegate->manageUser(true);
  ui::SheetHost::find(*window)->endSheet(1000);  // 删除
  ASSERT_TRUE(ui::testing::runUntil([&] { return delegate->mainWindow() == nullptr; }));
  EXPECT_TRUE(delegate->loginWindow()->get_visible());
  EXPECT_TRUE(await(root->users().users()).empty());
  EXPECT_TRUE(ui::testing::runUntil([&] { return stage().identities().empty(); }, 10s));
}

TEST_F(ExecutorDelegateGuiTest, AReplacedSessionIsNoticedAndThePasswordChangeNeedsTheCurrentOne) {
  launch();
  signUpAndSignIn("alice", "alice-pw-1");
  ASSERT_TRUE(sessionReady());
  auto* window = delegate->mainWindow();
  ASSERT_TRUE(ui::testing::runUntil([&] { return root->distributor->connected.get(); }, 10s));

  test::LocalTestHub::Envelope replaced;
  replaced.type = "replaced";
  replaced.role = "hub";
  replaced.data = R"({"reason":"同一用户已在别处登录"})";
  hub->sendEnvelope(replaced);
  ASSERT_TRUE(ui::testing::runUntil([&] { return contains(sheetTexts(window), "调度已停止"); }, 10s));
  EXPECT_TRUE(contains(sheetTexts(window),
                       "同一用户已在另一台电脑登录调度机，本机已停止。如需在本机继续，请先关闭另一台电脑上的调度机，再退出登录后重新登录。"));
  ui::SheetHost::find(*window)->endSheet(1000);
  ui::testing::settle();
  EXPECT_EQ(delegate->mainWindow(), window);

  // Password change with a wrong current password: "操作未完成", still signed in.
  delegate->manageUser(false);
  ASSERT_TRUE(contains(sheetTexts(window), "修改用户密码"));
  std::vector<Gtk::Entry*> entries;
  std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
    if (auto* entry = dynamic_cast<Gtk::Entry*>(&w)) entries.push_back(entry);
    for (auto* c = w.get_first_child(); c; c = c->get_next_sibling()) find(*c);
  };
  find(*ui::SheetHost::find(*window)->attachedSheet());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->get_placeholder_text(), "当前密码");
  EXPECT_FALSE(entries[0]->get_visibility());
  entries[0]->set_text("not-the-password");
  entries[1]->set_text("new-pw");
  entries[2]->set_text("new-pw");
  ui::SheetHost::find(*window)->endSheet(1000);
  Gtk::Window* failed = nullptr;
  ASSERT_TRUE(ui::testing::runUntil([&] { return (failed = modalTitled("操作未完成")) != nullptr; }));
  ui::testing::pressKey(*failed, GDK_KEY_Escape);
  ASSERT_TRUE(ui::testing::runUntil([&] { return modalTitled("操作未完成") == nullptr; }));
  ui::testing::settle();
  EXPECT_EQ(delegate->mainWindow(), window);
  EXPECT_TRUE(root->scheduler()->userID.get().has_value());
  const kit::Uuid alice = root->scheduler()->userID.get()->rawValue();
  EXPECT_EQ(await(root->users().authenticate(alice, "alice-pw-1")), "alice");

  // The right current password and the new one twice: the hub confirms, the session ends at the
  // login window, and only the new password signs in.
  delegate->manageUser(false);
  entries.clear();
  find(*ui::SheetHost::find(*window)->attachedSheet());
  ASSERT_EQ(entries.size(), 3u);
  entries[0]->set_text("alice-pw-1");
  entries[1]->set_text("alice-pw-2");
  entries[2]->set_text("alice-pw-2");
  ui::SheetHost::find(*window)->endSheet(1000);
  std::size_t answered = 0;
  ASSERT_TRUE(ui::testing::runUntil(
      [&] {
        const auto requests = hub->linesOfType("change_password");
        for (; answered < requests.size(); ++answered) {
          const auto data = kit::json::parse(requests[answered]).at("data");
          test::LocalTestHub::Envelope reply;
          reply.type = "password_changed";
          reply.data = R"({"request_id":")" + data.at("request_id").asString() + R"(","ok":true})";
          hub->sendEnvelope(reply);
        }
        return delegate->mainWindow() == nullptr;
      },
      20s));
  EXPECT_GE(answered, 1u);
  EXPECT_TRUE(delegate->loginWindow()->get_visible());
  EXPECT_EQ(await(root->users().authenticate(alice, "alice-pw-2")), "alice");
  EXPECT_THROW(await(root->users().authenticate(alice, "alice-pw-1")), std::exception);
}

}  // namespace
}  // namespace orv::app::apptest

namespace orv::app::apptest {
namespace {

using ExecutorDelegateReleaseGuiTest = AppGuiFixture;

asio::awaitable<kit::Uuid> registeredUser(executor::ExecutorUserAccess& users, std::string name, std::string password) {
  co_return (co_await users.registerUser(std::move(name), std::move(password))).userID.rawValue();
}

TEST_F(ExecutorDelegateGuiTest, OfflineTheNewUserIsNotRegisteredAtTheHubAndSignsInWithoutIt) {
  launch(/*offline=*/true);
  EXPECT_TRUE(delegate->offline());
  signUpAndSignIn("bob", "bob-pw-1");
  ASSERT_TRUE(sessionReady());
  EXPECT_TRUE(root->offline);
  ui::testing::runFor(500ms);
  for (const auto& line : hub->lines()) EXPECT_EQ(line.find("bob"), std::string::npos) << line;
  EXPECT_NE(stage().toast().text().rfind("用户已创建；", 0), 0u);
}

class ExecutorDelegateRefusingHubGuiTest : public AppGuiFixture {
 protected:
  void SetUp() override {
    hubOptions.answerRegistered = false;
    AppGuiFixture::SetUp();
  }
};

TEST_F(ExecutorDelegateRefusingHubGuiTest, AHubThatRefusesTheNewUserLeavesTheLocalUserAndSaysSo) {
  launch();
  auto& v = stage();
  ASSERT_TRUE(ui::testing::runUntil([&] { return v.showingSignup() && !v.sliding(); }));
  typeInto(v.nameField(), "carol");
  typeInto(v.emailField(), "carol@mail.cn");
  typeInto(v.codeField(), "000000");
  typeInto(v.newPasswordField(), "carol-pw-1");
  ui::testing::click(v.signupButton(), 74, 36);
  // The hub knows the name with another password: it answers the registration with an error.
  ASSERT_TRUE(ui::testing::runUntil([&] { return !hub->linesOfType("register").empty(); }, 10s));
  test::LocalTestHub::Envelope error;
  error.type = "error";
  error.data = R"({"code":"bad_token","message":"用户名已被占用"})";
  hub->sendEnvelope(error);
  ASSERT_TRUE(ui::testing::runUntil(
      [&] { return v.toast().text() == std::string("用户已创建；") + executor::ExecutorRoot::kHubRefusedText; }, 10s));
  const auto users = await(root->users().users());
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].displayName, "carol");
}

TEST_F(ExecutorDelegateReleaseGuiTest, ReleasingTheDelegateMidStartUpOrWithItsQuestionsOpenIsQuiet) {
  const kit::Uuid alice = await(registeredUser(root->users(), "alice", "alice-pw-1"));

  // Mid start-up: the task ends without the delegate; the root can sign in again afterwards.
  launch(/*offline=*/true);
  delegate->loggedIn(alice, "alice", "alice-pw-1", std::nullopt);
  ASSERT_TRUE(delegate->startupRunning());
  delegate.reset();
  ui::testing::runFor(300ms);
  if (root->scheduler()->userID.get()) await(root->stop());

  // Signed in, with the quit confirmation and the logout sheet open.
  launch(/*offline=*/true);
  delegate->loggedIn(alice, "alice", "alice-pw-1", std::nullopt);
  ASSERT_TRUE(sessionReady());
  delegate->requestQuit();
  ASSERT_TRUE(ui::testing::runUntil([&] { return ui::V3DistributionConfirmDialogs::currentForValidation() != nullptr; }));
  delegate->manageUser(true);
  std::weak_ptr<ExecutorDelegate> weak = delegate;
  delegate.reset();
  EXPECT_TRUE(weak.expired());
  ui::testing::runFor(300ms);
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(root->scheduler()->userID.get().has_value());  // nothing was stopped behind the user's back
  await(root->stop());
}

}  // namespace
}  // namespace orv::app::apptest
