// The program: reads its command line, then either runs the packaged start-up self-test (headless,
// no GTK) or builds the executor root, hands it to the application delegate and runs the
// application until it quits.

#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppResources.h"
#include "app/ExecutorDelegate.h"
#include "app/ExecutorEntry.h"
#include "app/ExecutorProgram.h"
#include "executor/ExecutorRoot.h"
#include "hub/HubSettings.h"
#include "kit/DataRoot.h"
#include "kit/DiagnosticLog.h"
#include "kit/Error.h"
#include "kit/Service.h"
#include "platform/V3AccountWebKitDataStoreCleaner.h"
#include "kit/SettingsStore.h"
#include "ui/V3AccountCardFont.h"
#include "ui/V3Dialog.h"
#include "ui/V3DistributionWindows.h"
#include "ui/sidebar/V3AccountCardView.h"
#include "ui/V3HomepageFlipClockView.h"

namespace {

using namespace orv;

constexpr const char* kProgramName = "orvane28-scheduler";

constexpr const char* kStartupFailedHeading = "调度机启动失败";

// The one dialog of a start that could not build its root: application-modal, its single
// acknowledgement button, then the program ends.
void showStartupFailure(const std::string& detail) {
  if (!gtk_init_check()) {
    const std::string line = std::string(kStartupFailedHeading) + ": " + detail + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return;
  }
  auto dialog = ui::V3Dialog::create();
  dialog->alertStyle = ui::AlertStyle::critical;
  dialog->setMessageText(kStartupFailedHeading);
  dialog->setInformativeText(detail);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  dialog->presentModal([loop](int) { g_main_loop_quit(loop); });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

}  // namespace

int main(int argc, char** argv) {
  // A run of this program that empties a deleted account's web data ends here, before anything else.
  platform::V3AccountWebKitDataStoreCleaner::runIfRequested(argc, argv);

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto entry = app::readEntryArguments(arguments, std::filesystem::current_path());

  ui::V3ClockTheme::tileColor = ui::Rgba::bytes(29, 127, 60);
  ui::setPreviewSchedulerFourPlays(entry.previewSchedulerFourPlays);

  if (entry.validateStartup) {
    kit::Service service;
    app::StartupValidation validation;
    validation.makeRoot = [&service](const std::filesystem::path& support) {
      return executor::ExecutorRoot::create(app::programRootOptions(support, service.blockingExecutor()));
    };
    const int status = app::runStartupValidation(std::move(validation));
    // The pass ends the process here, whatever its tasks still hold (after a time-out the hung step
    // is still pending).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }

  // The window class the desktop file names (StartupWMClass), whatever the program file is called.
  g_set_prgname(kProgramName);
  // Without a display the program says which one refused it and ends (GTK would end it inside the
  // application's start-up with a warning of its own).
  if (!gtk_init_check()) {
    const char* display = std::getenv("DISPLAY");
    const std::string line = std::string(kStartupFailedHeading) + ": 无法打开显示 \"" +
                             (display != nullptr ? display : "") + "\"\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    return 1;
  }
  orv_app_register_resource();
  // GTK sees the program path only: the options are the program's own.
  auto application =
      Gtk::Application::create(app::kApplicationID, Gio::Application::Flags::NON_UNIQUE);
  // Every window of the program shows its icon (found in the resources by the application's id).
  Gtk::Window::set_default_icon_name(app::kApplicationID);

  kit::Service service;
  std::shared_ptr<executor::ExecutorRoot> root;
  try {
    // The program's one settings file: the hub's address, the cards' font and each account's login
    // recovery choice.
    auto settings = std::make_shared<kit::SettingsStore>(app::dataFolder(entry, kit::processEnvironment()) /
                                                         kit::SettingsStore::kFileName);
    hub::useHubSettings(settings);
    ui::V3AccountCardFont::useStore(settings);
    ui::V3AccountCardView::useSettingsStore(settings);
    root = executor::ExecutorRoot::create(app::programRootOptions(entry.support, service.blockingExecutor()));
  } catch (...) {
    const auto failure = std::current_exception();
    kit::writeLog(kit::DiagnosticSeverity::error, "app",
                  std::string(kStartupFailedHeading) + "：" + executor::ExecutorRoot::causeOf(failure));
    showStartupFailure(kit::describeError(failure));
    return 0;
  }

  app::ExecutorDelegate::Environment environment;
  environment.blockingPool = service.blockingExecutor();
  auto delegate = app::ExecutorDelegate::create(root, application, entry.offline, std::move(environment));
  application->signal_activate().connect([weak = std::weak_ptr<app::ExecutorDelegate>(delegate)] {
    if (auto d = weak.lock()) d->applicationDidFinishLaunching();
  });
  char* gtkArguments[] = {argv[0], nullptr};
  (void)application->run(1, gtkArguments);
  delegate.reset();
  root.reset();
  return 0;
}
