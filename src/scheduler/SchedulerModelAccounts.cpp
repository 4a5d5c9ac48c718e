// The account operations of the scheduler model: showing an account's page or logging it in anew, the
// capture window and the save of a captured login form as a new account, the platform logout and the
// deletion of an account, and the edit of a stored account.

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalSecretVault.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"
#include "scheduler/SchedulerModel.h"
#include "scheduler/SchedulerModelSupport.h"

namespace orv::scheduler {

namespace {

// A copy of one port of a service (a caller may replace the service while the copy is awaited); a
// service built without that port counts as unavailable.
template <class F>
F saccountsPort(const F& port) {
  if (!port) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  return port;
}

// White space and line breaks trimmed from both ends.
std::string saccountsTrimmed(const std::string& text) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool saccountsSameLogin(const std::optional<config::V3LocalAccountSettings>& before,
                        const config::V3LocalAccountSettings& after) {
  return before && before->loginURL == after.loginURL && before->loginAccount == after.loginAccount;
}

}  // namespace

void SchedulerModel::clearRestoreState(const AccountID& accountID) {
  if (auto it = restoreRetries_.find(accountID); it != restoreRetries_.end()) {
    it->second.cancel();
    retire(std::move(it->second));
    restoreRetries_.erase(it);
  }
  restoreAttempts_.erase(accountID);
  restoreFailed.modify([&](auto& set) { set.erase(accountID.rawValue()); });
}

// ---- Opening and capture ----

asio::awaitable<void> SchedulerModel::openAccount(config::V3LocalAccountRecord account) {
  if (!userID.get() || !lifecycle_) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const auto user = *userID.get();
  const auto id = account.accountID;
  clearRestoreState(id);

  auto next = preferences.get();
  next.manuallyLoggedOut.erase(id.rawValue().upperString());
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);

  if (browsers_.hasExistingWeb && browsers_.hasExistingWeb(user, id.rawValue())) {
    auto restoreWeb = saccountsPort(browsers_.restoreWeb);
    co_await restoreWeb(user, id.rawValue());
    co_return;
  }
  auto login = saccountsPort(lifecycle_->login);
  co_await login(id);
}

asio::awaitable<void> SchedulerModel::capture(platform::V3AccountFormCommand command, std::string group) {
  if (!userID.get()) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const auto user = *userID.get();
  command.settings.validate();
  auto present = saccountsPort(browsers_.presentCapture);
  auto self = tasks_.ref(this);
  auto onSave = [self, command, group]() {
    auto* model = self.get();
    if (!model) return;
    model->perform([self, command, group]() -> asio::awaitable<void> {
      if (!self) co_return;
      co_await self->saveCapturedAccount(command, group);
    });
  };
  auto onTemplate = [self, user, command]() {
    auto* model = self.get();
    if (!model) return;
    model->perform([self, user, command]() -> asio::awaitable<void> {
      if (!self) co_return;
      auto verify = saccountsPort(self->browsers_.presentTemplateVerification);
      co_await verify(user, command, [] {});
    });
  };
  co_await present(user, std::move(command), std::move(onSave), std::move(onTemplate));
}

asio::awaitable<void> SchedulerModel::saveCapturedAccount(platform::V3AccountFormCommand command, std::string group) {
  if (!userID.get() || !files_) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const auto alive = tasks_.token();
  const auto user = *userID.get();
  const auto epoch = epoch_;
  const AccountID accountID(command.id);
  auto files = files_;
  const auto loginAccount = command.settings.loginAccount;
  const auto loginURL = command.settings.loginURL;

  co_await kit::guarded(alive, files->validateForNewAccount(command.id));
  co_await kit::guarded(alive, files->validateBinding(command.id, true, loginAccount, loginURL));
  auto suspend = saccountsPort(browsers_.suspendDraftForSave);
  const bool paused = co_await kit::guarded(alive, suspend(user, command.id));

  // Taken now: a save that has reached the store finishes with the draft (resumed after a failure,
  // promoted and its staged password removed after success) even when the model goes meanwhile.
  auto service = service_;
  auto secrets = secrets_;
  auto resume = browsers_.resumeDraftAfterFailedSave;
  auto promoteDraft = browsers_.promoteDraft;
  std::exception_ptr failure;
  try {
    co_await files->commitDraft(command.id, loginAccount, loginURL,
                                [service, user, accountID, command]() -> asio::awaitable<void> {
                                  co_await service->createAccount(user, accountID, command.name, "orvane28",
                                                                  command.passwordUpdate, command.settings,
                                                                  command.proxyID);
                                });
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (paused && resume) co_await resume(user, command.id);
    std::rethrow_exception(failure);
  }

  auto promote = saccountsPort(promoteDraft);
  co_await promote(user, command.id);

  // The draft's recovery record and its staged password: a failure here leaves a stale record at
  // worst, never a broken account.
  std::optional<platform::V3AccountDraftRecovery> recovery;
  try {
    recovery = co_await files->recovery(command.id);
  } catch (...) {
  }
  if (recovery) {
    if (recovery->passwordReference) {
      try {
        co_await secrets->removeSecret(*recovery->passwordReference, config::V3SecretOwnerAccount{user, accountID});
      } catch (...) {
      }
    }
    try {
      co_await files->clearRecovery(command.id);
    } catch (...) {
    }
  }

  detail::stillThere(alive);
  if (browsers_.focusCapture) {
    auto focus = browsers_.focusCapture;
    co_await kit::guarded(alive, focus(user, command.id));
  }

  // A logout or another sign-in while the account was saved: the preferences and the ledger now
  // belong to someone else.
  if (epoch != epoch_) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  auto next = preferences.get();
  next.assignments.insert_or_assign(command.id.upperString(), SchedulerAssignment::to(group));
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);
  co_await kit::guarded(alive, refreshAccounts());
  notice = "账号已保存，可打开网页登录。";
}

