#include "app/ExecutorDelegate.h"

#include <gtkmm/application.h>

#include "executor/ExecutorRoot.h"

namespace orv::app {

struct ExecutorDelegate::State {
  std::shared_ptr<executor::ExecutorRoot> root;
  Glib::RefPtr<Gtk::Application> application;
  bool offline = false;
};

ExecutorDelegate::ExecutorDelegate(std::shared_ptr<executor::ExecutorRoot> root,
                                   Glib::RefPtr<Gtk::Application> application, bool offline)
    : state_(std::make_unique<State>(State{std::move(root), std::move(application), offline})) {}

ExecutorDelegate::~ExecutorDelegate() = default;

std::shared_ptr<ExecutorDelegate> ExecutorDelegate::create(
    std::shared_ptr<executor::ExecutorRoot> root, Glib::RefPtr<Gtk::Application> application,
    bool offline) {
  return std::shared_ptr<ExecutorDelegate>(
      new ExecutorDelegate(std::move(root), std::move(application), offline));
}

void ExecutorDelegate::applicationDidFinishLaunching() {}

}  // namespace orv::app
