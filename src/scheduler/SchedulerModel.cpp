#include "scheduler/SchedulerModel.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "config/V3LocalAccountLifecycleCoordinator.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalFileSecretVault.h"
#include "history/V3DrawTimingRuntime.h"
#include "history/V3HistoryRuntime.h"
#include "history/V3HistorySelectionStore.h"
#include "history/V3ProxyChangeQueue.h"
#include "hub/HubClient.h"
#include "kit/AtomicFile.h"
#include "kit/DataRoot.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/SecretItemStore.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerModelSupport.h"

namespace orv::scheduler {

namespace detail {
bool isAborted(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}
}  // namespace detail

// ---- Default ports ----

SchedulerLifecycle SchedulerLifecycle::of(std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> coordinator) {
  SchedulerLifecycle port;
  port.recoverQuarantinedAccountsAfterStopped = [coordinator]() {
    return coordinator->recoverQuarantinedAccountsAfterStopped();
  };
  port.restoreSession = [coordinator](foundation::AccountID id, std::map<std::string, std::string> facts) {
    return coordinator->restoreSession(id, std::move(facts));
  };
  port.switchUser = [coordinator](std::optional<foundation::UserID> userID) { return coordinator->switchUser(userID); };
  port.login = [coordinator](foundation::AccountID id) { return coordinator->login(id); };
  port.logout = [coordinator](foundation::AccountID id) { return coordinator->logout(id); };
  port.deleteAccount = [coordinator](foundation::AccountID id, config::V3LocalConfigurationServicePort service) {
    return coordinator->deleteAccount(id, std::move(service));
  };
  port.updateAccount = [coordinator](config::V3LocalAccountRecord account, std::uint64_t expectedRevision,
                                     std::optional<std::string> password, config::V3LocalConfigurationServicePort service,
                                     bool preservingSession) {
    return coordinator->updateAccount(std::move(account), expectedRevision, std::move(password), std::move(service),
                                      preservingSession);
  };
  port.updateProxy = [coordinator](config::V3LocalProxyRecord proxy, std::uint64_t expectedRevision,
                                   std::optional<config::V3ProxySecret> secret,
                                   config::V3LocalConfigurationServicePort service, bool preservingSessions) {
    return coordinator->updateProxy(std::move(proxy), expectedRevision, std::move(secret), std::move(service),
                                    preservingSessions);
  };
  port.deleteProxy = [coordinator](kit::Uuid proxyID, config::V3LocalConfigurationServicePort service) {
    return coordinator->deleteProxy(proxyID, std::move(service));
  };
  port.coordinator = std::move(coordinator);
  return port;
}

namespace {

constexpr const char* kSchedulerFolder = "Orvane28SplitScheduler";

std::filesystem::path schedulerModelUserDataFolder() {
  return kit::dataRoot({}, kit::processEnvironment());
}

}  // namespace

std::filesystem::path SchedulerModel::folder(const Options& options) {
  return (options.root ? *options.root : schedulerModelUserDataFolder()) / kSchedulerFolder;
}

// ---- Construction ----

SchedulerModel::SchedulerModel(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : kit::SystemClock::instance()),
      tasks_(options_.executor) {
  if (!options_.makeBrowsers || !options_.probe || !options_.presentLowQuotaNotices) {
    throw std::invalid_argument(
        "SchedulerModel needs makeBrowsers, probe and presentLowQuotaNotices (the program's own: useDesktopPorts)");
  }
  if (!options_.blockingPool) options_.blockingPool = options_.executor;
  const auto base = options_.root ? *options_.root : schedulerModelUserDataFolder();
  root_ = base / kSchedulerFolder;

  config::V3LocalConfigurationStore::Options storeOptions;
  storeOptions.applicationSupportRoot = base;
  storeOptions.blockingPool = options_.blockingPool;
  store_ = std::make_shared<config::V3LocalConfigurationStore>(options_.executor, std::move(storeOptions));

  auto keyItems = options_.keyItems;
  if (!keyItems) keyItems = kit::makeSecretServiceItemStore(std::string(config::V3LocalFileSecretVault::kKeyService));
  secrets_ = std::make_shared<config::V3LocalFileSecretVault>(root_ / "LocalConfiguration" / "local-secrets.v1.json",
                                                              std::move(keyItems), options_.blockingPool,
                                                              config::V3LocalFileSecretVault::Options{});
  service_ = std::make_shared<config::V3LocalConfigurationService>(store_, secrets_);

  browsers_ = options_.makeBrowsers(store_, secrets_);

  if (!options_.makeLifecycle) {
    options_.makeLifecycle = [executor = options_.executor, store = store_, clock = &clock_](
                                 UserID user, config::V3ConfiguredAccountSessionPort sessions) {
      return SchedulerLifecycle::of(config::V3LocalAccountLifecycleCoordinator::create(
          executor, user, config::V3LocalConfigurationStore::port(store), std::move(sessions),
          std::make_shared<config::V3DiscardingLocalEventRecorder>(), *clock));
    };
  }
  if (!options_.makeHubClient) {
    options_.makeHubClient = [executor = options_.executor, clock = &clock_](hub::HubClientConfiguration configuration,
                                                                              std::int64_t lastID) {
      hub::HubClientEnvironment environment;
      environment.clock = clock;
      auto client = hub::HubClient::create(executor, std::move(configuration), lastID, environment);
      SchedulerHubClient port;
      port.send = [client](std::string type, std::optional<std::string> period, hub::JSONObject data) {
        return client->send(std::move(type), std::move(period), std::move(data));
      };
      port.stop = [client]() { return client->stop(); };
      port.setHandlers = [client](SchedulerHubClient::OnMessage onMessage, SchedulerHubClient::OnRoster onRoster,
                                  SchedulerHubClient::OnState onState) {
        return client->setHandlers(std::move(onMessage), std::move(onRoster), std::move(onState), nullptr, nullptr);
      };
      port.start = [client]() { return client->start(); };
      return port;
    };
  }
  if (!options_.makeHistory) {
    options_.makeHistory = [executor = options_.executor, pool = options_.blockingPool, clock = &clock_](
                               std::filesystem::path root, std::filesystem::path selectionFile,
                               history::V3HistoryRuntimeDependencies dependencies) {
      auto selections = std::make_shared<history::V3HistoryFileSelectionStore>(executor, selectionFile);
      auto runtime = history::V3HistoryRuntime::create(executor, pool, *clock, std::move(root), std::move(selections),
                                                       std::move(dependencies));
      auto port = std::make_shared<SchedulerHistory>();
      port->connection = runtime->connection();
      port->activateUser = [runtime](kit::Uuid userID) { return runtime->activateUser(userID); };
      port->deactivateUser = [runtime]() { return runtime->deactivateUser(); };
      port->proxyCatalogDidChange = [runtime]() { return runtime->proxyCatalogDidChange(); };
      port->proxyNodeConfigurationChanged = [runtime](kit::Uuid id) { return runtime->proxyNodeConfigurationChanged(id); };
      port->proxyNodeWasRemoved = [runtime](kit::Uuid id) { return runtime->proxyNodeWasRemoved(id); };
      return port;
    };
  }
  if (!options_.makeTiming) {
    options_.makeTiming = [executor = options_.executor, clock = &clock_](std::filesystem::path root,
                                                                           history::V3HistoryRuntimeConnection history,
                                                                           kit::Uuid userID) {
      auto runtime = std::make_shared<history::V3DrawTimingRuntime>(
          executor, *clock, std::move(root), std::move(history),
          [](kit::Uuid) -> asio::awaitable<bool> { co_return true; });
      return runtime->connection(userID);
    };
  }
  proxyChanges_ = history::V3ProxyChangeQueue::create(options_.executor);
}

SchedulerModel::~SchedulerModel() {
  tasks_.close();
  sessionLifetime_->invalidate();
}

// ---- Load and perform ----

// Every member coroutine below takes the model's lifeline token at its start and goes past a wait
// into the model only through kit::guarded (or detail::stillThere): a model released while an
// operation waits ends the operation with the owner-gone cancellation instead of resuming into it.

asio::awaitable<void> SchedulerModel::load() {
  const auto alive = tasks_.token();
  auto store = store_;
  auto snapshot = co_await kit::guarded(alive, store->snapshot());
  users = snapshot.users;
}

void SchedulerModel::perform(std::function<asio::awaitable<void>()> operation) {
  tasks_.spawn(this, "scheduler.perform",
               [](kit::OwnerRef<SchedulerModel> self, std::function<asio::awaitable<void>()> op) -> asio::awaitable<void> {
                 std::exception_ptr failure;
                 try {
                   co_await op();
                 } catch (...) {
                   failure = std::current_exception();
                 }
                 if (failure && !detail::isAborted(failure) && self) self->notice = detail::describe(failure);
               },
               std::move(operation));
}

void SchedulerModel::log(const std::string& line) const {
  if (diagnostic) diagnostic(line);
}

void SchedulerModel::retire(kit::Task task) {
  std::erase_if(retired_, [](const kit::Task& t) { return !t.isRunning(); });
  retired_.push_back(std::move(task));
}

// ---- Participation changes ----

void SchedulerModel::setLocalParticipationChanges(std::map<kit::Uuid, std::string> changes) {
  if (changes == localParticipationChanges_) {
    localParticipationChanges_ = std::move(changes);
    return;
  }
  localParticipationChanges_ = std::move(changes);
  persistParticipationChanges();
}

void SchedulerModel::setLocalParticipationChange(const kit::Uuid& accountID, std::string changeID) {
  auto next = localParticipationChanges_;
  next[accountID] = std::move(changeID);
  setLocalParticipationChanges(std::move(next));
}

void SchedulerModel::persistParticipationChanges() {
  if (!participationFile_) return;
  try {
    auto document = kit::json::Value::object();
    for (const auto& [account, change] : localParticipationChanges_) document.set(account.upperString(), change);
    // Members a newer program keeps beside the account IDs stay; an unreadable file keeps nothing.
    try {
      if (auto stored = kit::readFileIfPresent(*participationFile_, participationFileCap, *options_.fileSystem)) {
        kit::json::carryUnknownMembers(document, kit::json::parse(*stored),
                                       [](std::string_view key) { return kit::Uuid::parse(key).has_value(); });
      }
    } catch (const std::exception&) {
    }
    // Written 0600 from its creation: no window in which another user could read it.
    kit::AtomicFile::write(*participationFile_, kit::json::write(document), *options_.fileSystem);
  } catch (...) {
    notice = "账号启停同步标记保存失败：" + detail::describe(std::current_exception());
  }
}

// ---- Sessions ----

asio::awaitable<void> SchedulerModel::sessionOnline(kit::OwnerRef<SchedulerModel> self, AccountSessionIdentity identity,
                                                    kit::Uuid epoch) {
  auto* model = self.get();
  if (!model || epoch != model->epoch_) co_return;
  const auto key = identity.accountID.rawValue();
  model->sessions_.insert_or_assign(key, identity);
  model->online.modify([&](auto& set) { set.insert(key); });
  model->restoreFailed.modify([&](auto& set) { set.erase(key); });
  model->restoreAttempts_.erase(identity.accountID);
  if (auto it = model->restoreRetries_.find(identity.accountID); it != model->restoreRetries_.end()) {
    it->second.cancel();
    model->restoreRetries_.erase(it);
  }
  model->log("账号 " + detail::shortID(key) + " 平台登录成功（会话 " + std::to_string(identity.generation) + "）");
  if (model->usesV3DistributionRuntime) co_return;

  auto read = model->browsers_.readPlatformFacts;
  std::optional<foundation::AccountPlatformFacts> facts;
  try {
    facts = co_await read(identity.userID, key);
  } catch (...) {
    co_return;  // silent: the account stays online with the facts it had
  }
  model = self.get();
  if (!model || epoch != model->epoch_) co_return;
  auto session = model->sessions_.find(key);
  if (session == model->sessions_.end() || !(session->second == identity)) co_return;
  model->facts.modify([&](auto& map) { map.insert_or_assign(key, *facts); });
  model->checkMinimumQuotas();
  co_await model->publishStatus();
}

void SchedulerModel::sessionOffline(const AccountSessionIdentity& identity, const kit::Uuid& epoch) {
  const auto key = identity.accountID.rawValue();
  auto session = sessions_.find(key);
  if (epoch != epoch_ || session == sessions_.end() || !(session->second == identity)) return;
  sessions_.erase(session);
  online.modify([&](auto& set) { set.erase(key); });
  facts.modify([&](auto& map) { map.erase(key); });
  log("账号 " + detail::shortID(key) + " 平台会话下线（会话 " + std::to_string(identity.generation) + "）");
  startStatusTask();
}

void SchedulerModel::startStatusTask() {
  tasks_.spawn(this, "scheduler.status", [](kit::OwnerRef<SchedulerModel> self) -> asio::awaitable<void> {
    if (self) co_await self->publishStatus();
  });
}

asio::awaitable<void> SchedulerModel::refreshAccounts() {
  if (!userID.get()) co_return;
  const auto alive = tasks_.token();
  const auto user = *userID.get();
  auto store = store_;
  auto nextAccounts = co_await kit::guarded(alive, store->accounts(user));
  const bool changed = nextAccounts != accounts.get();
  accounts = std::move(nextAccounts);
  auto nextProxies = co_await kit::guarded(alive, store->proxies(user));
  proxies = std::move(nextProxies);
  if (changed && accountsDidChange) {
    auto hook = accountsDidChange;
    co_await hook();
  }
}

// ---- Automatic session restore ----

kit::Clock::Duration SchedulerModel::restoreRetryDelay(int afterFailure) {
  const int k = std::min(std::max(afterFailure, 1) - 1, 4);
  return std::chrono::seconds(10 << k);
}

asio::awaitable<void> SchedulerModel::restoreAccount(kit::OwnerRef<SchedulerModel> self,
                                                     config::V3LocalAccountRecord account, kit::Uuid epoch, bool retry) {
  auto* model = self.get();
  if (!model) co_return;
  const auto accountText = account.accountID.rawValue().upperString();
  if (epoch != model->epoch_ || model->preferences->manuallyLoggedOut.count(accountText) != 0 || !model->files_ ||
      !model->lifecycle_) {
    co_return;
  }
  const auto id = detail::shortID(account.accountID.rawValue());

  std::optional<config::V3LocalProxyRecord> proxy;
  if (account.proxyID) {
    for (const auto& record : model->proxies.get()) {
      if (record.proxyID == *account.proxyID) {
        if (record.lifecycle == config::V3ConfiguredAccountLifecycle::active && !record.historyDedicated) proxy = record;
        break;
      }
    }
  }
  std::optional<config::V3ProxySecret> secret;
  if (proxy && proxy->credentialReference) {
    auto secrets = model->secrets_;
    try {
      secret = co_await secrets->readProxySecret(*proxy->credentialReference, account.userID, proxy->proxyID);
    } catch (...) {
      co_return;  // silent: nothing logged, no restore state changed
    }
    model = self.get();
    if (!model) co_return;
  }

  if (!retry && model->browsers_.hasExistingWeb(account.userID, account.accountID.rawValue())) {
    model->restorePending_.erase(account.accountID);
    co_return;
  }
  auto probe = model->options_.probe;
  auto files = model->files_;
  auto& clock = model->clock_;
  const auto outcome = co_await probe(account, proxy, secret, files);
  model = self.get();
  if (!model || epoch != model->epoch_) co_return;
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) co_return;

