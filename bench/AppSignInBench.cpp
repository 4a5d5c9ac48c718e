// A local user's sign-in with 50 accounts up to the start-up gate ready (goal: under 1 s), on the
// main thread's GLib loop and the system clock as the program runs it: the root's offline login, the
// distribution runtime's installation, then the rest of the application's start-up task (the sleep
// runtime activated, the settings backend made, the gate marked ready). No windows and no web views:
// the scheduler model's browsers, lifecycle, hub client, history and draw timing are quiet stand-ins,
// as in the application's in-process tests. Each iteration signs in on a fresh data root; building
// the root, the user and the accounts, and the stop afterwards, are not timed. Needs no display.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "distributor/DistributorModel.h"
#include "config/V3LocalConfigurationStore.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorSettingsBackend.h"
#include "executor/ExecutorUserAccess.h"
#include "executor/V3SleepActivity.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "kit/SettingsStore.h"
#include "kit/Uuid.h"
#include "scheduler/SchedulerModel.h"
#include "support/MainLoopTasks.h"
#include "support/MemorySecretItemStore.h"
#include "support/QuietSchedulerPorts.h"

namespace {

using namespace orv;

constexpr int kAccounts = 50;

// Turns the GLib main loop until the operation on the main thread has ended; rethrows its failure.
template <class T>
T signInRun(asio::awaitable<T> operation) {
  auto outcome = test::spawnOnMain(std::move(operation));
  if (!test::runUntil([&] { return outcome->done; }, std::chrono::seconds(60))) {
    throw std::runtime_error("operation did not end within 60 s");
  }
  return test::takeOutcome(*outcome);
}

void signInRun(asio::awaitable<void> operation) {
  (void)signInRun([](asio::awaitable<void> op) -> asio::awaitable<bool> {
    co_await std::move(op);
    co_return true;
  }(std::move(operation)));
}

// Lets queued main-thread work run out.
void signInDrain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

asio::awaitable<foundation::AccountPlatformFacts> noFacts() { throw kit::Error("read_failed", "读取失败"); }
asio::awaitable<foundation::AccountSessionIdentity> noSession() {
  throw kit::Error("sessionUnavailable", "登录会话不可用");
}

// The program's scheduler model minus the desktop's ports: no browsers (no web views), no session
// restore, no hub group client, history and draw timing quiet.
std::shared_ptr<scheduler::SchedulerModel> quietScheduler(const std::filesystem::path& dataRoot,
                                                          const std::filesystem::path& support,
                                                          asio::any_io_executor blockingPool,
                                                          std::shared_ptr<kit::SecretItemStore> keyItems) {
  using namespace scheduler;
  SchedulerModel::Options options;
  options.executor = kit::mainthread::executor();
  options.blockingPool = blockingPool;
  options.root = dataRoot;
  options.keyItems = std::move(keyItems);
  options.applicationSupport = support / "appsupport";
  options.makeBrowsers = [](auto, auto) {
    SchedulerBrowsers port;
    port.authorize = [](foundation::UserID, auto, std::function<bool()>) {};
    port.observeSessions = [](foundation::UserID, SchedulerBrowsers::Online, SchedulerBrowsers::Offline) {};
    port.hasExistingWeb = [](foundation::UserID, kit::Uuid) { return false; };
    port.readPlatformFacts = [](foundation::UserID, kit::Uuid) -> asio::awaitable<foundation::AccountPlatformFacts> {
      co_return co_await noFacts();
    };
    port.sessionPort = [] { return config::V3ConfiguredAccountSessionPort::disconnected(); };
    return port;
  };
  options.makeLifecycle = [](foundation::UserID, config::V3ConfiguredAccountSessionPort) {
    SchedulerLifecycle port;
    port.recoverQuarantinedAccountsAfterStopped = []() -> asio::awaitable<void> { co_return; };
    port.restoreSession = [](foundation::AccountID, std::map<std::string, std::string>)
        -> asio::awaitable<foundation::AccountSessionIdentity> { co_return co_await noSession(); };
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

// One fresh data root with a local user and its accounts, before the sign-in.
struct SignInSubject {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orv-signin-bench-" + kit::Uuid::random().upperString());
  std::shared_ptr<test::MemorySecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<test::MemorySecretItemStore> keyItems = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<executor::ExecutorRoot> root;
  kit::Uuid userID;
  std::string password = kit::Uuid::random().upperString();

  explicit SignInSubject(asio::any_io_executor blockingPool) {
    executor::ExecutorRoot::Options options;
    options.support = folder / "support";
    options.executor = kit::mainthread::executor();
    options.makeScheduler = [this, blockingPool](const std::filesystem::path& dataRoot) {
      return quietScheduler(dataRoot, folder, blockingPool, keyItems);
    };
    options.makeNode = [this](const std::filesystem::path& base, distributor::DistributorModel::ClockSource source) {
      distributor::DistributorModel::Options n;
      n.executor = kit::mainthread::executor();
      n.root = base;
      n.secrets = nodeSecrets;
      n.clockSource = std::move(source);
      return std::make_shared<distributor::DistributorModel>(std::move(n));
    };
    root = executor::ExecutorRoot::create(std::move(options));
    const auto user = signInRun(root->users().registerUser("alice", password));
    userID = user.userID.rawValue();
    auto store = root->scheduler()->store();
    for (int i = 0; i < kAccounts; ++i) {
      config::V3LocalAccountSettings settings;
      settings.share = i % 2 ? "7.5" : "5";
      auto record = config::V3LocalAccountRecord::make(config::V3LocalAccountRecord{
          user.userID, foundation::AccountID(kit::Uuid::random()), "账号" + std::to_string(i), "orvane28", false,
          config::V3ConfiguredAccountLifecycle::active, std::nullopt, std::nullopt, 1, std::nullopt, settings});
      signInRun(store->addAccount(record));
    }
  }

  // Milliseconds spent in the root's login and in the runtime's installation, summed over iterations.
  struct Steps {
    double login = 0;
    double install = 0;
  };

  // The application's start-up task minus its windows: login, runtime, sleep runtime, settings
  // backend, gate ready.
  static asio::awaitable<void> startup(std::shared_ptr<executor::ExecutorRoot> root, kit::Uuid userID,
                                       std::string password,
                                       std::shared_ptr<executor::V3SleepPreventionRuntime>* sleepOut,
                                       std::shared_ptr<executor::ExecutorSettingsBackend>* backendOut,
                                       Steps* steps) {
    root->startup().reset();
    *backendOut = executor::ExecutorSettingsBackend::create(root);
    const auto started = std::chrono::steady_clock::now();
    co_await root->login(userID, std::move(password), /*offline=*/true);
    const auto signedIn = std::chrono::steady_clock::now();
    co_await root->installV3Runtime();
    const auto installed = std::chrono::steady_clock::now();
    steps->login += std::chrono::duration<double, std::milli>(signedIn - started).count();
    steps->install += std::chrono::duration<double, std::milli>(installed - signedIn).count();
    auto sleep = executor::V3SleepPreventionRuntime::make(root->executor(), root->dataRoot() / "Users");
    co_await sleep->activate(userID);
    *sleepOut = sleep;
    *backendOut = executor::ExecutorSettingsBackend::create(root);
    root->startup().markReady();
  }

  void tearDown(std::shared_ptr<executor::V3SleepPreventionRuntime> sleep) {
    if (sleep) signInRun(sleep->stop());
    if (root) {
      signInRun(root->stop());
      if (root->distributor) signInRun(root->distributor->shutdown());
    }
    root.reset();
    signInDrain();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void BM_SignInToStartupGate50Accounts(benchmark::State& state) {
  hub::useHubSettings(std::make_shared<kit::SettingsStore>());
  hub::HubServerDirectory::setShared(std::nullopt);
  boost::asio::thread_pool pool{2};
  SignInSubject::Steps steps;
  int measured = 0;
  for (auto _ : state) {
    SignInSubject subject(pool.get_executor());
    std::shared_ptr<executor::V3SleepPreventionRuntime> sleep;
    std::shared_ptr<executor::ExecutorSettingsBackend> backend;
    const auto started = std::chrono::steady_clock::now();
    try {
      signInRun(SignInSubject::startup(subject.root, subject.userID, subject.password, &sleep, &backend, &steps));
    } catch (...) {
      state.SkipWithError(("sign-in failed: " + kit::describeError(std::current_exception())).c_str());
      subject.tearDown(sleep);
      break;
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!subject.root->startup().isReady()) {
      state.SkipWithError("the start-up gate is not ready");
      subject.tearDown(sleep);
      break;
    }
    if (subject.root->scheduler()->accounts.get().size() != static_cast<std::size_t>(kAccounts)) {
      state.SkipWithError("the signed-in model does not hold the 50 accounts");
      subject.tearDown(sleep);
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    ++measured;
    backend.reset();
    subject.tearDown(sleep);
  }
  if (measured > 0) {
    // Where the time goes: the login (its password check runs the verifier's PBKDF2 rounds on the
    // blocking pool) and the installation; the rest is the sleep runtime and the settings backend.
    state.counters["login_ms"] = steps.login / measured;
    state.counters["install_ms"] = steps.install / measured;
  }
  pool.join();
  hub::HubServerDirectory::setShared(std::nullopt);
  hub::useHubSettings(nullptr);
}
BENCHMARK(BM_SignInToStartupGate50Accounts)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
