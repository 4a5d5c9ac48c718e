// The executor root's start-up crash driver: a root on "<dir>/support" whose sign-in is ended with
// SIGKILL when it reaches a named point for the n-th time.
//
//   orv_executor_root_crash_driver <dir> prepare
//   orv_executor_root_crash_driver <dir> login <point> <n> [stop]
//   orv_executor_root_crash_driver <dir> online <hub port> <point> <n> [start]
//   orv_executor_root_crash_driver <dir> migrate <point> <n>
//
// prepare: registers the local user "alice" (password "alice-pw"; its UUID into "<dir>/user.txt") and
// leaves a legacy node configuration with three proxies in her folder (the first with credentials),
// as an older version of the program would have.
//
// login: signs alice in offline, wires the run control as the runtime assembly does (the stored run
// intent restored), with "stop" then stops scheduling from the run toggle, and writes
// "<dir>/report.json": her local proxies, whether the import marker exists, the seeded draw-history
// selection and whether the control wants to run. Points: the root's checkpoints ("start.import",
// "start.import.proxy", "start.done") and "rename:<file name>" / "renamed:<file name>" around every
// rename into place.
//
// online: signs alice in against the hub on 127.0.0.1:<hub port> and wires the run control with the
// repair held back until the (stand-in) distribution center has started, as the runtime assembly does.
// With "start" it waits until the node may start and starts scheduling (the kill point then falls
// inside it); otherwise it lets the status task run until the node runs (at most 30 s of real time)
// and writes "<dir>/online.json": the status passes counted, the pass at which the unified scheduler
// was started, the first pass at which the node could start and the first at which it ran, and how
// many passes ran before the center had started. The pass that started the unified scheduler is also
// written to "<dir>/repaired" as it happens.
//
// migrate: builds a root for the older two-folder layout, which migrates "<dir>/support"'s older
// folders into its data root on its first start. Points "create:<file name>" (a file created, for
// example a copied file or the marker) and "rename:" / "renamed:" around the staging folder's move.
//
// The secret items (the vault's key, the node's secrets) live in "<dir>/secret-items.json", so that a
// second process opens what the first one sealed.
//
// Exit 0: the run ended without reaching the point; 2: wrong arguments; 3: a failure.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ExecutorRunControlWiring.h"
#include "config/V3LocalConfigurationStore.h"
#include "distributor/DistributorModel.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorRoot.h"
#include "history/V3HistorySelectionStore.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/AtomicFile.h"
#include "kit/Error.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/SecretItemStore.h"
#include "kit/SettingsStore.h"
#include "kit/VirtualClock.h"
#include "scheduler/SchedulerModel.h"
#include "support/QuietSchedulerPorts.h"

namespace {

using namespace orv;

std::string killPoint;
int killAfter = 0;

void killAt(std::string_view point) {
  if (!killPoint.empty() && point == killPoint && --killAfter == 0) ::raise(SIGKILL);
}

// The real file system, with a kill point on each side of every rename into place and before every
// file creation.
class KillingFileSystem final : public kit::PosixFileSystem {
 public:
  int open(const std::filesystem::path& path, int flags, unsigned mode) override {
    if (flags & O_CREAT) killAt("create:" + path.filename().string());
    return kit::PosixFileSystem::open(path, flags, mode);
  }
  int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    killAt("rename:" + to.filename().string());
    const int result = kit::PosixFileSystem::renameNoReplace(from, to);
    killAt("renamed:" + to.filename().string());
    return result;
  }
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    killAt("rename:" + to.filename().string());
    const int result = kit::PosixFileSystem::rename(from, to);
    killAt("renamed:" + to.filename().string());
    return result;
  }
};

// Secret items in one JSON file of hex texts, rewritten whole at every change.
class FileSecretItemStore final : public kit::SecretItemStore {
 public:
  explicit FileSecretItemStore(std::filesystem::path file) : file_(std::move(file)) {
    if (const auto bytes = kit::readFileIfPresent(file_, 1 << 20)) {
      const auto value = kit::json::parse(*bytes);
      for (const auto& [key, data] : value.asObject()) items_[key] = unhex(data.asString());
    }
  }
  void add(const std::string& service, const std::string& account, std::string_view data) override {
    std::lock_guard lock(mutex_);
    if (!items_.emplace(key(service, account), std::string(data)).second) {
      throw kit::SecretItemError(kit::SecretItemErrorCode::itemExists, "exists");
    }
    save();
  }
  std::optional<std::string> copy(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(key(service, account));
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  bool update(const std::string& service, const std::string& account, std::string_view data) override {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(key(service, account));
    if (found == items_.end()) return false;
    found->second = std::string(data);
    save();
    return true;
  }
  void remove(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (items_.erase(key(service, account))) save();
  }

 private:
  static std::string key(const std::string& service, const std::string& account) { return service + "\n" + account; }
  static std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
    return out;
  }
  static std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
  }
  void save() {
    auto value = kit::json::Value::object();
    for (const auto& [k, data] : items_) value.set(k, kit::json::Value(hex(data)));
    kit::AtomicFile::write(file_, kit::json::write(value));
  }

  std::filesystem::path file_;
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

