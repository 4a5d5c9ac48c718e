// The application delegate: owns the program's state on the main thread, the login window, the
// main window after sign-in, the application menu and its actions, and the quit and logout guards.
#pragma once

#include <giomm/application.h>
#include <glibmm/refptr.h>

#include <memory>

namespace Gtk {
class Application;
}

namespace orv::executor {
class ExecutorRoot;
}

namespace orv::app {

class ExecutorDelegate : public std::enable_shared_from_this<ExecutorDelegate> {
 public:
  // `offline`: "--ui-check" was among the program's arguments.
  static std::shared_ptr<ExecutorDelegate> create(std::shared_ptr<executor::ExecutorRoot> root,
                                                  Glib::RefPtr<Gtk::Application> application,
                                                  bool offline);
  ~ExecutorDelegate();

  ExecutorDelegate(const ExecutorDelegate&) = delete;
  ExecutorDelegate& operator=(const ExecutorDelegate&) = delete;

  // Called once from the application's "activate" signal: event log, input look, theme, menus,
  // keyboard navigation, login window.
  void applicationDidFinishLaunching();

 private:
  struct State;
  ExecutorDelegate(std::shared_ptr<executor::ExecutorRoot> root,
                   Glib::RefPtr<Gtk::Application> application, bool offline);

  std::unique_ptr<State> state_;
};

}  // namespace orv::app
