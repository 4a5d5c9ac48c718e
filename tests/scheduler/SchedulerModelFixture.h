#pragma once

// The scheduler model on a virtual clock and a single-threaded io_context, with its account pages,
// lifecycle coordinator, cookie probe, hub clients and draw runtimes replaced by scripted fakes. The
// configuration store, the secret vault and the ledger are the real ones, in a temporary folder.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalProxyRecord.h"
#include "kit/Error.h"
#include "kit/VirtualClock.h"
#include "scheduler/SchedulerModel.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"

namespace orv::scheduler::smodeltest {

using config::V3LocalAccountRecord;
using foundation::AccountID;
using foundation::AccountSessionIdentity;
using foundation::UserID;
using Outcome = platform::SchedulerSessionRestore::Outcome;

inline const UserID kSmodelUser(*kit::Uuid::parse("11111111-2222-4333-8444-555555555555"));
inline const AccountID kSmodelA(*kit::Uuid::parse("AAAAAAAA-0000-4000-8000-0000000000A1"));
inline const AccountID kSmodelB(*kit::Uuid::parse("BBBBBBBB-0000-4000-8000-0000000000B2"));

struct SmodelBrowsers {
  int authorized = 0;
  std::function<bool()> isCurrent;
  SchedulerBrowsers::Online online;
  SchedulerBrowsers::Offline offline;
  std::set<kit::Uuid> existingWeb;
  std::map<kit::Uuid, foundation::AccountPlatformFacts> facts;
  kit::Clock::Duration readDelay{};
  int reads = 0;
};

struct SmodelLifecycle {
  int recovered = 0;
  int switched = 0;
  bool switchFails = false;
  kit::Clock::Duration restoreDelay{};
  std::map<kit::Uuid, int> restores;
  std::set<kit::Uuid> restoreFails;
};

struct SmodelProbe {
  std::map<kit::Uuid, std::deque<Outcome>> scripted;  // per account; the last one repeats
  std::map<kit::Uuid, int> calls;
  kit::Clock::Duration delay{};
};

struct SmodelHub {
  struct Sent {
    std::string group;
    std::string type;
    hub::JSONObject data;
  };
  std::vector<Sent> sent;
  std::set<std::string> failing;
  std::vector<std::string> stopped;
  // What each group's latest client was made with and given.
  std::map<std::string, std::int64_t> lastIDs;
  std::map<std::string, SchedulerHubClient::OnMessage> onMessage;
  std::map<std::string, SchedulerHubClient::OnRoster> onRoster;
  std::map<std::string, SchedulerHubClient::OnState> onState;
  std::map<std::string, int> starts;
  // Set: the clients are made by this (a real client to a local hub).
  SchedulerHubClientFactory real;
};

struct SmodelHistory {
  history::V3HistoryRuntimeSnapshot snapshot;
  bool startFails = false;
  bool buildFails = false;
  int starts = 0;
  int activations = 0;
  int deactivations = 0;
  std::vector<history::V3HistoryCollectionNetworkMode> selected;
};

struct SmodelTiming {
  std::optional<history::V3DrawTimingSnapshot> snapshot;  // none: the read fails
  int reads = 0;
  kit::Clock::Duration delay{};        // of each read
  std::function<void(int read)> onRead;  // before each read answers
};

inline foundation::AccountPlatformFacts smodelFacts(long long quota) {
  foundation::AccountPlatformFacts facts{"member", "credit", foundation::DecimalAmount(kit::Decimal(quota)),
                                         foundation::DecimalAmount(kit::Decimal(0)), {}, kit::Instant{}, {}, {}};
  return facts;
}

inline unsigned smodelMode(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}
inline std::string smodelRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
inline void smodelWrite(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}


class SchedulerModelFixture : public ::testing::Test {
 protected:
  SchedulerModelFixture() : clock(io) {}

  void SetUp() override { model = makeModel(); }
  // A derived fixture's last change to the services before a model is built.
  virtual void adjustOptions(SchedulerModel::Options&) {}

