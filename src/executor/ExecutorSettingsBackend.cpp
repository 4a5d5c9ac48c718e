#include "executor/ExecutorSettingsBackend.h"

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <set>
#include <utility>

#include "config/V3LocalAccountLifecycleCoordinator.h"
#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalSecretVault.h"
#include "executor/ExecutorRoot.h"
#include "executor/HomepageSchedulerConnection.h"
#include "kit/CallOn.h"
#include "kit/LatestValueStream.h"
#include "kit/Task.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

namespace {

using SettingsRows = std::vector<V3AccountInfoSnapshot>;

[[noreturn]] void throwSettingsUnavailable() {
  throw scheduler::SchedulerError(scheduler::SchedulerError::Kind::accountUnavailable);
}

// A port of the account pages that the model was built without.
template <class F>
const F& settingsPagePort(const F& port) {
  if (!port) throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::sessionUnavailable);
  return port;
}

}  // namespace

// The operations' coroutines. Each holds the backend weakly and takes it again, for one step with no
// wait in it, after every wait; the components it waits on (the model, the files, the vault, a proxy
// service) it holds itself for as long as it waits on them.
struct ExecutorSettingsBackend::Body {
  using Self = std::shared_ptr<ExecutorSettingsBackend>;
  using Rows = SettingsRows;
  using AccountID = foundation::AccountID;
  using UserID = foundation::UserID;
  using SchedulerError = scheduler::SchedulerError;
  using SchedulerModel = scheduler::SchedulerModel;
  using V3LocalAccountRecord = config::V3LocalAccountRecord;
  using V3LocalConfigurationError = config::V3LocalConfigurationError;
  using V3LocalConfigurationException = config::V3LocalConfigurationException;
  using V3AccountDraftRecovery = platform::V3AccountDraftRecovery;
  using V3AccountFormCommand = platform::V3AccountFormCommand;

  // The backend again after a wait; accountUnavailable when it is gone.
  static Self relock(const Weak& weak) {
    auto self = weak.lock();
    if (!self) throwSettingsUnavailable();
    return self;
  }
  static Self guarded(const Weak& weak) {
    auto self = relock(weak);
    self->requireActive();
    return self;
  }

  // ---- Listing ----

  static asio::awaitable<Rows> listAccounts(Weak weak) {
    std::shared_ptr<SchedulerModel> model = guarded(weak)->scheduler();
    co_await model->refreshAccounts();

    std::vector<V3LocalAccountRecord> records;
    Rows rows;
    {
      auto self = relock(weak);
      const auto& current = *self->scheduler();
      records = current.accounts.get();
      rows.reserve(records.size());
      for (const auto& record : records) rows.push_back(v3AccountInfoRow(record, current.proxies.get()));
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The facts hub is looked up afresh for each read: it may be installed or removed meanwhile.
      if (auto read = factsRead(weak)) rows[i].facts = co_await read(records[i].accountID);
      if (auto read = syncFailedRead(weak)) rows[i].syncFailed = co_await read(records[i].accountID);
    }
    co_return rows;
  }

  static std::function<asio::awaitable<std::optional<foundation::AccountPlatformFacts>>(AccountID)> factsRead(
      const Weak& weak) {
    auto self = relock(weak);
    if (!self->root_->v3Hub) return {};
    return self->root_->v3Hub->displayFacts;
  }
  static std::function<asio::awaitable<bool>(AccountID)> syncFailedRead(const Weak& weak) {
    auto self = relock(weak);
    if (!self->root_->v3Hub) return {};
    return self->root_->v3Hub->syncFailed;
  }

  static asio::awaitable<HomepageStream<Rows>> accountSnapshots(Weak weak) {
    auto source = std::make_shared<kit::LatestValueStream<Rows>>();
    auto self = weak.lock();
    if (!self) {
      source->close();
      co_return HomepageStream<Rows>::latest(std::move(source));
    }
    auto task = std::make_shared<kit::Task>(
        kit::Task::start(self->root_->executor(), snapshotLoop(weak, source), "settings.accountSnapshots"));
    co_return HomepageStream<Rows>::latest(std::move(source), [task] { task->cancel(); });
  }

