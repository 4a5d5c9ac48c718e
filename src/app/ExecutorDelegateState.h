#pragma once

// The application delegate's state and the helpers its files share (not for other users).

#include <giomm/simpleaction.h>
#include <gtkmm/applicationwindow.h>

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BeijingClock.h"
#include "app/ExecutorDelegate.h"
#include "app/WindowChrome.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorSettingsBackend.h"
#include "executor/ExecutorUsers.h"
#include "executor/V3SleepActivity.h"
#include "kit/Published.h"
#include "kit/SecretItemStore.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"
#include "ui/V3Dialog.h"
#include "ui/V3DistributionWindows.h"
#include "ui/V3ExecutorViews.h"
#include "ui/V3HubRunToggle.h"
#include "ui/V3MainShellController.h"
#include "ui/V3OddsCheckPromptCenter.h"
#include "ui/V3StageLoginController.h"

namespace orv::app {

struct ExecutorDelegate::State {
  std::shared_ptr<executor::ExecutorRoot> root;
  Glib::RefPtr<Gtk::Application> application;
  bool offline = false;
  Environment environment;
  std::unique_ptr<boost::asio::thread_pool> ownPool;  // when the environment gives no blocking pool

  // ---- Signed-in period ----
  std::unique_ptr<Gtk::ApplicationWindow> window;  // the main window; present ⇔ a user is signed in
  std::unique_ptr<ui::V3MainShellController> controller;
  // The main window's own views, handed to the controller (which must go before them).
  struct MainParts {
    std::unique_ptr<Gtk::Box> centerBody;                  // the homepage's centre body
    std::unique_ptr<ui::V3SchedulerToolbarHost> toolbar;   // the row under the header's clock
    std::unique_ptr<Gtk::Widget> settingsIcon;  // between the run toggle's segments; goes after the toggle
    std::unique_ptr<ui::V3HubRunToggleView> runToggle;
    std::unique_ptr<ui::V3DistributionManagementSectionsView> management;
    ~MainParts();
  };
  std::unique_ptr<MainParts> parts;
  std::unique_ptr<ui::V3AuxiliaryWindowController> auxiliary;
  std::shared_ptr<executor::V3SleepPreventionRuntime> sleepRuntime;
  std::unique_ptr<BeijingClock> clockTask;  // the local Beijing clock while no timing feed drives the header
  kit::Task runControlTask;
  // The plan binding: content and receipt status of the node into the homepage model.
  struct PlanSubscription {
    kit::Published<std::string>::Observation content;
    kit::Published<std::optional<std::string>>::Observation status;
  };
  std::optional<PlanSubscription> planSubscription;
  std::unique_ptr<FullScreenFollower> fullScreen;  // the main window's full-screen bookkeeping
  kit::Task startupTask;
  std::shared_ptr<executor::ExecutorSettingsBackend> backend;

  // ---- Login window (built once, kept for the process; the window goes before its content) ----
  std::shared_ptr<executor::ExecutorUsers> users;
  std::shared_ptr<ui::V3StageLoginController> loginController;
  std::unique_ptr<Gtk::ApplicationWindow> loginWindow;

  // ---- Menu ----
  Glib::RefPtr<Gio::SimpleAction> logoutAction;
  bool menuInstalled = false;

  bool logoutConfirmationPending = false;
  bool exitConfirmationPending = false;

  std::unique_ptr<ui::V3OddsCheckPromptCenter> promptCenter;

  std::unique_ptr<kit::TaskSet> tasks;  // last: ends first

  asio::any_io_executor blockingPool() const;
};

namespace delegate_detail {

// A dialog with a heading, a detail (none when empty) and buttons (none: the dialog's own "知道了").
std::shared_ptr<ui::V3Dialog> makeDialog(const std::string& heading, const std::string& detail,
                                         const std::vector<std::string>& buttons = {});
// Shows `dialog` as a sheet of `host` when it is there and carries no sheet yet, else
// application-modal; `handler` (optional) gets the answer.
void presentDialog(const std::shared_ptr<ui::V3Dialog>& dialog, Gtk::Window* host,
                   std::function<void(int)> handler = {});
// The answer of `dialog`, shown as presentDialog does.
asio::awaitable<int> askDialog(std::shared_ptr<ui::V3Dialog> dialog, Gtk::Window* host);

// Starts `body` as a main-thread task of the delegate's set.
void startTask(ExecutorDelegate::State& state, asio::awaitable<void> body, std::string name);

// The session's teardown shared by logout, user management and a failed start-up: drop the plan
// binding, cancel the periodic tasks, stop sleep prevention, close every window but the login
// window, clear the session state, show the login window. `self` is checked after each wait.
// Ends every sheet still on `window` as dismissed (no button), so that whoever waits for an answer
// hears one before the window goes.
void dismissSheets(Gtk::Window* window);

// Closes the main window and every other window but the login window, and clears the window, the
// controller, the auxiliary windows and the backend.
void closeSessionWindows(ExecutorDelegate::State& state);

asio::awaitable<void> endSession(std::weak_ptr<ExecutorDelegate> self, bool sleepFirst);

}  // namespace delegate_detail

}  // namespace orv::app