  std::unique_ptr<SchedulerModel> makeModel(std::optional<std::filesystem::path> base = std::nullopt) {
    SchedulerModel::Options options;
    options.executor = io.get_executor();
    options.blockingPool = io.get_executor();
    options.clock = &clock;
    options.root = base ? *base : temp.path();
    options.keyItems = std::make_shared<test::MemorySecretItemStore>();
    options.fileSystem = fileSystem;
    options.applicationSupport = temp.path() / "appsupport";
    options.makeBrowsers = [this](auto, auto) {
      SchedulerBrowsers port;
      port.authorize = [this](UserID, auto, std::function<bool()> isCurrent) {
        ++browsers.authorized;
        browsers.isCurrent = std::move(isCurrent);
      };
      port.observeSessions = [this](UserID, SchedulerBrowsers::Online on, SchedulerBrowsers::Offline off) {
        browsers.online = std::move(on);
        browsers.offline = std::move(off);
      };
      port.hasExistingWeb = [this](UserID, kit::Uuid id) { return browsers.existingWeb.count(id) != 0; };
      port.readPlatformFacts = [this](UserID, kit::Uuid id) -> asio::awaitable<foundation::AccountPlatformFacts> {
        ++browsers.reads;
        if (browsers.readDelay != kit::Clock::Duration{}) co_await clock.sleepFor(browsers.readDelay);
        auto found = browsers.facts.find(id);
        if (found == browsers.facts.end()) throw kit::Error("read_failed", "读取失败");
        co_return found->second;
      };
      port.sessionPort = [] { return config::V3ConfiguredAccountSessionPort::disconnected(); };
      return port;
    };
    options.makeLifecycle = [this](UserID user, config::V3ConfiguredAccountSessionPort) {
      SchedulerLifecycle port;
      port.recoverQuarantinedAccountsAfterStopped = [this]() -> asio::awaitable<void> {
        ++lifecycle.recovered;
        co_return;
      };
      port.restoreSession = [this, user](AccountID id, std::map<std::string, std::string>)
          -> asio::awaitable<AccountSessionIdentity> {
        ++lifecycle.restores[id.rawValue()];
        if (lifecycle.restoreDelay != kit::Clock::Duration{}) co_await clock.sleepFor(lifecycle.restoreDelay);
        if (lifecycle.restoreFails.count(id.rawValue())) throw kit::Error("sessionUnavailable", "登录会话不可用");
        co_return AccountSessionIdentity{user, id, 1, foundation::SessionInstanceID(kit::Uuid::random())};
      };
      port.switchUser = [this](std::optional<UserID>) -> asio::awaitable<void> {
        ++lifecycle.switched;
        if (lifecycle.switchFails) throw kit::Error("sessionUnavailable", "登录会话不可用");
        co_return;
      };
      return port;
    };
    options.probe = [this](V3LocalAccountRecord account, auto, auto, auto) -> asio::awaitable<Outcome> {
      const auto id = account.accountID.rawValue();
      ++probe.calls[id];
      if (probe.delay != kit::Clock::Duration{}) co_await clock.sleepFor(probe.delay);
      auto& queue = probe.scripted[id];
      if (queue.empty()) co_return Outcome{Outcome::Kind::failed, {}};
      auto outcome = queue.front();
      if (queue.size() > 1) queue.pop_front();
      co_return outcome;
    };
    options.makeHubClient = [this](hub::HubClientConfiguration configuration, std::int64_t lastID) {
      hub.lastIDs[configuration.group] = lastID;
      if (hub.real) return hub.real(std::move(configuration), lastID);
      return hubClient(configuration.group);
    };
    options.makeHistory = [this](auto, auto, auto) {
      if (historyFake.buildFails) throw kit::Error("storeUnavailable", "");
      auto port = std::make_shared<SchedulerHistory>();
      port->connection.isConnected = [] { return true; };
      port->connection.currentSnapshot = [this]() -> asio::awaitable<history::V3HistoryRuntimeSnapshot> {
        co_return historyFake.snapshot;
      };
      port->connection.selectNetworkMode = [this](history::V3HistoryCollectionNetworkMode mode) -> asio::awaitable<void> {
        historyFake.selected.push_back(mode);
        historyFake.snapshot.networkSelection = history::V3HistoryNetworkSelection(mode);
        co_return;
      };
      port->connection.selectProxyNodes = [](std::vector<kit::Uuid>) -> asio::awaitable<void> { co_return; };
      port->connection.start = [this]() -> asio::awaitable<void> {
        ++historyFake.starts;
        if (historyFake.startFails) throw kit::Error("noHealthyRoute", "");
        co_return;
      };
      port->activateUser = [this](kit::Uuid) -> asio::awaitable<void> {
        ++historyFake.activations;
        co_return;
      };
      port->deactivateUser = [this]() -> asio::awaitable<void> {
        ++historyFake.deactivations;
        co_return;
      };
      port->proxyCatalogDidChange = []() -> asio::awaitable<void> { co_return; };
      return port;
    };
    options.makeTiming = [this](auto, auto, kit::Uuid) {
      history::V3DrawTimingConnection port = history::V3DrawTimingConnection::disconnected();
      port.isConnected = true;
      port.snapshot = [this](kit::Instant) -> asio::awaitable<history::V3DrawTimingSnapshot> {
        const int read = ++timing.reads;
        if (timing.delay != kit::Clock::Duration{}) co_await clock.sleepFor(timing.delay);
        if (timing.onRead) timing.onRead(read);
        if (!timing.snapshot) throw kit::Error("unavailable", "开奖钟不可用");
        co_return *timing.snapshot;
      };
      return port;
    };
    options.presentLowQuotaNotices = [this](const std::vector<browser::V3LowQuotaNotice>& notices) {
      lowQuotaShown.insert(lowQuotaShown.end(), notices.begin(), notices.end());
    };
    adjustOptions(options);
    auto built = std::make_unique<SchedulerModel>(std::move(options));
    built->diagnostic = [this](const std::string& line) { logLines.push_back(line); };
    return built;
  }