// The scheduler's run controls as the run control sees them.
struct DriverScheduler final : executor::ExecutorSchedulerControls {
  distribution::DistributionRuntimeState current = distribution::DistributionRuntimeState::stopped;
  int starts = 0;
  asio::awaitable<distribution::DistributionRuntimeState> state() override { co_return current; }
  asio::awaitable<void> start() override {
    ++starts;
    current = distribution::DistributionRuntimeState::running;
    co_return;
  }
  asio::awaitable<void> stop() override {
    current = distribution::DistributionRuntimeState::stopped;
    co_return;
  }
};

struct Driver {
  std::filesystem::path dir;
  asio::io_context io;
  kit::VirtualClock clock{io};
  KillingFileSystem files;
  std::shared_ptr<kit::SecretItemStore> secrets;
  std::shared_ptr<executor::ExecutorRoot> root;

  explicit Driver(std::filesystem::path folder, bool quorvelOnly = true)
      : dir(std::move(folder)), secrets(std::make_shared<FileSecretItemStore>(dir / "secret-items.json")) {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    executor::ExecutorRoot::Options o;
    o.support = dir / "support";
    o.quorvelOnly = quorvelOnly;
    o.executor = io.get_executor();
    o.clock = &clock;
    o.files = &files;
    o.checkpoint = [](std::string_view point) { killAt(point); };
    o.makeScheduler = [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); };
    o.makeNode = [this](const std::filesystem::path& base, distributor::DistributorModel::ClockSource source) {
      return makeNode(base, std::move(source));
    };
    root = executor::ExecutorRoot::create(std::move(o));
  }

  std::shared_ptr<distributor::DistributorModel> makeNode(const std::filesystem::path& base,
                                                          distributor::DistributorModel::ClockSource source = {}) {
    distributor::DistributorModel::Options n;
    n.executor = io.get_executor();
    n.clock = &clock;
    n.root = base;
    n.secrets = secrets;
    n.clockSource = std::move(source);
    return std::make_shared<distributor::DistributorModel>(std::move(n));
  }

  std::shared_ptr<scheduler::SchedulerModel> makeModel(const std::filesystem::path& base) {
    using namespace scheduler;
    SchedulerModel::Options options;
    options.executor = io.get_executor();
    options.blockingPool = io.get_executor();
    options.clock = &clock;
    options.root = base;
    options.keyItems = secrets;
    options.fileSystem = &files;
    options.applicationSupport = dir / "appsupport";
    options.makeBrowsers = [](auto, auto) {
      SchedulerBrowsers port;
      port.authorize = [](foundation::UserID, auto, std::function<bool()>) {};
      port.observeSessions = [](foundation::UserID, SchedulerBrowsers::Online, SchedulerBrowsers::Offline) {};
      port.hasExistingWeb = [](foundation::UserID, kit::Uuid) { return false; };
      port.readPlatformFacts = [](foundation::UserID, kit::Uuid) -> asio::awaitable<foundation::AccountPlatformFacts> {
        std::optional<foundation::AccountPlatformFacts> none;  // no account page in this driver
        if (!none) throw kit::Error("read_failed", "读取失败");
        co_return *none;
      };
      port.sessionPort = [] { return config::V3ConfiguredAccountSessionPort::disconnected(); };
      return port;
    };
    options.makeLifecycle = [](foundation::UserID user, config::V3ConfiguredAccountSessionPort) {
      SchedulerLifecycle port;
      port.recoverQuarantinedAccountsAfterStopped = []() -> asio::awaitable<void> { co_return; };
      port.restoreSession = [user](foundation::AccountID id, std::map<std::string, std::string>)
          -> asio::awaitable<foundation::AccountSessionIdentity> {
        co_return foundation::AccountSessionIdentity{user, id, 1, foundation::SessionInstanceID(kit::Uuid::random())};
      };
      port.switchUser = [](std::optional<foundation::UserID>) -> asio::awaitable<void> { co_return; };
      return port;
    };
    test::useQuietSchedulerPorts(options);
    options.makeTiming = [](auto, auto, kit::Uuid) {
      auto port = history::V3DrawTimingConnection::disconnected();
      port.isConnected = true;
      port.snapshot = [](kit::Instant) -> asio::awaitable<history::V3DrawTimingSnapshot> {
        throw kit::Error("unavailable", "开奖钟不可用");
        co_return history::V3DrawTimingSnapshot{};
      };
      return port;
    };
    return std::make_shared<SchedulerModel>(std::move(options));
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    struct State {
      bool done = false;
      std::exception_ptr error;
      std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    };
    auto state = std::make_shared<State>();
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(io, std::move(op), [state](std::exception_ptr e) {
        state->done = true;
        state->error = e;
      });
    } else {
      asio::co_spawn(io, std::move(op), [state](std::exception_ptr e, T v) {
        state->done = true;
        state->error = e;
        if (!e) state->value = std::move(v);
      });
    }
    clock.runUntilIdle();
    if (!state->done) throw std::logic_error("the operation did not finish");
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
  }

  std::filesystem::path userFolder(const kit::Uuid& user) const {
    return root->dataRoot() / "Users" / user.upperString();
  }

  void prepare() {
    auto registered = [](executor::ExecutorUserAccess& users) -> asio::awaitable<kit::Uuid> {
      co_return (co_await users.registerUser("alice", "alice-pw")).userID.rawValue();
    };
    const auto alice = run(registered(root->users()));
    kit::AtomicFile::write(dir / "user.txt", alice.upperString());
    auto legacy = makeNode(userFolder(alice));
    auto configuration = legacy->configuration.get();
    configuration.proxies.clear();
    for (const char* name : {"一号", "二号", "三号"}) {
      distributor::DistributorProxy proxy;
      proxy.name = name;
      proxy.host = std::string("10.0.0.") + std::to_string(configuration.proxies.size() + 1);
      proxy.port = 1080;
      proxy.socks5 = configuration.proxies.empty();
      if (configuration.proxies.empty()) {
        proxy.username = "proxy-user";
        proxy.password = "proxy-pw";
      }
      configuration.proxies.push_back(std::move(proxy));
    }
    configuration.useProxy = true;
    run(legacy->saveConfiguration(configuration, false, false));
    run(legacy->shutdown());
  }

  // Runs `op` while the sockets work and the virtual clock moves 100 ms every 5 ms of real time.
  template <class T>
  T pumped(asio::awaitable<T> op, std::chrono::seconds realLimit = std::chrono::seconds(30)) {
    struct State {
      bool done = false;
      std::exception_ptr error;
      std::optional<T> value;
    };
    auto state = std::make_shared<State>();
    auto wrapped = [](asio::awaitable<T> inner, std::shared_ptr<State> s) -> asio::awaitable<void> {
      try {
        s->value.emplace(co_await std::move(inner));
      } catch (...) {
        s->error = std::current_exception();
      }
      s->done = true;
    };
    asio::co_spawn(io, wrapped(std::move(op), state), asio::detached);
    pumpUntil([&] { return state->done; }, realLimit);
    if (!state->done) throw std::logic_error("the operation did not finish");
    if (state->error) std::rethrow_exception(state->error);
    return std::move(*state->value);
  }
  bool pumpUntil(const std::function<bool()>& predicate, std::chrono::seconds realLimit) {
    const auto end = std::chrono::steady_clock::now() + realLimit;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      io.run_for(std::chrono::milliseconds(5));
      clock.advance(std::chrono::milliseconds(100));
    }
    return true;
  }
  static asio::awaitable<bool> completed(asio::awaitable<void> op) {
    co_await std::move(op);
    co_return true;
  }

  void online(std::uint16_t port, bool startScheduling) {
    const auto alice = *kit::Uuid::parse(kit::readFile(dir / "user.txt", 64));
    run(root->saveEndpoint("127.0.0.1", port));
    pumped(completed(root->login(alice, "alice-pw", false)));
    auto scheduler = std::make_shared<DriverScheduler>();
    auto control = test::executor::wireRunControl(*root, scheduler, /*installRepair=*/false, files);
    if (startScheduling) {
      if (!pumpUntil([&] { return root->distributor->canStart(); }, std::chrono::seconds(30))) {
        throw std::runtime_error("the node never could start");
      }
      pumped(completed(control->start()));
      return;
    }

    // The status task's passes: the repair joins them once the center has started.
    struct Passes {
      int count = 0;
      int beforeCenter = 0;
      bool centerStarted = false;
      int schedulerStarted = -1;
      int nodeCouldStart = -1;
      int nodeRan = -1;
    };
    auto passes = std::make_shared<Passes>();
    std::weak_ptr<distributor::DistributorModel> weakNode = root->distributor;
    std::weak_ptr<executor::ExecutorDistributionControl> weakControl = control;
    const auto repairedFile = dir / "repaired";
    root->maintainV3 = [passes, weakNode, weakControl, scheduler, repairedFile]() -> asio::awaitable<void> {
      return [](std::shared_ptr<Passes> p, std::weak_ptr<distributor::DistributorModel> n,
                std::weak_ptr<executor::ExecutorDistributionControl> c, std::shared_ptr<DriverScheduler> s,
                std::filesystem::path repaired) -> asio::awaitable<void> {
        const int pass = ++p->count;
        if (!p->centerStarted) {
          ++p->beforeCenter;
          co_return;
        }
        if (auto node = n.lock(); node && node->canStart() && p->nodeCouldStart < 0) p->nodeCouldStart = pass;
        co_await test::executor::repairIfAlive(c);
        if (s->starts > 0 && p->schedulerStarted < 0) {
          p->schedulerStarted = pass;
          kit::AtomicFile::write(repaired, std::to_string(pass));  // the test may now let the node in
        }
        if (auto node = n.lock(); node && node->running.get() && p->nodeRan < 0) p->nodeRan = pass;
      }(passes, weakNode, weakControl, scheduler, repairedFile);
    };
    // The center's start (ledger recovery) takes a few seconds; no repair runs before it returned.
    pumpUntil([&] { return passes->count >= 3; }, std::chrono::seconds(10));
    passes->centerStarted = true;
    pumpUntil([&] { return passes->nodeRan > 0; }, std::chrono::seconds(30));

    auto report = kit::json::Value::object();
    report.set("passes", kit::json::Value(static_cast<std::int64_t>(passes->count)));
    report.set("beforeCenter", kit::json::Value(static_cast<std::int64_t>(passes->beforeCenter)));
    report.set("schedulerStarted", kit::json::Value(static_cast<std::int64_t>(passes->schedulerStarted)));
    report.set("nodeCouldStart", kit::json::Value(static_cast<std::int64_t>(passes->nodeCouldStart)));
    report.set("nodeRan", kit::json::Value(static_cast<std::int64_t>(passes->nodeRan)));
    report.set("wantsRunning", kit::json::Value(control->wantsRunning()));
    kit::AtomicFile::write(dir / "online.json", kit::json::write(report));
    pumped(completed(root->stop()));
    pumped(completed(root->distributor->shutdown()));
  }

  void login(bool stopAfter) {
    const auto alice = *kit::Uuid::parse(kit::readFile(dir / "user.txt", 64));
    run(root->login(alice, "alice-pw", true));
    auto control = test::executor::wireRunControl(*root, std::make_shared<DriverScheduler>(), true, files);
    if (stopAfter) run(control->stop());

    auto report = kit::json::Value::object();
    auto proxies = kit::json::Value::array();
    for (const auto& proxy : root->scheduler()->proxies.get()) {
      auto entry = kit::json::Value::object();
      entry.set("id", kit::json::Value(proxy.proxyID.upperString()));
      entry.set("name", kit::json::Value(proxy.displayName));
      proxies.asArray().push_back(std::move(entry));
    }
    report.set("proxies", std::move(proxies));
    auto legacy = kit::json::Value::array();
    for (const auto& proxy : root->distributor->configuration.get().proxies) {
      legacy.asArray().push_back(kit::json::Value(proxy.id.upperString()));
    }
    report.set("legacy", std::move(legacy));
    kit::FileStatus status;
    report.set("marker", kit::json::Value(files.stat(*root->userRoot / "legacy-proxies-imported", status, false) == 0));
    history::V3HistoryFileSelectionStore selections(
        io.get_executor(), root->dataRoot() / "Orvane28SplitScheduler" / "history-selection.json");
    const auto selection = run(selections.selection(alice));
    auto seeded = kit::json::Value::array();
    if (selection) {
      for (const auto& id : selection->softwareProxyNodeIDs()) seeded.asArray().push_back(kit::json::Value(id.upperString()));
    }
    report.set("selection", std::move(seeded));
    report.set("wantsRunning", kit::json::Value(control->wantsRunning()));
    kit::AtomicFile::write(dir / "report.json", kit::json::write(report));

    run(root->stop());
    run(root->distributor->shutdown());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path dir = argv[1];
  const std::string mode = argv[2];
  try {
    if (mode == "prepare") {
      Driver(dir).prepare();
    } else if (mode == "login" && argc >= 5) {
      killPoint = argv[3];
      killAfter = std::stoi(argv[4]);
      Driver(dir).login(argc >= 6 && std::string(argv[5]) == "stop");
    } else if (mode == "migrate" && argc >= 5) {
      killPoint = argv[3];
      killAfter = std::stoi(argv[4]);
      Driver(dir, /*quorvelOnly=*/false);
    } else if (mode == "online" && argc >= 6) {
      const auto port = static_cast<std::uint16_t>(std::stoi(argv[3]));
      killPoint = argv[4];
      killAfter = std::stoi(argv[5]);
      Driver(dir).online(port, argc >= 7 && std::string(argv[6]) == "start");
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crash driver: %s\n", e.what());
    return 3;
  }
  return 0;
}
