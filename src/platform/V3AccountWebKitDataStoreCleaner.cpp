#include "platform/V3AccountWebKitDataStoreCleaner.h"

#include <gio/gio.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "browser/AccountBrowserProfile.h"
#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountWebKitDataStore.h"
#include "browser/SystemAccountProxyCredentialStore.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/UuidIdentifier.h"
#include "kit/AsyncNotifier.h"
#include "kit/MainThread.h"

namespace orv::platform {

namespace {

using Cleaner = V3AccountWebKitDataStoreCleaner;
using CleanerError = V3AccountWebKitDataStoreCleanerError;

kit::Uuid cleanerStoreIdentifier(const kit::Uuid& userID, const kit::Uuid& accountID) {
  return browser::AccountWebKitProfileIdentifier::make(foundation::UserID(userID), foundation::AccountID(accountID));
}

std::optional<std::filesystem::path> runningExecutable() {
  gchar* target = g_file_read_link("/proc/self/exe", nullptr);
  if (target == nullptr) return std::nullopt;
  std::filesystem::path path(target);
  g_free(target);
  return path;
}

// The end of a helper, told by GLib's child watch on the main context.
struct HelperExit {
  kit::AsyncNotifier changed;
  bool ended = false;
};

// Owns the child's reference; the pending wait holds one of its own.
struct HelperProcess {
  GSubprocess* child = nullptr;
  ~HelperProcess() {
    if (child != nullptr) g_object_unref(child);
  }
  void terminate() const { g_subprocess_send_signal(child, SIGTERM); }
};

asio::awaitable<void> runCleaningHelper(std::string_view argument, const kit::Uuid& userID, const kit::Uuid& accountID,
                                        const Cleaner::Settings& settings) {
  using namespace asio::experimental::awaitable_operators;
  const auto executable = settings.executable ? settings.executable : runningExecutable();
  if (!executable) throw V3AccountWebKitDataStoreCleanerFailure(CleanerError::helperLaunchFailed);

  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_setenv(launcher, Cleaner::storeRootVariable, settings.dataStoreRoot.c_str(), TRUE);
  const std::string option(argument);
  const std::string user = userID.upperString();
  const std::string account = accountID.upperString();
  const gchar* argv[] = {executable->c_str(), option.c_str(), user.c_str(), account.c_str(), nullptr};
  GError* error = nullptr;
  HelperProcess helper{g_subprocess_launcher_spawnv(launcher, argv, &error)};
  g_object_unref(launcher);
  if (helper.child == nullptr) {
    if (error != nullptr) g_error_free(error);
    throw V3AccountWebKitDataStoreCleanerFailure(CleanerError::helperLaunchFailed);
  }

  auto exit = std::make_shared<HelperExit>();
  g_subprocess_wait_async(
      helper.child, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<HelperExit>> owner(static_cast<std::shared_ptr<HelperExit>*>(data));
        (void)g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        (*owner)->ended = true;
        (*owner)->changed.notifyAll();
      },
      new std::shared_ptr<HelperExit>(exit));

  // Monotonic: a wall clock set back must not keep a hung helper alive.
  const auto deadline = settings.clock->monotonicNow() + kit::durationFromSeconds(settings.timeoutSeconds);
  try {
    const auto seen = exit->changed.generation();
    if (!exit->ended) (void)co_await (exit->changed.waitChange(seen) || settings.clock->sleepUntil(deadline));
  } catch (const asio::multiple_exceptions& both) {
    // A cancelled caller ends both waits: pass on the cancellation itself.
    if (!exit->ended) helper.terminate();
    std::rethrow_exception(both.first_exception());
  } catch (...) {
    if (!exit->ended) helper.terminate();
    throw;
  }
  if (!exit->ended) {
    helper.terminate();
    throw V3AccountWebKitDataStoreCleanerFailure(CleanerError::helperTimedOut);
  }
  if (g_subprocess_get_if_exited(helper.child) == FALSE || g_subprocess_get_exit_status(helper.child) != 0) {
    throw V3AccountWebKitDataStoreCleanerFailure(CleanerError::helperFailed);
  }
}

[[noreturn]] void endHelper(int status) {
  std::fflush(nullptr);
  ::_exit(status);  // WebKit's threads are still up: no static destructors
}

}  // namespace

