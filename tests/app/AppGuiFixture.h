#pragma once

// The application in process, as the program builds it: the executor root on the main thread with a
// scheduler model whose account pages, lifecycle, hub groups and draw runtimes are quiet fakes, its
// node's hub client against a local test hub (plain TCP, in "hub-endpoint.json"), the delegate over a
// Gtk::Application of the program's identifier, and memory secret stores. The test drives the windows.

#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ExecutorDelegate.h"
#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/MainThread.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModel.h"
#include "support/LocalTestHub.h"
#include "support/MainLoopTasks.h"
#include "support/MemorySecretItemStore.h"
#include "support/QuietSchedulerPorts.h"
#include "support/TempDir.h"
#include "ui/LoginStageControls.h"
#include "ui/SheetHost.h"
#include "ui/UiGuiSupport.h"
#include "ui/V3StageLoginController.h"
#include "ui/V3StageLoginView.h"

namespace orv::app::apptest {

using namespace std::chrono_literals;

// Types at the end of a pill field's text, as keystrokes would.
inline void typeInto(ui::stage::PillField& field, const std::string& text) {
  int position = field.textField().get_text_length();
  gtk_editable_insert_text(GTK_EDITABLE(field.textField().gobj()), text.c_str(), -1, &position);
}

// Every label text under `widget`, in tree order.
inline void collectLabels(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    collectLabels(*child, out);
  }
}

// The texts of the sheet on top of `window`; empty without one.
inline std::vector<std::string> sheetTexts(Gtk::Window* window) {
  std::vector<std::string> texts;
  auto* host = window ? ui::SheetHost::find(*window) : nullptr;
  if (host && host->attachedSheet()) collectLabels(*host->attachedSheet(), texts);
  return texts;
}

inline bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A shown application-modal dialog window whose heading (its title) is `title`.
inline Gtk::Window* modalTitled(const std::string& title) {
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (window->get_visible() && std::string(window->get_title()) == title) return window;
  }
  return nullptr;
}

inline Glib::RefPtr<Gtk::Application> testApplication() {
  static Glib::RefPtr<Gtk::Application> app = [] {
    auto made = Gtk::Application::create("com.velk.orvane28.split.quorvel", Gio::Application::Flags::NON_UNIQUE);
    made->register_application();
    return made;
  }();
  return app;
}

class AppGuiFixture : public ::testing::Test, public ui::testing::GtkReady {
 protected:
  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    test::LocalTestHub::Options o = hubOptions;
    o.plain = true;
    hub = std::make_unique<test::LocalTestHub>(o);
    app = testApplication();

