// The read wiring's session teardown (logout, account deletion, user switch) and start-up restore.

#include <exception>
#include <utility>

#include "distribution/AccountPlatformReadProductionWiring.h"

namespace orv::distribution {

using foundation::AccountID;
using EventCode = AccountPlatformReadWiringEventCode;

asio::awaitable<void> AccountPlatformReadProductionWiring::logout(AccountID accountID) {
  return confined(doTeardown(shared_from_this(), accountID, Teardown::logout));
}

asio::awaitable<void> AccountPlatformReadProductionWiring::deleteAccount(AccountID accountID) {
  return confined(doTeardown(shared_from_this(), accountID, Teardown::deleteAccount));
}

asio::awaitable<void> AccountPlatformReadProductionWiring::doTeardown(Alive, AccountID accountID, Teardown teardown) {
  // The binding goes before the first suspension: a read suspended meanwhile finds it superseded.
  std::optional<Binding> removed = bindingOf(accountID);
  bindings_.erase(accountID);
  if (removed) co_await coordinator_->invalidateSession(removed->identity);

  std::exception_ptr failure;
  try {
    if (teardown == Teardown::logout) {
      co_await sessions_->logout(userID_, accountID);
    } else {
      co_await sessions_->deleteAccount(userID_, accountID);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (removed) {
    const bool deleting = teardown == Teardown::deleteAccount;
    std::string reason = failure ? (deleting ? "delete_cleanup_failed" : "cleanup_failed") : (deleting ? "deleted" : "logout");
    co_await record(EventCode::sessionInvalidated, *removed, std::move(reason));
  }
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> AccountPlatformReadProductionWiring::switchUser(std::optional<foundation::UserID> to) {
  return confined(doSwitchUser(shared_from_this(), to));
}

asio::awaitable<void> AccountPlatformReadProductionWiring::doSwitchUser(Alive, std::optional<foundation::UserID> to) {
  std::vector<Binding> removed;
  for (const auto& [account, binding] : bindings_) removed.push_back(binding);
  bindings_.clear();
  for (const Binding& binding : removed) co_await coordinator_->invalidateSession(binding.identity);

  std::exception_ptr failure;
  try {
    co_await sessions_->switchUser(to);
  } catch (...) {
    failure = std::current_exception();
  }
  for (const Binding& binding : removed) {
    co_await record(EventCode::sessionInvalidated, binding, failure ? "switch_cleanup_failed" : "user_switched");
  }
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<AccountSnapshotRecoveryResult> AccountPlatformReadProductionWiring::restoreAtStartup(
    std::vector<AccountSnapshotRecoveryRecord> records, std::vector<DetachedManualAssistanceCase> detachedCases) {
  return confined(doRestore(shared_from_this(), std::move(records), std::move(detachedCases)));
}

asio::awaitable<AccountSnapshotRecoveryResult> AccountPlatformReadProductionWiring::doRestore(
    Alive, std::vector<AccountSnapshotRecoveryRecord> records, std::vector<DetachedManualAssistanceCase> detachedCases) {
  if (!bindings_.empty()) throw AccountPlatformReadWiringError(Failure::startupHasActiveSession);
  const auto active = co_await sessions_->activeIdentities();
  if (!active.empty()) throw AccountPlatformReadWiringError(Failure::startupHasActiveSession);
  // Nothing restored counts as an open session.
  for (AccountSnapshotRecoveryRecord& record : records) record.connection = AccountConnectionState::loggedOut;
  AccountSnapshotRecoveryResult result =
      co_await coordinator_->restoreAtStartup(std::move(records), std::move(detachedCases));
  co_await events_->record(AccountPlatformReadWiringEvent::make(EventCode::startupRestored, userID_, std::nullopt,
                                                                std::nullopt, std::nullopt, std::nullopt,
                                                                "stopped_local_only"));
  co_return result;
}

}  // namespace orv::distribution
