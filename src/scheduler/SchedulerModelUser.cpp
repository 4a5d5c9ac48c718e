#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "history/V3ProxyChangeQueue.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"
#include "scheduler/SchedulerModel.h"
#include "scheduler/SchedulerModelSupport.h"

namespace orv::scheduler {

namespace {

// The participation file's map; none when the file is missing, unreadable or not such a map. A member
// whose key is no account ID is a newer program's and is left to it (and kept when the file is written).
std::optional<std::map<kit::Uuid, std::string>> schedulerReadParticipation(const std::filesystem::path& file,
                                                                           kit::FileSystem& fs) {
  try {
    auto bytes = kit::readFileIfPresent(file, SchedulerModel::participationFileCap, fs);
    if (!bytes) return std::nullopt;
    const auto document = kit::json::parse(*bytes);
    if (!document.isObject()) return std::nullopt;
    std::map<kit::Uuid, std::string> map;
    for (const auto& [key, value] : document.asObject()) {
      auto id = kit::Uuid::parse(key);
      if (!id) continue;
      if (!value.isString()) return std::nullopt;
      map[*id] = value.asString();
    }
    return map;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

const foundation::UserID& SchedulerModel::fixedLocalUserID() {
  static const UserID id(*kit::Uuid::parse("00000000-0000-4000-8000-000000000028"));
  return id;
}

// ---- Entry points ----

asio::awaitable<void> SchedulerModel::registerUser(std::string name, std::string password, bool startCollection) {
  const auto alive = tasks_.token();
  const UserID id(kit::Uuid::random());
  auto service = service_;
  co_await kit::guarded(alive, service->createUser(id, name, password));
  co_await kit::guarded(alive, load());
  co_await login(id, std::move(password), startCollection);
}

asio::awaitable<void> SchedulerModel::login(UserID id, std::string password, bool startCollection) {
  const auto alive = tasks_.token();
  auto service = service_;
  co_await kit::guarded(alive, service->authenticateUser(id, std::move(password)));
  co_await activate(id, startCollection);
}

asio::awaitable<void> SchedulerModel::loginTrusted(UserID id, bool startCollection) {
  const auto alive = tasks_.token();
  auto store = store_;
  if (!co_await kit::guarded(alive, store->user(id))) {
    throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::userNotFound);
  }
  co_await activate(id, startCollection);
}

asio::awaitable<void> SchedulerModel::openLocal(bool startCollection) {
  const auto alive = tasks_.token();
  auto store = store_;
  const auto id = fixedLocalUserID();
  if (!co_await kit::guarded(alive, store->user(id))) {
    co_await kit::guarded(alive, store->addUser(config::V3LocalUserRecord::make(config::V3LocalUserRecord{
                                     id, "分销执行器", 1, config::V3ConfiguredAccountLifecycle::active})));
  }
  co_await activate(id, startCollection);
}

// ---- Activation ----

asio::awaitable<void> SchedulerModel::activate(UserID id, bool startCollection) {
  // An activation under way counts as a signed-in user: a second one overlapping it is refused.
  if (userID.get() || activating_) throw SchedulerError(SchedulerError::Kind::busy);
  const auto alive = tasks_.token();
  activating_ = true;
  struct Clear {
    kit::OwnerRef<SchedulerModel> self;
    ~Clear() {
      if (auto* model = self.get()) model->activating_ = false;
    }
  } clear{tasks_.ref(this)};

  const auto userFolder = root_ / "Users" / id.rawValue().upperString();
  auto ledger = std::make_shared<SchedulerLedger>(userFolder / std::string(SchedulerLedger::fileName), clock_);
  ledger->recover();
  auto stored = ledger->preferences();
  if (!stored.presets) {
    stored.presets = SchedulerPresets::factory();
    ledger->save(stored);
  }
  auto lifecycle = options_.makeLifecycle(id, browsers_.sessionPort ? browsers_.sessionPort()
                                                                     : config::V3ConfiguredAccountSessionPort::disconnected());
  co_await kit::guarded(alive, lifecycle.recoverQuarantinedAccountsAfterStopped());

  ledger_ = std::move(ledger);
  preferences = std::move(stored);
  userID = id;
  epoch_ = kit::Uuid::random();
  const auto epoch = epoch_;

  participationFile_.reset();
  const auto participation = userFolder / "participation-changes.json";
  if (auto map = schedulerReadParticipation(participation, *options_.fileSystem)) {
    setLocalParticipationChanges(std::move(*map));
  }
  participationFile_ = participation;

  sessionLifetime_->invalidate();
  sessionLifetime_ = std::make_shared<SchedulerSessionLifetime>();
  std::weak_ptr<SchedulerSessionLifetime> lifetime = sessionLifetime_;
  auto isCurrent = [lifetime]() {
    auto flag = lifetime.lock();
    return flag && flag->isActive();
  };
  platform::V3AccountConfigurationFilesOptions fileOptions;
  fileOptions.clock = &clock_;
  fileOptions.fs = options_.fileSystem;
  files_ = std::make_shared<platform::V3AccountConfigurationFiles>(options_.executor, userFolder, isCurrent, fileOptions);
  if (browsers_.authorize) browsers_.authorize(id, files_, isCurrent);
  lifecycle_ = std::move(lifecycle);

  if (browsers_.observeSessions) {
    auto self = tasks_.ref(this);
    browsers_.observeSessions(
        id,
        [self, epoch](AccountSessionIdentity identity) -> asio::awaitable<void> {
          if (self) co_await sessionOnline(self, std::move(identity), epoch);
        },
        [self, epoch](AccountSessionIdentity identity) -> asio::awaitable<void> {
          if (auto* model = self.get()) model->sessionOffline(identity, epoch);
          co_return;
        });
  }

  co_await kit::guarded(alive, refreshAccounts());
  co_await kit::guarded(alive, connectGroups());
  if (startCollection) co_await kit::guarded(alive, startClock(id, true));
  refreshBatches();
  for (const auto& record : accounts.get()) {
    tasks_.spawn(this, "scheduler.restore",
                 [](kit::OwnerRef<SchedulerModel> self, config::V3LocalAccountRecord account,
                    kit::Uuid restoreEpoch) -> asio::awaitable<void> {
                   co_await restoreAccount(self, std::move(account), restoreEpoch, false);
                 },
                 record, epoch);
  }
}

asio::awaitable<SchedulerModel::LocalClockReading> SchedulerModel::localClock() {
  if (!timing_) co_return LocalClockReading{std::nullopt, std::nullopt, "未校准"};
  auto snapshotOf = timing_->snapshot;
  auto self = tasks_.ref(this);
  const auto snapshot = co_await snapshotOf(clock_.now());
  if (self) {
    currentPeriod = snapshot.currentPeriod;
    nextDrawAt = snapshot.scheduledOpenAt;
  }
  co_return LocalClockReading{snapshot.currentPeriod, snapshot.scheduledOpenAt, snapshot.marketPhase};
}

// ---- Logout ----

asio::awaitable<void> SchedulerModel::logout() {
  if (!runningAccounts.empty()) throw SchedulerError(SchedulerError::Kind::busy);
  sessionLifetime_->invalidate();

  if (restoreRetry_) restoreRetry_->cancel();
  restoreRetry_.reset();
  restorePending_.clear();
  for (auto& [account, task] : restoreRetries_) task.cancel();
  restoreRetries_.clear();
  restoreAttempts_.clear();
  restoreFailed.set({});

  participationFile_.reset();
  accountMutationCheck = nullptr;
  accountsDidChange = nullptr;
  allowsLiveProfileEdits = false;
  setLocalParticipationChanges({});

  epoch_ = kit::Uuid::random();
  timer_.cancel();
  timer_ = kit::Task();
  for (auto& [id, task] : quotaTasks_) task.cancel();
  quotaTasks_.clear();
  connectionRevisions_.clear();
  flushing_.clear();
  statusSent_.clear();

  const auto alive = tasks_.token();
  auto clients = std::move(clients_);
  clients_.clear();
  for (auto& [group, client] : clients) {
    try {
      co_await client.send("status", std::nullopt, hub::JSONObject{{"state", "stopped"}, {"text", "本地用户已退出"}});
    } catch (...) {
    }
    try {
      co_await client.stop();
    } catch (...) {
    }
  }
  detail::stillThere(alive);
  auto queue = proxyChanges_;
  co_await kit::guarded(alive, queue->cancelAndWait());
  if (auto runtime = history_) co_await kit::guarded(alive, runtime->deactivateUser());
  history_.reset();
  timing_.reset();
  if (lifecycle_) {
    auto switchUser = lifecycle_->switchUser;
    co_await kit::guarded(alive, switchUser(std::nullopt));
  }

  userID = std::nullopt;
  lifecycle_.reset();
  files_.reset();
  ledger_.reset();
  accounts.set({});
  proxies.set({});
  sessions_.clear();
  online.set({});
  facts.set({});
  batches.set({});
  connectionStates.set({});
  currentPeriod = std::nullopt;
  nextDrawAt = std::nullopt;
  clockText = "等待登录";
  preferences = SchedulerPreferences();
  lowQuota_ = browser::V3LowQuotaNoticeTracker();
  latestDraw = "等待开奖数据";
  historyState = "未启动";
  historyMode = history::V3HistoryCollectionNetworkMode::followSystem;
  historyProxyIDs.set({});
  notice = "";
}

// ---- Enabling, participation and groups ----

asio::awaitable<void> SchedulerModel::setEnabled(config::V3LocalAccountRecord account, bool enabled, bool fromHub) {
  if (!userID.get()) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const auto key = account.accountID.rawValue();
  if (enabled && preferences->assignments.count(key.upperString()) == 0) {
    throw SchedulerError(SchedulerError::Kind::wrongGroup);
  }
  const auto alive = tasks_.token();
  auto store = store_;
  co_await kit::guarded(alive, store->setAccountUserDisabled(*userID.get(), account.accountID, !enabled, account.revision));
  if (!fromHub) setLocalParticipationChange(key, kit::Uuid::random().upperString());
  co_await kit::guarded(alive, refreshAccounts());
  co_await publishStatus();
}

void SchedulerModel::bindLocalUserGroup(const std::string& group) {
  if (!embedded || !userID.get()) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  auto next = preferences.get();
  for (const auto& account : accounts.get()) {
    next.assignments.insert_or_assign(account.accountID.rawValue().upperString(), SchedulerAssignment::to(group));
  }
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);
}

void SchedulerModel::assign(const config::V3LocalAccountRecord& account, const std::string& group) {
  if (!account.userDisabled || !preferences->group(group)) {
    throw SchedulerError(SchedulerError::Kind::accountMustBeDisabled);
  }
  auto next = preferences.get();
  const auto key = account.accountID.rawValue().upperString();
  auto found = next.assignments.find(key);
  auto assignment = found != next.assignments.end() ? found->second : SchedulerAssignment::to(group);
  assignment.move(group, !account.userDisabled, currentPeriod.get());
  next.assignments.insert_or_assign(key, std::move(assignment));
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);
}

void SchedulerModel::savePresets(SchedulerPresets presets) {
  presets.validate();
  auto next = preferences.get();
  next.presets = std::move(presets);
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);
}

// ---- Batch list ----

void SchedulerModel::refreshBatches() {
  if (ledger_) {
    try {
      batches = ledger_->batches();
    } catch (...) {
      notice = detail::describe(std::current_exception());
    }
  } else {
    batches.set({});
  }
  startStatusTask();
}

}  // namespace orv::scheduler