    executor::ExecutorRoot::Options options;
    options.support = temp.path() / "support";
    options.executor = kit::mainthread::executor();
    options.makeScheduler = [this](const std::filesystem::path& dataRoot) { return makeScheduler(dataRoot); };
    options.makeNode = [this](const std::filesystem::path& base, distributor::DistributorModel::ClockSource source) {
      distributor::DistributorModel::Options n;
      n.executor = kit::mainthread::executor();
      n.root = base;
      n.secrets = nodeSecrets;
      n.clockSource = std::move(source);
      return std::make_shared<distributor::DistributorModel>(std::move(n));
    };
    root = executor::ExecutorRoot::create(std::move(options));
    await(root->saveEndpoint("127.0.0.1", hub->port()));
  }

  void TearDown() override {
    delegate.reset();
    ui::testing::settle();
    if (root && root->distributor) await(root->distributor->shutdown());
    root.reset();
    ui::testing::settle();
    hub.reset();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
    pool.join();
  }

  // The delegate launched as the program does; its login window on screen.
  void launch(bool offline = false) {
    ExecutorDelegate::Environment environment;
    environment.secrets = loginSecrets;
    environment.blockingPool = pool.get_executor();
    environment.quit = [this] { ++quits; };
    delegate = ExecutorDelegate::create(root, app, offline, environment);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(ui::testing::runUntil([&] { return delegate->loginWindow() && delegate->loginWindow()->get_mapped(); }));
    ui::testing::settle();
  }

  ui::V3StageLoginView& stage() { return delegate->loginController()->view(); }

  // A new user signs up on the stage and signs in with the password.
  void signUpAndSignIn(const std::string& name, const std::string& password) {
    auto& v = stage();
    ASSERT_TRUE(ui::testing::runUntil([&] { return v.showingSignup() && !v.sliding(); }));
    typeInto(v.nameField(), name);
    typeInto(v.emailField(), name + "@mail.cn");
    typeInto(v.codeField(), "000000");
    typeInto(v.newPasswordField(), password);
    ui::testing::click(v.signupButton(), 74, 36);
    ASSERT_TRUE(ui::testing::runUntil([&] { return v.toast().text() == "用户已创建，直接点「登录」"; }));
    ASSERT_TRUE(ui::testing::runUntil([&] { return !v.sliding() && !v.showingSignup(); }, 5s));
    typeInto(v.passwordField(), password);
    ui::testing::click(v.loginButton(), 74, 36);
    ASSERT_TRUE(ui::testing::runUntil([&] { return delegate->mainWindow() != nullptr; }));
  }

  // Waits until the start-up task has ended with the gate ready.
  bool sessionReady() {
    return ui::testing::runUntil([&] { return !delegate->startupRunning() && root->startup().isReady(); }, 20s);
  }

  template <class T>
  T await(asio::awaitable<T> operation) {
    auto outcome = test::spawnOnMain(std::move(operation));
    if (!ui::testing::runUntil([&] { return outcome->done; }, 20s)) throw std::runtime_error("operation did not end");
    return test::takeOutcome(*outcome);
  }
  void await(asio::awaitable<void> operation) {
    await([](asio::awaitable<void> op) -> asio::awaitable<bool> {
      co_await std::move(op);
      co_return true;
    }(std::move(operation)));
  }

  static asio::awaitable<foundation::AccountPlatformFacts> neverFacts() { throw kit::Error("read_failed", "读取失败"); }
  static asio::awaitable<foundation::AccountSessionIdentity> neverSession() {
    throw kit::Error("sessionUnavailable", "登录会话不可用");
  }

  std::shared_ptr<scheduler::SchedulerModel> makeScheduler(const std::filesystem::path& dataRoot) {
    using namespace scheduler;
    SchedulerModel::Options options;
    options.executor = kit::mainthread::executor();
    options.blockingPool = pool.get_executor();
    options.root = dataRoot;
    options.keyItems = keyItems;
    options.applicationSupport = temp.path() / "appsupport";
    options.makeBrowsers = [](auto, auto) {
      SchedulerBrowsers port;
      port.authorize = [](foundation::UserID, auto, std::function<bool()>) {};
      port.observeSessions = [](foundation::UserID, SchedulerBrowsers::Online, SchedulerBrowsers::Offline) {};
      port.hasExistingWeb = [](foundation::UserID, kit::Uuid) { return false; };
      port.readPlatformFacts = [](foundation::UserID, kit::Uuid) -> asio::awaitable<foundation::AccountPlatformFacts> {
        throw kit::Error("read_failed", "读取失败");
        co_return co_await neverFacts();
      };
      port.sessionPort = [] { return config::V3ConfiguredAccountSessionPort::disconnected(); };
      return port;
    };
    options.makeLifecycle = [](foundation::UserID, config::V3ConfiguredAccountSessionPort) {
      SchedulerLifecycle port;
      port.recoverQuarantinedAccountsAfterStopped = []() -> asio::awaitable<void> { co_return; };
      port.restoreSession = [](foundation::AccountID, std::map<std::string, std::string>)
          -> asio::awaitable<foundation::AccountSessionIdentity> {
        throw kit::Error("sessionUnavailable", "登录会话不可用");
        co_return co_await neverSession();
      };
      port.switchUser = [](std::optional<foundation::UserID>) -> asio::awaitable<void> { co_return; };
      return port;
    };
    test::useQuietSchedulerPorts(options);
    options.makeTiming = [](auto, auto, kit::Uuid) {
      auto port = history::V3DrawTimingConnection::disconnected();
      port.isConnected = false;
      return port;
    };
    return std::make_shared<SchedulerModel>(std::move(options));
  }

  test::TempDir temp;
  boost::asio::thread_pool pool{2};
  std::shared_ptr<test::MemorySecretItemStore> loginSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<test::MemorySecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<test::MemorySecretItemStore> keyItems = std::make_shared<test::MemorySecretItemStore>();
  test::LocalTestHub::Options hubOptions;  // set before SetUp
  std::unique_ptr<test::LocalTestHub> hub;
  Glib::RefPtr<Gtk::Application> app;
  std::shared_ptr<executor::ExecutorRoot> root;
  std::shared_ptr<ExecutorDelegate> delegate;
  int quits = 0;
};

}  // namespace orv::app::apptest