  static asio::awaitable<void> snapshotLoop(Weak weak, std::shared_ptr<kit::LatestValueStream<Rows>> source) {
    // However the loop ends, its stream ends with it: no reader waits for rows that never come.
    struct Closing {
      std::shared_ptr<kit::LatestValueStream<Rows>> source;
      ~Closing() { source->close(); }
    } closing{source};
    for (;;) {
      if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
      kit::Clock* clock = nullptr;
      {
        auto self = weak.lock();
        if (!self || !self->lifetime_ || !self->lifetime_->isActive()) co_return;
        if (self->scheduler()->userID.get() != self->userID_) co_return;
        clock = &self->root_->clock();
      }
      try {
        source->publish(co_await listAccounts(weak));
      } catch (...) {
        // A failed pass shows nothing; the next one tries again.
      }
      // The clock is the root's, which the program keeps for its whole run.
      try {
        co_await clock->sleepFor(kSnapshotInterval);
      } catch (const boost::system::system_error&) {
        // Cancelled: the check at the top ends the loop.
      }
    }
  }

  static asio::awaitable<std::vector<V3ProxyNodeSnapshot>> listProxies(Weak weak) {
    std::shared_ptr<V3ProxySettingsService> service;
    try {
      service = relock(weak)->proxyService();
    } catch (...) {
      co_return std::vector<V3ProxyNodeSnapshot>{};
    }
    co_return co_await service->listProxies();
  }

  static asio::awaitable<std::vector<V3ProxyNodeSnapshot>> listAccountProxies(Weak weak) {
    guarded(weak);
    auto all = co_await listProxies(weak);
    std::vector<V3ProxyNodeSnapshot> bindable;
    for (auto& proxy : all) {
      if (!proxy.isHistoryDedicated) bindable.push_back(std::move(proxy));
    }
    co_return bindable;
  }

  // ---- Account save, delete, enable, capture ----

  static asio::awaitable<void> saveAccount(Weak weak, V3AccountFormCommand command) {
    std::shared_ptr<SchedulerModel> model;
    std::optional<V3LocalAccountRecord> record;
    std::string group;
    {
      auto self = guarded(weak);
      model = self->scheduler();
      for (const auto& account : model->accounts.get()) {
        if (account.accountID.rawValue() == command.id) {
          record = account;
          break;
        }
      }
      if (!record && self->root_->distributor) group = self->root_->distributor->configuration.get().group;
    }
    if (!record) {
      co_await model->saveCapturedAccount(std::move(command), std::move(group));
      co_return;
    }
    // A form opened on another revision of the account is refused before anything is written.
    if (!command.expectedRevision || *command.expectedRevision != record->revision) {
      throw SchedulerError(SchedulerError::Kind::busy);
    }
    co_await model->updateAccount(std::move(*record), std::move(command.name), std::move(command.settings),
                                  command.proxyID, std::move(command.passwordUpdate));
  }

  static asio::awaitable<void> deleteAccount(Weak weak, kit::Uuid id) {
    auto [model, record] = recordOf(weak, id);
    co_await model->deleteAccount(std::move(record));
  }

  static asio::awaitable<void> setEnabled(Weak weak, kit::Uuid id, bool enabled) {
    auto [model, record] = recordOf(weak, id);
    const std::weak_ptr<ExecutorRoot> root = relock(weak)->root_;
    co_await model->setEnabled(std::move(record), enabled);
    std::function<asio::awaitable<void>()> sync;
    if (auto held = root.lock()) sync = held->syncV3Accounts;
    if (sync) co_await sync();
  }

  static asio::awaitable<void> openCapture(Weak weak, V3AccountFormCommand command, std::function<void()> onSave,
                                           std::function<void()> onTemplate) {
    std::function<asio::awaitable<void>(UserID, V3AccountFormCommand, std::function<void()>, std::function<void()>)>
        present;
    UserID user{kit::Uuid{}};
    {
      auto self = guarded(weak);
      const auto current = self->scheduler()->userID.get();
      if (!current) throwSettingsUnavailable();
      user = *current;
      present = settingsPagePort(self->scheduler()->browsers().presentCapture);
    }
    co_await present(user, std::move(command), std::move(onSave), std::move(onTemplate));
  }