  using Kind = platform::SchedulerSessionRestore::Outcome::Kind;
  switch (outcome.kind) {
    case Kind::failed:
      if (!retry) {
        model->restorePending_.insert(account.accountID);
        model->scheduleRestoreRetry(epoch);
        model->log("免登恢复 " + id + " Cookie 探测失败，60 秒后再探测");
      } else {
        model->restorePending_.erase(account.accountID);
        model->restoreFailedOnce(account, epoch, "Cookie 探测失败", clock.monotonicNow());
      }
      co_return;
    case Kind::skipped:
      model->restorePending_.erase(account.accountID);
      if (retry) {
        model->log("免登恢复 " + id + " 无可用 Cookie，需人工登录");
        model->markRestoreFailed(account.accountID);
      }
      co_return;
    case Kind::restored:
      break;
  }

  // Still the same activation, not logged out by hand, not online, and the record as probed.
  if (model->preferences->manuallyLoggedOut.count(accountText) != 0 ||
      model->online->count(account.accountID.rawValue()) != 0) {
    co_return;
  }
  {
    const config::V3LocalAccountRecord* current = nullptr;
    for (const auto& record : model->accounts.get()) {
      if (record.accountID == account.accountID) {
        current = &record;
        break;
      }
    }
    if (!current || current->revision != account.revision) co_return;
  }
  const auto startedAt = clock.monotonicNow();
  auto restore = model->lifecycle_->restoreSession;
  std::exception_ptr failure;
  try {
    co_await restore(account.accountID, outcome.facts);
  } catch (...) {
    failure = std::current_exception();
  }
  model = self.get();
  if (!model) co_return;
  if (failure) {
    if (detail::isAborted(failure)) co_return;
    model->restorePending_.erase(account.accountID);
    model->restoreFailedOnce(account, epoch, detail::reasonOf(failure), startedAt);
    co_return;
  }
  model->log("免登恢复 " + id + " 成功 耗时=" + detail::secondsSince(clock, startedAt) + "s");
  // A logout or another sign-in while the session was restored: its state is not ours to change.
  if (epoch != model->epoch_) co_return;
  model->restorePending_.erase(account.accountID);
  model->restoreAttempts_.erase(account.accountID);
  model->restoreFailed.modify([&](auto& set) { set.erase(account.accountID.rawValue()); });
}

