// The cleaner against real processes and a real WebKit store. This program is its own cleaning helper:
// its main() hands a helper launch to the cleaner before the tests start.
#include "platform/V3AccountWebKitDataStoreCleaner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <webkit/webkit.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>
#include <fstream>
#include <memory>
#include <optional>

#include "browser/AccountBrowserProfile.h"
#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountWebKitDataStore.h"
#include "browser/SystemAccountProxyCredentialStore.h"
#include "browser/WebKitTestSupport.h"
#include "foundation/AccountInstanceID.h"
#include "kit/MainThread.h"
#include "kit/Task.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountSessionProbe.h"
#include "support/FakeBettingSite.h"
#include "support/TempDir.h"

namespace orv::platform {
namespace {

using namespace std::chrono_literals;
using browser::testing::runUntil;
using Cleaner = V3AccountWebKitDataStoreCleaner;
using CleanerError = V3AccountWebKitDataStoreCleanerError;

const kit::Uuid kUser = *kit::Uuid::parse("6B29FC40-CA47-1067-B31D-00DD010662DA");
const kit::Uuid kAccount = *kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

std::filesystem::path ownExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

// How one clean ended: not yet, without error, with the cleaner's error, or otherwise.
struct CleanOutcome {
  bool done = false;
  std::optional<CleanerError> error;
  std::string other;
};

std::shared_ptr<CleanOutcome> startClean(Cleaner::Settings settings) {
  auto outcome = std::make_shared<CleanOutcome>();
  asio::co_spawn(kit::mainthread::executor(), Cleaner::clean(kUser, kAccount, std::move(settings)),
                 [outcome](std::exception_ptr failure) {
                   try {
                     if (failure) std::rethrow_exception(failure);
                   } catch (const V3AccountWebKitDataStoreCleanerFailure& error) {
                     outcome->error = error.errorCase();
                   } catch (const std::exception& error) {
                     outcome->other = error.what();
                   }
                   outcome->done = true;
                 });
  return outcome;
}

class CleanerGuiTest : public ::testing::Test {
 protected:
  CleanerGuiTest() { browser::testing::initializeGtkOnce(); }

  // A stand-in helper: a shell script that ignores its arguments.
  std::filesystem::path script(const std::string& name, const std::string& body) {
    auto path = temp.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  // A helper that never ends by itself; on SIGTERM it writes `marker` and exits. It writes
  // `marker`.started once its handler is in place.
  std::filesystem::path hangingHelper(const std::filesystem::path& marker) {
    return script("hang.sh", "trap 'echo TERM > \"" + marker.string() + "\"; exit 0' TERM\n" + "echo > \"" +
                                 marker.string() + ".started\"\nwhile :; do sleep 0.05; done");
  }

  bool started(const std::filesystem::path& marker) {
    return runUntil([&] { return std::filesystem::exists(marker.string() + ".started"); });
  }

  Cleaner::Settings settings(std::optional<std::filesystem::path> executable = std::nullopt) {
    Cleaner::Settings out;
    out.dataStoreRoot = temp.path() / "web";
    out.clock = &clock;
    out.executable = std::move(executable);
    return out;
  }

  test::TempDir temp;
  kit::VirtualClock clock;
};

TEST_F(CleanerGuiTest, HelperLaunchWithBadArgumentsExitsWithUsageStatus) {
  const std::string exe = ownExecutable().string();
  const std::string option(Cleaner::helperArgument);
  const std::string user = kUser.upperString();
  for (const std::vector<std::string>& row : std::vector<std::vector<std::string>>{
           {exe, option, user},
           {exe, option, user, kAccount.lowerString(), "extra"},
           {exe, option, user, "3F2504E0-4F89-41D3-9A0C-0305E82C330"},
           {exe, option}}) {
    std::vector<char*> argv;
    for (const auto& word : row) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int status = -1;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                             &status, &error))
        << (error != nullptr ? error->message : "");
    ASSERT_TRUE(WIFEXITED(status)) << row.size();
    EXPECT_EQ(WEXITSTATUS(status), 64) << row.size();
  }
  // Nothing was opened under the store root by any of them.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "web"));
}

TEST_F(CleanerGuiTest, HelperAndCallerEmptyCookiesAndLocalStorageAPageWrote) {
  test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  const auto root = temp.path() / "web";
  const browser::SystemAccountProxyCredentialStore credentials;
  auto openProfile = [&] {
    return std::make_unique<browser::AccountBrowserProfile>(
        kUser, foundation::AccountInstanceID::validating(kAccount.upperString()),
        browser::AccountProxyConfiguration(browser::AccountProxyConfiguration::Kind::direct),
        browser::AccountWebKitProfileIdentifier::make(foundation::UserID(kUser), foundation::AccountID(kAccount)),
        credentials, root);
  };
  auto load = [](WebKitWebView* view, const std::string& url) {
    bool finished = false;
    gulong handler = g_signal_connect(view, "load-changed",
                                      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                                      }),
                                      &finished);
    webkit_web_view_load_uri(view, url.c_str());
    EXPECT_TRUE(runUntil([&] { return finished; }));
    g_signal_handler_disconnect(view, handler);
  };

  {
    auto profile = openProfile();
    WebKitWebView* view = profile->makeWebView(nullptr);
    load(view, site.url("/login?account=player01"));
    EXPECT_EQ(browser::testing::evaluate(view, "localStorage.setItem('kept', 'yes'); localStorage.getItem('kept')"),
              "\"yes\"");
    load(view, site.url("/whoami"));
    EXPECT_EQ(browser::testing::evaluate(view, "document.getElementById('cookie').textContent"), "\"session=player01\"");
    g_object_unref(view);  // the account's page is stopped before its data is deleted
  }
  const auto database = V3AccountSessionProbe::cookieDatabasePath(root, foundation::UserID(kUser),
                                                                 foundation::AccountID(kAccount));
  auto storedCookies = [&database] {
    return V3AccountSessionProbe::cookiesFromDatabase(database, std::chrono::system_clock::now())
        .value_or(std::vector<HttpCookie>{})
        .size();
  };
  ASSERT_TRUE(runUntil([&] { return storedCookies() == 1; }));

  // The helper alone, as the caller launches it, empties the store on disk.
  browser::AccountWebKitDataStoreRegistry::shared().drop(
      browser::AccountWebKitProfileIdentifier::make(foundation::UserID(kUser), foundation::AccountID(kAccount)));
  const std::string exe = ownExecutable().string();
  const std::string option(Cleaner::helperArgument);
  const std::string user = kUser.upperString();
  const std::string account = kAccount.lowerString();
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(option.c_str()), const_cast<char*>(user.c_str()),
                  const_cast<char*>(account.c_str()), nullptr};
  gchar** environment = g_environ_setenv(g_get_environ(), Cleaner::storeRootVariable, root.c_str(), TRUE);
  int status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, environment, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &status,
                           nullptr));
  g_strfreev(environment);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(storedCookies(), 0u);

  auto outcome = startClean(settings());
  ASSERT_TRUE(runUntil([&] { return outcome->done; }));
  EXPECT_FALSE(outcome->error.has_value()) << static_cast<int>(*outcome->error);
  EXPECT_EQ(outcome->other, "");

  // A new page on the same store finds neither the cookie nor the stored value.
  auto profile = openProfile();
  WebKitWebView* view = profile->makeWebView(nullptr);
  load(view, site.url("/whoami"));
  EXPECT_EQ(browser::testing::evaluate(view, "document.getElementById('cookie').textContent"), "\"\"");
  EXPECT_EQ(browser::testing::evaluate(view, "localStorage.getItem('kept')"), "null");
  g_object_unref(view);
}