  static asio::awaitable<void> verifyTemplate(Weak weak, V3AccountFormCommand command,
                                              std::function<void()> onVerified) {
    std::function<asio::awaitable<void>(UserID, V3AccountFormCommand, std::function<void()>)> present;
    UserID user{kit::Uuid{}};
    {
      auto self = guarded(weak);
      const auto current = self->scheduler()->userID.get();
      if (!current) throwSettingsUnavailable();
      user = *current;
      present = settingsPagePort(self->scheduler()->browsers().presentTemplateVerification);
    }
    co_await present(user, std::move(command), std::move(onVerified));
  }

  static asio::awaitable<std::optional<std::string>> readPlatformPassword(Weak weak, kit::Uuid id) {
    auto [model, record] = recordOf(weak, id);
    if (!record.platformCredentialReference) co_return std::nullopt;
    auto vault = model->secrets();
    co_return co_await vault->readPlatformPassword(*record.platformCredentialReference, record.userID,
                                                   record.accountID);
  }

  // The model and the account's stored record, after the guard.
  static std::pair<std::shared_ptr<SchedulerModel>, V3LocalAccountRecord> recordOf(const Weak& weak,
                                                                                    const kit::Uuid& id) {
    auto self = relock(weak);
    return {self->scheduler(), self->record(id)};
  }

  // ---- Account pages ----

  static asio::awaitable<void> openWeb(Weak weak, kit::Uuid id) {
    auto [model, record] = recordOf(weak, id);
    co_await model->openAccount(std::move(record));
  }

  static asio::awaitable<void> loginAccount(Weak weak, kit::Uuid id) {
    guarded(weak);
    co_await openWeb(weak, id);
  }

  static asio::awaitable<Rows> existingWebAccounts(Weak weak) {
    guarded(weak);
    auto rows = co_await listAccounts(weak);
    auto self = relock(weak);
    const auto& hasExistingWeb = self->scheduler()->browsers().hasExistingWeb;
    Rows live;
    for (auto& row : rows) {
      if (hasExistingWeb && hasExistingWeb(*self->userID_, row.id)) live.push_back(std::move(row));
    }
    co_return live;
  }

  static asio::awaitable<void> restoreWeb(Weak weak, kit::Uuid id) {
    std::function<asio::awaitable<bool>(UserID, kit::Uuid)> present;
    UserID user{kit::Uuid{}};
    {
      auto self = guarded(weak);
      user = *self->userID_;
      present = self->scheduler()->browsers().presentExistingWeb;
    }
    // Without a live page (or a port to show one) the page is opened as new.
    if (present && co_await present(user, id)) co_return;
    co_await openWeb(weak, id);
  }

  static asio::awaitable<void> notifyCapture(Weak weak, kit::Uuid id, std::string title, std::string detail) {
    std::function<asio::awaitable<void>(UserID, kit::Uuid, std::string, std::string)> present;
    UserID user{kit::Uuid{}};
    {
      auto self = weak.lock();
      if (!self) co_return;
      try {
        self->requireActive();
      } catch (...) {
        co_return;  // the session is over: nothing is shown and nothing raised
      }
      user = *self->userID_;
      present = self->scheduler()->browsers().presentCaptureNotice;
    }
    if (!present) co_return;
    try {
      co_await present(user, id, std::move(title), std::move(detail));
    } catch (...) {
      // A notice that cannot be shown is dropped.
    }
  }

  static asio::awaitable<void> logoutPlatform(Weak weak, kit::Uuid id) {
    auto [model, record] = recordOf(weak, id);
    co_await model->logoutAccount(std::move(record));
  }

  static asio::awaitable<void> stopBrowser(Weak weak, kit::Uuid id) {
    std::function<asio::awaitable<void>(AccountID)> check;
    check = guarded(weak)->scheduler()->accountMutationCheck;
    if (check) co_await check(AccountID(id));
    std::function<asio::awaitable<void>(UserID, AccountID)> logout;
    UserID user{kit::Uuid{}};
    {
      auto self = relock(weak);
      const auto current = self->scheduler()->userID.get();
      if (!current) throwSettingsUnavailable();  // signed out while the check ran
      user = *current;
      logout = settingsPagePort(self->scheduler()->browsers().logout);
    }
    co_await logout(user, AccountID(id));
  }

  // ---- Drafts of new accounts ----

