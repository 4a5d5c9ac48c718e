#pragma once

// Empties an account's persistent web data store (cookies, local storage, caches: every kind of website
// data WebKit keeps) and proves it empty. The account deletion cleans first in a helper process, the
// program's own executable started again as
//   <executable> --v3-clean-account-webkit-store <user UUID> <account UUID>
// which exits 0 (emptied and found empty), 1 (the cleaning failed) or 64 (usage error), and then once
// more in the calling process. The caller's session of the store is dropped from the registry before
// the helper starts, so that two processes never hold one data folder at once.
//
// The helper finds the stores' root in the environment variable storeRootVariable, which the parent
// sets (the command line is fixed at four words). Main thread only.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "browser/BrowserErrors.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Uuid.h"

namespace orv::platform {

enum class V3AccountWebKitDataStoreCleanerError {
  invalidAccountID,
  helperLaunchFailed,
  helperTimedOut,
  helperFailed,
  verificationFailed,
};
std::string_view toString(V3AccountWebKitDataStoreCleanerError e);
using V3AccountWebKitDataStoreCleanerFailure = browser::EnumError<V3AccountWebKitDataStoreCleanerError>;

class V3AccountWebKitDataStoreCleaner {
 public:
  static constexpr std::string_view helperArgument = "--v3-clean-account-webkit-store";
  static constexpr const char* storeRootVariable = "ORV_ACCOUNT_WEBKIT_STORE_ROOT";
  static constexpr int exitCleaned = 0;
  static constexpr int exitFailed = 1;
  static constexpr int exitUsage = 64;

  // What a command line asks: an ordinary start, a helper launch with bad arguments, or a cleaning.
  struct Launch {
    enum class Kind { ordinary, usageError, clean };
    Kind kind = Kind::ordinary;
    kit::Uuid userID;
    kit::Uuid accountID;
  };
  // `arguments` is the whole command line, the executable's path first. The option counts only as the
  // first argument after the path; then exactly two more must follow, each a UUID in any letter case.
  static Launch parseLaunch(std::span<const std::string> arguments);

  // The program's first step in main(): returns at once for an ordinary start; for a helper launch it
  // cleans the store under a GLib main loop (no window) and exits the process with 0, 1 or 64.
  static void runIfRequested(int argc, char** argv);

  struct Settings {
    // Where the accounts' web data stores lie (the same root the account pages use).
    std::filesystem::path dataStoreRoot;
    // Deadlines are taken on its monotonic time.
    kit::Clock* clock = &kit::SystemClock::instance();
    // The helper's executable; the running program's own when none.
    std::optional<std::filesystem::path> executable;
    double timeoutSeconds = 20;
  };

  // Empties the account's store in this process. Throws the cleaner's failure (invalidAccountID,
  // verificationFailed) or the store's error. Await it on kit::mainthread::executor().
  static asio::awaitable<void> cleanInCurrentProcess(kit::Uuid userID, kit::Uuid accountID,
                                                     std::filesystem::path dataStoreRoot);
  // Drops the caller's session of the store, runs the helper (helperLaunchFailed, helperTimedOut after
  // asking it to terminate, helperFailed for any end but exit 0; a cancelled caller terminates it),
  // then cleans in this process. Await it on kit::mainthread::executor().
  static asio::awaitable<void> cleanInIsolatedProcess(kit::Uuid userID, kit::Uuid accountID, Settings settings);
  // What the account deletion calls: cleanInIsolatedProcess.
  static asio::awaitable<void> clean(kit::Uuid userID, kit::Uuid accountID, Settings settings) {
    return cleanInIsolatedProcess(userID, accountID, std::move(settings));
  }
};

}  // namespace orv::platform
