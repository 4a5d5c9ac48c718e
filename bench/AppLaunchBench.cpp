// The program's launch up to its login window on screen (goal: under 1.5 s): the executor root built
// on a fresh data root as the program builds it, the application delegate made over it, its launch
// (event log, input look, theme, menus, keyboard navigation, login window), and the GLib main loop
// turned until "split-executor-login-window" is mapped. The login window's hub sessions are kept in a
// memory secret store and its quit hook does nothing; everything else is the program's own. Each
// iteration launches on a fresh data root and tears everything down afterwards (not timed): the
// delegate with its windows, then the root's stop. GTK's own initialisation happens once, before, and
// is reported apart (gtk_init_ms), as is the first launch of the process (first_ms).
//
// Needs a display: run as `xvfb-run -a build/default/bench/bench_AppLaunchBench`. Without one the
// benchmark reports "no display" and measures nothing.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/init.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/ExecutorDelegate.h"
#include "app/ExecutorEntry.h"
#include "app/ExecutorProgram.h"
#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/DataRoot.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "kit/Service.h"
#include "kit/SettingsStore.h"
#include "kit/Uuid.h"
#include "support/MemorySecretItemStore.h"

namespace {

using namespace orv;

// Milliseconds GTK's initialisation and the application's registration took (once per process).
double launchInitMilliseconds = 0;

bool launchDisplayReady() {
  static const bool ready = [] {
    const auto started = std::chrono::steady_clock::now();
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    launchInitMilliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return true;
  }();
  return ready;
}

// The program's application object, registered once (as its run() would).
Glib::RefPtr<Gtk::Application> launchApplication() {
  static Glib::RefPtr<Gtk::Application> application = [] {
    auto made = Gtk::Application::create(app::kApplicationID, Gio::Application::Flags::NON_UNIQUE);
    made->register_application();
    return made;
  }();
  return application;
}

// Turns the GLib main loop until `done` holds or `limit` passes; whether it holds.
template <class Done>
bool launchTurnUntil(Done done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE) || g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Runs the operation on the main thread to its end; rethrows its failure.
void launchRun(asio::awaitable<void> operation) {
  struct Result {
    bool done = false;
    std::exception_ptr error;
  };
  auto result = std::make_shared<Result>();
  asio::co_spawn(kit::mainthread::executor(),
                 [](asio::awaitable<void> op, std::shared_ptr<Result> r) -> asio::awaitable<void> {
                   try {
                     co_await std::move(op);
                   } catch (...) {
                     r->error = std::current_exception();
                   }
                   r->done = true;
                 }(std::move(operation), result),
                 asio::detached);
  if (!launchTurnUntil([&] { return result->done; }, std::chrono::seconds(60))) {
    throw std::runtime_error("operation did not end within 60 s");
  }
  if (result->error) std::rethrow_exception(result->error);
}

void launchDrain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void BM_LaunchToLoginWindowMapped(benchmark::State& state) {
  if (!launchDisplayReady()) {
    state.SkipWithError("no display (run under xvfb-run -a)");
    return;
  }
  const auto registering = std::chrono::steady_clock::now();
  auto application = launchApplication();
  launchInitMilliseconds +=
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - registering).count();
  kit::Service service;
  std::optional<double> firstMilliseconds;
  for (auto _ : state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("orv-launch-bench-" + kit::Uuid::random().upperString());
    std::filesystem::create_directories(folder);
    std::shared_ptr<executor::ExecutorRoot> root;
    std::shared_ptr<app::ExecutorDelegate> delegate;
    std::optional<std::string> failure;

    const auto started = std::chrono::steady_clock::now();
    try {
      // As the program's entry: the hub settings in the data folder, the root on the support folder.
      app::EntryArguments entry;
      entry.support = folder;
      hub::useHubSettings(std::make_shared<kit::SettingsStore>(app::dataFolder(entry, kit::processEnvironment()) /
                                                               kit::SettingsStore::kFileName));
      hub::HubServerDirectory::setShared(std::nullopt);
      root = executor::ExecutorRoot::create(app::programRootOptions(entry.support, service.blockingExecutor()));
      app::ExecutorDelegate::Environment environment;
      environment.secrets = std::make_shared<test::MemorySecretItemStore>();
      environment.blockingPool = service.blockingExecutor();
      environment.quit = [] {};
      delegate = app::ExecutorDelegate::create(root, application, /*offline=*/false, std::move(environment));
      delegate->applicationDidFinishLaunching();
      if (!launchTurnUntil([&] { return delegate->loginWindow() && delegate->loginWindow()->get_mapped(); },
                           std::chrono::seconds(30))) {
        failure = "the login window was not mapped within 30 s";
      } else if (delegate->loginWindow()->get_name() != app::ExecutorDelegate::kLoginWindowID) {
        failure = "the mapped window is not the login window";
      }
    } catch (...) {
      failure = "launch failed: " + kit::describeError(std::current_exception());
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // Teardown: the delegate with its windows, then the root's stop and its node.
    delegate.reset();
    launchDrain();
    if (root) {
      try {
        launchRun(root->stop());
        if (root->distributor) launchRun(root->distributor->shutdown());
      } catch (...) {
        if (!failure) failure = "stop failed: " + kit::describeError(std::current_exception());
      }
    }
    root.reset();
    launchDrain();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    if (failure) {
      state.SkipWithError(failure->c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    if (!firstMilliseconds) firstMilliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  }
  // The first launch of the process pays what later ones find loaded (style sheets, fonts, icons),
  // as the program's one launch does; GTK's initialisation comes on top of it.
  if (firstMilliseconds) state.counters["first_ms"] = *firstMilliseconds;
  state.counters["gtk_init_ms"] = launchInitMilliseconds;
}
BENCHMARK(BM_LaunchToLoginWindowMapped)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