  // Takes a draft's id out of the running saves when its save ends, however it ends.
  struct SavingMark {
    Weak weak;
    kit::Uuid id;
    ~SavingMark() {
      if (auto self = weak.lock()) self->savingDrafts_.erase(id);
    }
  };

  static asio::awaitable<void> saveDraft(Weak weak, V3AccountFormCommand command) {
    std::shared_ptr<platform::V3AccountConfigurationFiles> files;
    std::shared_ptr<config::V3LocalSecretVault> vault;
    UserID user{kit::Uuid{}};
    {
      auto self = guarded(weak);
      // A saved account keeps no draft, and there is nowhere to keep one without the files.
      if (command.expectedRevision || !self->configurationFiles_) co_return;
      const auto current = self->scheduler()->userID.get();
      if (!current) throwSettingsUnavailable();
      user = *current;
      files = self->configurationFiles_;
      vault = self->scheduler()->secrets();
      // A second save of the same draft while one waits would interleave two writes of the draft and
      // its password: refused at once.
      if (!self->savingDrafts_.insert(command.id).second) {
        throw V3LocalConfigurationException(V3LocalConfigurationError::revisionConflict);
      }
    }
    const SavingMark mark{weak, command.id};
    const AccountID accountID(command.id);

    const auto existing = co_await files->recovery(command.id);
    const std::optional<config::V3SecretReference> previous =
        existing ? existing->passwordReference : std::optional<config::V3SecretReference>{};
    auto reference = previous;
    if (command.passwordUpdate && !command.passwordUpdate->empty()) {
      std::optional<std::string> stored;
      if (reference) {
        try {
          stored = co_await vault->readPlatformPassword(*reference, user, accountID);
        } catch (...) {
          // Unreadable: stored anew below.
        }
      }
      if (!stored || *stored != *command.passwordUpdate) {
        reference = co_await vault->stagePlatformPassword(*command.passwordUpdate, user, accountID);
      }
    }
    // The draft keeps only the reference: the password itself stays in the vault.
    command.passwordUpdate.reset();
    const auto now = relock(weak)->root_->clock().now();
    co_await files->saveRecovery(V3AccountDraftRecovery::make(std::move(command), reference, now));
    if (previous && reference != previous) {
      try {
        co_await vault->removeSecret(*previous, config::V3SecretOwnerAccount{user, accountID});
      } catch (...) {
        // The draft is saved; an old secret left behind does no harm.
      }
    }
  }

  static asio::awaitable<std::vector<V3AccountDraftRecovery>> recoverableDrafts(Weak weak) {
    std::set<kit::Uuid> saved;
    std::shared_ptr<platform::V3AccountConfigurationFiles> files;
    {
      auto self = guarded(weak);
      for (const auto& account : self->scheduler()->accounts.get()) saved.insert(account.accountID.rawValue());
      files = self->configurationFiles_;
    }
    if (!files) co_return std::vector<V3AccountDraftRecovery>{};
    auto drafts = co_await files->recoveries();
    std::vector<V3AccountDraftRecovery> offered;
    for (auto& draft : drafts) {
      if (!saved.count(draft.command.id)) offered.push_back(std::move(draft));
    }
    co_return offered;
  }

  static asio::awaitable<V3AccountFormCommand> restoreDraft(Weak weak, kit::Uuid id) {
    std::shared_ptr<platform::V3AccountConfigurationFiles> files = guarded(weak)->configurationFiles_;
    std::optional<V3AccountDraftRecovery> draft;
    if (files) draft = co_await files->recovery(id);
    std::shared_ptr<config::V3LocalSecretVault> vault;
    UserID user{kit::Uuid{}};
    {
      auto self = relock(weak);
      const auto current = self->scheduler()->userID.get();
      if (!draft || !current) throwSettingsUnavailable();
      user = *current;
      vault = self->scheduler()->secrets();
    }
    auto command = std::move(draft->command);
    if (draft->passwordReference) {
      command.passwordUpdate = co_await vault->readPlatformPassword(*draft->passwordReference, user, AccountID(id));
    }
    co_return command;
  }