void SchedulerModel::restoreFailedOnce(const config::V3LocalAccountRecord& account, const kit::Uuid& generation,
                                       const std::string& why, kit::Clock::TimePoint startedAt) {
  const int n = ++restoreAttempts_[account.accountID];
  log("免登恢复 " + detail::shortID(account.accountID.rawValue()) + " 失败（第 " + std::to_string(n) + " 次，" + why +
      "） 耗时=" + detail::secondsSince(clock_, startedAt) + "s");
  if (generation != epoch_) return;
  if (n >= restoreRetryLimit) {
    markRestoreFailed(account.accountID);
    return;
  }
  if (auto it = restoreRetries_.find(account.accountID); it != restoreRetries_.end()) it->second.cancel();
  restoreRetries_.insert_or_assign(
      account.accountID, kit::Task::start(options_.executor, restoreRetryBody(tasks_.ref(this), account, generation, n),
                                          "scheduler.restoreRetry"));
}

asio::awaitable<void> SchedulerModel::restoreRetryBody(kit::OwnerRef<SchedulerModel> self,
                                                       config::V3LocalAccountRecord account, kit::Uuid generation,
                                                       int failures) {
  if (!self) co_return;
  auto& clock = self->clock_;
  try {
    co_await clock.sleepFor(restoreRetryDelay(failures));
  } catch (...) {
    co_return;
  }
  auto* model = self.get();
  if (!model || generation != model->epoch_ || model->online->count(account.accountID.rawValue()) != 0 ||
      model->preferences->manuallyLoggedOut.count(account.accountID.rawValue().upperString()) != 0) {
    co_return;
  }
  std::optional<config::V3LocalAccountRecord> record;
  for (const auto& candidate : model->accounts.get()) {
    if (candidate.accountID == account.accountID && candidate.lifecycle == config::V3ConfiguredAccountLifecycle::active) {
      record = candidate;
      break;
    }
  }
  if (!record) co_return;
  if (auto it = model->restoreRetries_.find(account.accountID); it != model->restoreRetries_.end()) {
    model->retire(std::move(it->second));
    model->restoreRetries_.erase(it);
  }
  co_await restoreAccount(self, std::move(*record), generation, true);
}