std::string_view toString(V3AccountWebKitDataStoreCleanerError e) {
  switch (e) {
    case CleanerError::invalidAccountID: return "invalidAccountID";
    case CleanerError::helperLaunchFailed: return "helperLaunchFailed";
    case CleanerError::helperTimedOut: return "helperTimedOut";
    case CleanerError::helperFailed: return "helperFailed";
    case CleanerError::verificationFailed: return "verificationFailed";
  }
  return "unknown";
}

V3AccountWebKitDataStoreCleaner::Launch V3AccountWebKitDataStoreCleaner::parseLaunch(
    std::span<const std::string> arguments) {
  Launch launch;
  if (arguments.size() < 2 || arguments[1] != helperArgument) return launch;
  launch.kind = Launch::Kind::usageError;
  if (arguments.size() != 4) return launch;
  const auto user = kit::Uuid::parse(arguments[2]);
  const auto account = kit::Uuid::parse(arguments[3]);
  if (!user || !account) return launch;
  launch.kind = Launch::Kind::clean;
  launch.userID = *user;
  launch.accountID = *account;
  return launch;
}

void V3AccountWebKitDataStoreCleaner::runIfRequested(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  const Launch launch = parseLaunch(arguments);
  if (launch.kind == Launch::Kind::ordinary) return;
  if (launch.kind == Launch::Kind::usageError) endHelper(exitUsage);

  const char* root = std::getenv(storeRootVariable);
  if (root == nullptr || !std::filesystem::path(root).is_absolute()) endHelper(exitFailed);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto status = std::make_shared<std::optional<int>>();
  asio::co_spawn(kit::mainthread::executor(),
                 cleanInCurrentProcess(launch.userID, launch.accountID, std::filesystem::path(root)),
                 [status, loop](std::exception_ptr failure) {
                   *status = failure ? exitFailed : exitCleaned;
                   g_main_loop_quit(loop);
                 });
  g_main_loop_run(loop);
  endHelper(status->value_or(exitFailed));
}

asio::awaitable<void> V3AccountWebKitDataStoreCleaner::cleanInCurrentProcess(kit::Uuid userID, kit::Uuid accountID,
                                                                              std::filesystem::path dataStoreRoot) {
  auto instance = foundation::AccountInstanceID::make(accountID.upperString());
  if (!instance) throw V3AccountWebKitDataStoreCleanerFailure(CleanerError::invalidAccountID);
  const browser::SystemAccountProxyCredentialStore credentials;  // a direct profile never reads it
  browser::AccountBrowserProfile profile(userID, std::move(*instance),
                                         browser::AccountProxyConfiguration(browser::AccountProxyConfiguration::Kind::direct),
                                         cleanerStoreIdentifier(userID, accountID), credentials, dataStoreRoot);
  if (!co_await profile.removeAllWebsiteDataAndVerify()) {
    throw V3AccountWebKitDataStoreCleanerFailure(CleanerError::verificationFailed);
  }
}

asio::awaitable<void> V3AccountWebKitDataStoreCleaner::cleanInIsolatedProcess(kit::Uuid userID, kit::Uuid accountID,
                                                                               Settings settings) {
  // The helper opens the store's folder itself: this process lets go of it first.
  browser::AccountWebKitDataStoreRegistry::shared().drop(cleanerStoreIdentifier(userID, accountID));
  co_await runCleaningHelper(helperArgument, userID, accountID, settings);
  co_await cleanInCurrentProcess(userID, accountID, settings.dataStoreRoot);
}

}  // namespace orv::platform