  static asio::awaitable<void> discardDraft(Weak weak, kit::Uuid id) {
    std::shared_ptr<platform::V3AccountConfigurationFiles> files;
    std::shared_ptr<config::V3LocalSecretVault> vault;
    std::function<asio::awaitable<void>(UserID, AccountID)> deletePage;
    UserID user{kit::Uuid{}};
    {
      auto self = guarded(weak);
      const auto& model = self->scheduler();
      // A saved account is never discarded as a draft.
      for (const auto& account : model->accounts.get()) {
        if (account.accountID.rawValue() == id) throw SchedulerError(SchedulerError::Kind::busy);
      }
      user = *self->userID_;
      files = self->configurationFiles_;
      vault = model->secrets();
      deletePage = settingsPagePort(model->browsers().deleteAccount);
    }
    std::optional<V3AccountDraftRecovery> draft;
    if (files) draft = co_await files->recovery(id);
    co_await deletePage(user, AccountID(id));
    if (files) {
      co_await files->removeAccount(id);
      // The files keep a draft's recovery record when they remove its folders; left behind, the
      // discarded draft would be offered again with a password that is gone.
      co_await files->clearRecovery(id);
    }
    if (draft && draft->passwordReference) {
      co_await vault->removeSecret(*draft->passwordReference, config::V3SecretOwnerAccount{user, AccountID(id)});
    }
  }

  // ---- Proxy nodes ----

  // The guards before a node that accounts use changes: every bound account disabled, then the
  // model's mutation check (when installed) for each of them, in stored order.
  static asio::awaitable<void> guardBoundAccounts(Weak weak, kit::Uuid proxyID) {
    std::vector<AccountID> bound;
    {
      auto self = guarded(weak);
      for (const auto& account : self->scheduler()->accounts.get()) {
        if (account.proxyID != proxyID) continue;
        if (!account.userDisabled) throw SchedulerError(SchedulerError::Kind::accountMustBeDisabled);
        bound.push_back(account.accountID);
      }
    }
    for (const auto& accountID : bound) {
      auto check = relock(weak)->scheduler()->accountMutationCheck;
      if (check) co_await check(accountID);
    }
  }

  static asio::awaitable<void> createProxy(Weak weak, std::string name, std::string kind, std::string host,
                                           std::string port, std::string username, std::string password,
                                           bool historyDedicated) {
    auto service = guarded(weak)->proxyService();
    co_await service->createProxy(std::move(name), std::move(kind), std::move(host), std::move(port),
                                  std::move(username), std::move(password), historyDedicated);
  }

  static asio::awaitable<void> updateProxy(Weak weak, kit::Uuid id, std::string name, std::string kind,
                                           std::string host, std::string port, std::string username,
                                           std::string password, bool historyDedicated,
                                           bool replacingMissingCredential) {
    co_await guardBoundAccounts(weak, id);
    auto service = relock(weak)->proxyService();
    co_await service->updateProxy(id, std::move(name), std::move(kind), std::move(host), std::move(port),
                                  std::move(username), std::move(password), historyDedicated,
                                  replacingMissingCredential);
  }

  static asio::awaitable<void> deleteProxy(Weak weak, kit::Uuid id) {
    co_await guardBoundAccounts(weak, id);
    auto service = relock(weak)->proxyService();
    co_await service->deleteProxy(id);
  }

  static asio::awaitable<V3ProxyConnectivityDisplayOutcome> testConnectivity(Weak weak, kit::Uuid id) {
    std::shared_ptr<V3ProxySettingsService> service;
    std::shared_ptr<SchedulerModel> model;
    try {
      auto self = relock(weak);
      service = self->proxyService();
      model = self->scheduler();
    } catch (...) {
      co_return V3ProxyConnectivityDisplayOutcome::failed();  // nothing tested, nothing refreshed
    }
    const auto outcome = co_await service->testConnectivity(id);
    // The stored check text reaches the model's proxy list.
    co_await model->refreshAccounts();
    co_return outcome;
  }
};

// ---- The frame ----

std::shared_ptr<ExecutorSettingsBackend> ExecutorSettingsBackend::create(std::shared_ptr<ExecutorRoot> root,
                                                                         std::optional<V3ProxySettingsProbes> probes) {
  return std::shared_ptr<ExecutorSettingsBackend>(new ExecutorSettingsBackend(std::move(root), std::move(probes)));
}