TEST_F(CleanerGuiTest, HelperThatFailsOrDiesGivesHelperFailed) {
  struct Row {
    std::string name;
    std::string body;
    std::optional<CleanerError> expected;
  };
  for (const Row& row : std::vector<Row>{{"exit1.sh", "exit 1", CleanerError::helperFailed},
                                         {"killed.sh", "kill -KILL $$", CleanerError::helperFailed},
                                         {"exit64.sh", "exit 64", CleanerError::helperFailed},
                                         {"absent.sh", "", CleanerError::helperLaunchFailed}}) {
    auto executable = script(row.name, row.body);
    if (row.name == "absent.sh") std::filesystem::remove(executable);
    auto outcome = startClean(settings(executable));
    ASSERT_TRUE(runUntil([&] { return outcome->done; })) << row.name;
    EXPECT_EQ(outcome->error, row.expected) << row.name;
  }
}

TEST_F(CleanerGuiTest, HungHelperIsTerminatedAtTheMonotonicDeadline) {
  const auto marker = temp.path() / "terminated";
  auto executable = hangingHelper(marker);
  const auto store =
      browser::AccountWebKitProfileIdentifier::make(foundation::UserID(kUser), foundation::AccountID(kAccount));
  (void)browser::AccountWebKitDataStoreRegistry::shared().session(temp.path() / "web", store);
  auto outcome = startClean(settings(executable));
  ASSERT_TRUE(runUntil([&] { return clock.sleeperCount() == 1; }));
  ASSERT_TRUE(started(marker));
  // While the helper runs, this process holds no session of the account's store.
  EXPECT_FALSE(browser::AccountWebKitDataStoreRegistry::shared().contains(store));
  // The wall clock set back an hour changes nothing: the deadline is 20 s of monotonic time.
  clock.setWallTime(clock.now().plus(-3600));
  clock.advance(19900ms);
  browser::testing::runFor(100ms);
  EXPECT_FALSE(outcome->done);
  clock.advance(100ms);
  ASSERT_TRUE(runUntil([&] { return outcome->done; }));
  EXPECT_EQ(outcome->error, CleanerError::helperTimedOut);
  EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(marker); }));
}

TEST_F(CleanerGuiTest, NoTimeLeftTerminatesAHelperStillRunningAtOnce) {
  const auto marker = temp.path() / "terminated";
  auto executable = hangingHelper(marker);
  for (double timeout : {0.0, -5.0}) {
    auto settingsWithTimeout = settings(executable);
    settingsWithTimeout.timeoutSeconds = timeout;
    auto outcome = startClean(settingsWithTimeout);
    ASSERT_TRUE(runUntil([&] { return outcome->done; })) << timeout;  // the virtual clock never moves
    EXPECT_EQ(outcome->error, CleanerError::helperTimedOut) << timeout;
  }
}

TEST_F(CleanerGuiTest, CancelledCallerTerminatesTheHelper) {
  const auto marker = temp.path() / "terminated";
  auto executable = hangingHelper(marker);
  bool aborted = false;
  auto body = [&]() -> asio::awaitable<void> {
    try {
      co_await Cleaner::clean(kUser, kAccount, settings(executable));
    } catch (const boost::system::system_error& error) {
      aborted = error.code() == asio::error::operation_aborted;
    }
  };
  auto task = kit::Task::start(kit::mainthread::executor(), body(), "cleaner test");
  ASSERT_TRUE(runUntil([&] { return clock.sleeperCount() == 1; }));
  ASSERT_TRUE(started(marker));
  task.cancel();
  ASSERT_TRUE(runUntil([&] { return !task.isRunning(); }));
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(marker); }));
}

}  // namespace
}  // namespace orv::platform

int main(int argc, char** argv) {
  orv::platform::V3AccountWebKitDataStoreCleaner::runIfRequested(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