  SchedulerHubClient hubClient(const std::string& group) {
    SchedulerHubClient client;
    client.send = [this, group](std::string type, std::optional<std::string>, hub::JSONObject data) -> asio::awaitable<void> {
      if (hub.failing.count(group)) throw kit::Error("notConnected", "");
      hub.sent.push_back({group, type, data});
      co_return;
    };
    client.stop = [this, group]() -> asio::awaitable<void> {
      hub.stopped.push_back(group);
      co_return;
    };
    client.setHandlers = [this, group](SchedulerHubClient::OnMessage m, SchedulerHubClient::OnRoster r,
                                       SchedulerHubClient::OnState s) -> asio::awaitable<void> {
      hub.onMessage[group] = std::move(m);
      hub.onRoster[group] = std::move(r);
      hub.onState[group] = std::move(s);
      co_return;
    };
    client.start = [this, group]() -> asio::awaitable<void> {
      ++hub.starts[group];
      co_return;
    };
    return client;
  }

  // Runs the operation until it ends (the clock does not move); throws what it throws.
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

  void settle() { clock.runUntilIdle(); }
  void advance(double seconds) { clock.advance(kit::durationFromSeconds(seconds)); }

  config::V3LocalConfigurationStore& store() { return *model->store(); }

  void addUser(const UserID& user = kSmodelUser, std::string name = "小明") {
    run(store().addUser(config::V3LocalUserRecord::make({user, std::move(name), 1, config::V3ConfiguredAccountLifecycle::active})));
  }
  V3LocalAccountRecord addAccount(const AccountID& id, std::string name, bool disabled = false,
                                  std::optional<config::V3LocalAccountSettings> settings = std::nullopt) {
    auto record = V3LocalAccountRecord::make(V3LocalAccountRecord{
        kSmodelUser, id, std::move(name), "orvane28", disabled, config::V3ConfiguredAccountLifecycle::active,
        std::nullopt, std::nullopt, 1, std::nullopt, std::move(settings)});
    run(store().addAccount(record));
    return record;
  }
  void signIn(bool startCollection = false) { run(model->loginTrusted(kSmodelUser, startCollection)); }

  AccountSessionIdentity identity(const AccountID& id, std::uint64_t generation) {
    return AccountSessionIdentity{kSmodelUser, id, generation, foundation::SessionInstanceID(kit::Uuid::random())};
  }
  void reportOnline(const AccountSessionIdentity& who) { run(browsers.online(who)); }
  void reportOffline(const AccountSessionIdentity& who) { run(browsers.offline(who)); }

  std::vector<std::string> linesWith(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& line : logLines) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  asio::io_context io;
  kit::VirtualClock clock;
  test::TempDir temp;
  kit::FileSystem* fileSystem = &kit::FileSystem::real();
  SmodelBrowsers browsers;
  SmodelLifecycle lifecycle;
  SmodelProbe probe;
  SmodelHub hub;
  SmodelHistory historyFake;
  SmodelTiming timing;
  std::vector<browser::V3LowQuotaNotice> lowQuotaShown;
  std::vector<std::string> logLines;
  std::unique_ptr<SchedulerModel> model;
};

}  // namespace orv::scheduler::smodeltest