void SchedulerModel::markRestoreFailed(const AccountID& accountID) {
  restoreAttempts_.erase(accountID);
  restoreFailed.modify([&](auto& set) { set.insert(accountID.rawValue()); });
  log("免登恢复 " + detail::shortID(accountID.rawValue()) + " 已放弃自动恢复，卡片提示「恢复失败，点登录」");
}

void SchedulerModel::scheduleRestoreRetry(const kit::Uuid& epoch) {
  if (restoreRetry_ || restorePending_.empty()) return;
  restoreRetry_ = kit::Task::start(options_.executor, restoreLoopBody(tasks_.ref(this), epoch), "scheduler.restoreLoop");
}

asio::awaitable<void> SchedulerModel::restoreLoopBody(kit::OwnerRef<SchedulerModel> self, kit::Uuid epoch) {
  if (!self) co_return;
  auto& clock = self->clock_;
  for (;;) {
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) co_return;
    try {
      co_await clock.sleepFor(restoreProbeInterval);
    } catch (...) {
      co_return;
    }
    auto* model = self.get();
    if (!model || epoch != model->epoch_) co_return;
    std::erase_if(model->restorePending_, [&](const AccountID& id) {
      bool active = false;
      for (const auto& record : model->accounts.get()) {
        if (record.accountID == id && record.lifecycle == config::V3ConfiguredAccountLifecycle::active) {
          active = true;
          break;
        }
      }
      return !active || model->online->count(id.rawValue()) != 0 ||
             model->preferences->manuallyLoggedOut.count(id.rawValue().upperString()) != 0;
    });
    const auto snapshot = model->accounts.get();
    for (const auto& record : snapshot) {
      model = self.get();
      if (!model) co_return;
      if (model->restorePending_.count(record.accountID) == 0) continue;
      co_await restoreAccount(self, record, epoch, false);
    }
    model = self.get();
    if (!model || epoch != model->epoch_) co_return;
    if (model->restorePending_.empty()) {
      if (model->restoreRetry_) model->retire(std::move(*model->restoreRetry_));
      model->restoreRetry_.reset();
      co_return;
    }
  }
}

}  // namespace orv::scheduler
