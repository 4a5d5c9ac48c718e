// The application delegate: owns the program's state on the main thread, the login window, the
// main window after sign-in, the application menu and its actions, and the quit and logout guards.
//
// One per process, made by the program's entry over the executor root and the Gtk::Application, and
// kept alive while the application runs. Everything here runs on the main thread; every task it
// starts holds it weakly and ends without effect once it is gone.
#pragma once

#include <glibmm/refptr.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace Gtk {
class Application;
class ApplicationWindow;
class Window;
}  // namespace Gtk
namespace Gio {
class Menu;
}

namespace orv::kit {
class SecretItemStore;
}
namespace orv::executor {
class ExecutorRoot;
class ExecutorSettingsBackend;
class V3LoginHubPort;
}  // namespace orv::executor
namespace orv::ui {
class V3MainShellController;
class V3OddsCheckPromptCenter;
class V3StageBrowserPort;
class V3StageLoginController;
}  // namespace orv::ui

namespace orv::app {

// One item of the application menu, for the menu itself and its tests.
struct ExecutorMenuItem {
  std::string submenu;  // "调度机", "编辑", "视图", "窗口"
  int section = 0;      // items of one submenu are grouped by section (separators between groups)
  std::string label;
  std::string action;   // the detailed action name ("app.quit")
  std::string accel;    // the accelerator in GTK's notation, or empty
  bool registersAccel = true;  // false: the label only shows it (the edit items act on the focus)
};

// The application menu, in order.
const std::vector<ExecutorMenuItem>& executorMenuItems();
// The menu model of those items: four submenus, each split into sections.
Glib::RefPtr<Gio::Menu> makeExecutorMenu();

class ExecutorDelegate : public std::enable_shared_from_this<ExecutorDelegate> {
 public:
  // What the delegate gets from its surroundings; each unset value takes the desktop's own.
  struct Environment {
    // The hub session tokens of the login window; none: the desktop's secret service.
    std::shared_ptr<kit::SecretItemStore> secrets;
    // Where blocking work of the login window runs; none: a small pool of the delegate's own.
    std::optional<asio::any_io_executor> blockingPool;
    // The login window's hub port; none: the saved sessions under the data root.
    std::shared_ptr<executor::V3LoginHubPort> loginHub;
    // The system browser for the Google sign-in; none: the desktop's.
    std::shared_ptr<ui::V3StageBrowserPort> browser;
    // Ends the program once the root has stopped; none: Gtk::Application::quit().
    std::function<void()> quit;
  };

  // Size of the main window's content at opening and its minimum.
  static constexpr int kDesiredContentWidth = 1512;
  static constexpr int kDesiredContentHeight = 982;
  static constexpr const char* kLoginWindowID = "split-executor-login-window";
  static constexpr const char* kMainWindowID = "split-executor-window";
  static constexpr const char* kProductName = "调度机";
  static constexpr const char* kAboutName = "奥凡28 · 调度机";

  // `offline`: "--ui-check" was among the program's arguments.
  static std::shared_ptr<ExecutorDelegate> create(std::shared_ptr<executor::ExecutorRoot> root,
                                                  Glib::RefPtr<Gtk::Application> application, bool offline);
  static std::shared_ptr<ExecutorDelegate> create(std::shared_ptr<executor::ExecutorRoot> root,
                                                  Glib::RefPtr<Gtk::Application> application, bool offline,
                                                  Environment environment);
  ~ExecutorDelegate();

  ExecutorDelegate(const ExecutorDelegate&) = delete;
  ExecutorDelegate& operator=(const ExecutorDelegate&) = delete;

  // Called once from the application's "activate" signal: event log, input look, theme, menus,
  // keyboard navigation, login window.
  void applicationDidFinishLaunching();

  // ---- Login window ----
  void showLoginWindow();
  // The login stage's sign-in: starts the session (main window, then the start-up task).
  void loggedIn(kit::Uuid userID, std::string username, std::string password, std::optional<std::string> hubToken);
  void showStartupFailure(const std::string& message);
  void showReplacedNotice(const std::string& text);

  // ---- Session ----
  // Binds plan display, draw history and the public draw header into the main window.
  void bindSessionConnections();
  void logout();
  void performLogout();
  // The one quit path (menu, Ctrl+Q, close buttons, the homepage's exit command): confirmation, then
  // the root's stop, then Gtk::Application::quit(). A request while one runs starts nothing.
  void requestQuit();
  void manageUser(bool deleteUser);
  // Closes the session's windows and tasks and shows the login window; the root is stopped already.
  asio::awaitable<void> finishUserManagement();

  // ---- Menu actions ----
  void showAbout();
  void openSettings();
  void toggleSidebar();
  void openDrawHistory();
  void openHubSettings();
  void openDistributionSettings();
  void chooseGroup(const foundation::AccountID& account);
  // Minimises every window of the program ("隐藏").
  void hideWindows();

  // ---- State, for the program and its tests ----
  const std::shared_ptr<executor::ExecutorRoot>& root() const;
  bool offline() const;
  Gtk::ApplicationWindow* loginWindow() const;
  Gtk::ApplicationWindow* mainWindow() const;
  ui::V3StageLoginController* loginController() const;
  ui::V3MainShellController* controller() const;
  ui::V3OddsCheckPromptCenter& promptCenter();
  const std::shared_ptr<executor::ExecutorSettingsBackend>& backend() const;
  bool startupRunning() const;
  bool logoutConfirmationPending() const;
  bool exitConfirmationPending() const;
  bool logoutEnabled() const;
  bool runControlRunning() const;
  // Ends once the start-up task (if any) has ended.
  asio::awaitable<void> joinStartup() const;

  // The delegate's state, for the application's own files (ExecutorDelegateState.h).
  struct State;
  State& state() const { return *state_; }

 private:
  ExecutorDelegate(std::shared_ptr<executor::ExecutorRoot> root, Glib::RefPtr<Gtk::Application> application,
                   bool offline, Environment environment);

  void installMenu();
  void buildLoginWindow();
  void showMainWindow(const std::string& displayName);

  std::unique_ptr<State> state_;
};

}  // namespace orv::app