ExecutorSettingsBackend::ExecutorSettingsBackend(std::shared_ptr<ExecutorRoot> root,
                                                 std::optional<V3ProxySettingsProbes> probes)
    : root_(std::move(root)),
      userID_(root_->scheduler()->userID.get()),
      lifetime_(root_->v3Lifetime),
      configurationFiles_(root_->scheduler()->files()),
      probes_(std::move(probes)) {}

const std::shared_ptr<scheduler::SchedulerModel>& ExecutorSettingsBackend::scheduler() const {
  return root_->scheduler();
}

void ExecutorSettingsBackend::requireActive() const {
  if (!lifetime_ || !lifetime_->isActive() || !userID_ || scheduler()->userID.get() != userID_) throwSettingsUnavailable();
}

config::V3LocalAccountRecord ExecutorSettingsBackend::record(const kit::Uuid& id) const {
  requireActive();
  for (const auto& account : scheduler()->accounts.get()) {
    if (account.accountID.rawValue() == id) return account;
  }
  throwSettingsUnavailable();
}

std::shared_ptr<V3ProxySettingsService> ExecutorSettingsBackend::proxyService() const {
  requireActive();
  const auto& model = scheduler();
  const auto user = model->userID.get();
  if (!user) throwSettingsUnavailable();
  std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> coordinator;
  if (model->lifecycle()) coordinator = model->lifecycle()->coordinator;
  // The callbacks hold the model for the life of the service (one operation) and reach it on the
  // main thread, wherever the service calls them from.
  const auto executor = root_->executor();
  std::shared_ptr<scheduler::SchedulerModel> held = model;
  V3ProxySettingsService::ProxyCallback removed = [held, executor](kit::Uuid proxyID) {
    return kit::callOn(executor, held->proxyRemoved(proxyID));
  };
  V3ProxySettingsService::ProxyCallback changed = [held, executor](kit::Uuid proxyID) {
    return kit::callOn(executor, held->proxyChanged(proxyID));
  };
  V3ProxySettingsService::CatalogCallback catalog = [held, executor]() {
    return kit::callOn(executor, held->proxyCatalogChanged());
  };
  V3ProxySettingsProbes probes;
  if (probes_) {
    probes = *probes_;
  } else {
    probes.clock = &root_->clock();
  }
  return std::make_shared<V3ProxySettingsService>(*user, model->store(), model->service(), model->secrets(),
                                                  std::move(coordinator), std::move(removed), nullptr,
                                                  std::move(changed), std::move(catalog), nullptr, std::move(probes));
}

template <class T>
asio::awaitable<T> ExecutorSettingsBackend::onMain(asio::awaitable<T> operation) {
  return kit::callOn(root_->executor(), std::move(operation));
}

// ---- The two ports: each operation moves onto the main thread, then runs its body there ----

asio::awaitable<SettingsRows> ExecutorSettingsBackend::listAccounts() { return onMain(Body::listAccounts(weak_from_this())); }

asio::awaitable<HomepageStream<SettingsRows>> ExecutorSettingsBackend::accountSnapshots() {
  return onMain(Body::accountSnapshots(weak_from_this()));
}

asio::awaitable<std::vector<V3ProxyNodeSnapshot>> ExecutorSettingsBackend::listAccountProxies() {
  return onMain(Body::listAccountProxies(weak_from_this()));
}

asio::awaitable<void> ExecutorSettingsBackend::saveAccount(platform::V3AccountFormCommand command) {
  return onMain(Body::saveAccount(weak_from_this(), std::move(command)));
}

asio::awaitable<void> ExecutorSettingsBackend::deleteAccount(kit::Uuid id) {
  return onMain(Body::deleteAccount(weak_from_this(), id));
}

asio::awaitable<void> ExecutorSettingsBackend::setEnabled(kit::Uuid id, bool enabled) {
  return onMain(Body::setEnabled(weak_from_this(), id, enabled));
}

asio::awaitable<void> ExecutorSettingsBackend::openCapture(platform::V3AccountFormCommand command, std::function<void()> onSave,
                                                           std::function<void()> onTemplate) {
  return onMain(Body::openCapture(weak_from_this(), std::move(command), std::move(onSave), std::move(onTemplate)));
}

asio::awaitable<void> ExecutorSettingsBackend::verifyTemplate(platform::V3AccountFormCommand command,
                                                              std::function<void()> onVerified) {
  return onMain(Body::verifyTemplate(weak_from_this(), std::move(command), std::move(onVerified)));
}