// ---- Logout and deletion ----

asio::awaitable<void> SchedulerModel::logoutAccount(config::V3LocalAccountRecord account) {
  const auto alive = tasks_.token();
  const auto id = account.accountID;
  if (accountMutationCheck) {
    auto check = accountMutationCheck;
    co_await kit::guarded(alive, check(id));
  }
  if (!userID.get() || runningAccounts.count(id.rawValue().lowerString()) != 0) {
    throw SchedulerError(SchedulerError::Kind::busy);
  }
  const auto user = *userID.get();

  auto next = preferences.get();
  next.manuallyLoggedOut.insert(id.rawValue().upperString());
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);

  if (browsers_.requestPlatformLogout) {
    auto request = browsers_.requestPlatformLogout;
    try {
      (void)co_await request(user, id.rawValue());
    } catch (...) {
      // The page could not log out of the platform: the local session still ends below.
    }
    detail::stillThere(alive);
  }
  if (lifecycle_) {
    auto logoutSession = saccountsPort(lifecycle_->logout);
    co_await kit::guarded(alive, logoutSession(id));
  }
  const auto key = id.rawValue();
  sessions_.erase(key);
  online.modify([&](auto& set) { set.erase(key); });
  facts.modify([&](auto& map) { map.erase(key); });
}

asio::awaitable<void> SchedulerModel::deleteAccount(config::V3LocalAccountRecord account) {
  const auto alive = tasks_.token();
  const auto id = account.accountID;
  if (accountMutationCheck) {
    auto check = accountMutationCheck;
    co_await kit::guarded(alive, check(id));
  }
  if (!account.userDisabled || runningAccounts.count(id.rawValue().lowerString()) != 0 || !lifecycle_) {
    throw SchedulerError(SchedulerError::Kind::accountMustBeDisabled);
  }
  const auto epoch = epoch_;
  auto files = files_;
  auto remove = saccountsPort(lifecycle_->deleteAccount);
  co_await remove(id, config::V3LocalConfigurationService::port(service_));
  if (files) co_await files->removeAccount(id.rawValue());
  detail::stillThere(alive);

  // The preferences and the ledger of another sign-in are not this account's.
  if (epoch != epoch_) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  auto next = preferences.get();
  next.assignments.erase(id.rawValue().upperString());
  if (ledger_) ledger_->save(next);
  preferences = std::move(next);
  co_await refreshAccounts();
}

// ---- Update ----

asio::awaitable<void> SchedulerModel::updateAccount(config::V3LocalAccountRecord account, std::optional<std::string> name,
                                                    config::V3LocalAccountSettings settings,
                                                    std::optional<kit::Uuid> proxyID,
                                                    std::optional<std::string> replacementPassword) {
  const auto alive = tasks_.token();
  if (accountMutationCheck) {
    auto check = accountMutationCheck;
    co_await kit::guarded(alive, check(account.accountID));
  }
  const bool sameLogin = saccountsSameLogin(account.settings, settings);
  const bool sameProxy = account.proxyID == proxyID;
  const bool liveProfileEdit = allowsLiveProfileEdits && sameLogin && sameProxy && !replacementPassword;
  if ((!account.userDisabled && !liveProfileEdit) ||
      runningAccounts.count(account.accountID.rawValue().lowerString()) != 0 || !lifecycle_) {
    throw SchedulerError(SchedulerError::Kind::accountMustBeDisabled);
  }
  settings.validate();
  if (!sameLogin) {
    if (auto files = files_) {
      co_await kit::guarded(alive, files->validateBinding(account.accountID.rawValue(), false, settings.loginAccount,
                                                          settings.loginURL));
    }
  }

  auto record = account;
  if (name) {
    auto trimmed = saccountsTrimmed(*name);
    if (trimmed.empty()) throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::invalidValue);
    record.displayName = std::move(trimmed);
  }
  // A record stored without settings has no login to keep: its session never survives.
  const bool preservingSession = sameLogin && sameProxy && !replacementPassword;
  record.settings = std::move(settings);
  record.proxyID = proxyID;
  record.proxyBindingCleared = false;
  record.revision = account.revision + 1;

  auto update = saccountsPort(lifecycle_->updateAccount);
  auto service = config::V3LocalConfigurationService::port(service_);
  co_await kit::guarded(alive, update(record, account.revision, std::move(replacementPassword), service, preservingSession));

  if (preservingSession) {
    auto apply = saccountsPort(browsers_.updateAccountConfiguration);
    auto close = browsers_.logout;  // the undo below runs even when the model goes meanwhile
    std::exception_ptr failure;
    try {
      co_await apply(account.userID, record);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Undo: the old values under the next revision, then the page back on them; when either step
      // fails the page is closed, so that no page runs on values the store no longer holds.
      auto restored = account;
      restored.revision = account.revision + 2;
      bool undone = true;
      try {
        co_await update(restored, account.revision + 1, std::nullopt, service, true);
        co_await apply(account.userID, restored);
      } catch (...) {
        undone = false;
      }
      if (!undone && close) {
        try {
          co_await close(account.userID, account.accountID);
        } catch (...) {
        }
      }
      std::rethrow_exception(failure);
    }
  }
  detail::stillThere(alive);
  co_await refreshAccounts();
}

}  // namespace orv::scheduler