asio::awaitable<std::optional<std::string>> ExecutorSettingsBackend::readPlatformPassword(kit::Uuid id) {
  return onMain(Body::readPlatformPassword(weak_from_this(), id));
}

asio::awaitable<void> ExecutorSettingsBackend::openWeb(kit::Uuid id) { return onMain(Body::openWeb(weak_from_this(), id)); }

asio::awaitable<void> ExecutorSettingsBackend::loginAccount(kit::Uuid id) {
  return onMain(Body::loginAccount(weak_from_this(), id));
}

asio::awaitable<SettingsRows> ExecutorSettingsBackend::existingWebAccounts() {
  return onMain(Body::existingWebAccounts(weak_from_this()));
}

asio::awaitable<void> ExecutorSettingsBackend::restoreWeb(kit::Uuid id) {
  return onMain(Body::restoreWeb(weak_from_this(), id));
}

asio::awaitable<void> ExecutorSettingsBackend::notifyCapture(kit::Uuid id, std::string title, std::string detail) {
  return onMain(Body::notifyCapture(weak_from_this(), id, std::move(title), std::move(detail)));
}

asio::awaitable<void> ExecutorSettingsBackend::logoutPlatform(kit::Uuid id) {
  return onMain(Body::logoutPlatform(weak_from_this(), id));
}

asio::awaitable<void> ExecutorSettingsBackend::stopBrowser(kit::Uuid id) {
  return onMain(Body::stopBrowser(weak_from_this(), id));
}

asio::awaitable<void> ExecutorSettingsBackend::saveDraft(platform::V3AccountFormCommand command) {
  return onMain(Body::saveDraft(weak_from_this(), std::move(command)));
}

asio::awaitable<std::vector<platform::V3AccountDraftRecovery>> ExecutorSettingsBackend::recoverableDrafts() {
  return onMain(Body::recoverableDrafts(weak_from_this()));
}

asio::awaitable<platform::V3AccountFormCommand> ExecutorSettingsBackend::restoreDraft(kit::Uuid id) {
  return onMain(Body::restoreDraft(weak_from_this(), id));
}

asio::awaitable<void> ExecutorSettingsBackend::discardDraft(kit::Uuid id) {
  return onMain(Body::discardDraft(weak_from_this(), id));
}

asio::awaitable<std::vector<V3ProxyNodeSnapshot>> ExecutorSettingsBackend::listProxies() {
  return onMain(Body::listProxies(weak_from_this()));
}

asio::awaitable<void> ExecutorSettingsBackend::createProxy(std::string name, std::string kind, std::string host,
                                                           std::string port, std::string username,
                                                           std::string password, bool historyDedicated) {
  return onMain(Body::createProxy(weak_from_this(), std::move(name), std::move(kind), std::move(host), std::move(port),
                                  std::move(username), std::move(password), historyDedicated));
}

asio::awaitable<void> ExecutorSettingsBackend::updateProxy(kit::Uuid id, std::string name, std::string kind,
                                                           std::string host, std::string port, std::string username,
                                                           std::string password, bool historyDedicated) {
  return onMain(Body::updateProxy(weak_from_this(), id, std::move(name), std::move(kind), std::move(host),
                                  std::move(port), std::move(username), std::move(password), historyDedicated, false));
}

asio::awaitable<void> ExecutorSettingsBackend::updateProxy(kit::Uuid id, std::string name, std::string kind,
                                                           std::string host, std::string port, std::string username,
                                                           std::string password, bool historyDedicated,
                                                           bool replacingMissingCredential) {
  return onMain(Body::updateProxy(weak_from_this(), id, std::move(name), std::move(kind), std::move(host),
                                  std::move(port), std::move(username), std::move(password), historyDedicated,
                                  replacingMissingCredential));
}

asio::awaitable<void> ExecutorSettingsBackend::deleteProxy(kit::Uuid id) {
  return onMain(Body::deleteProxy(weak_from_this(), id));
}

asio::awaitable<V3ProxyConnectivityDisplayOutcome> ExecutorSettingsBackend::testConnectivity(kit::Uuid id) {
  return onMain(Body::testConnectivity(weak_from_this(), id));
}

}  // namespace orv::executor
