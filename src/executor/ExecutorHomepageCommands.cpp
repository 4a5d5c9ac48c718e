// The main window's commands to the root, and the refresh of one account's quota by hand.

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "config/V3LocalAccountRecord.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorPresentation.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorSettingsBackend.h"
#include "executor/V3DistributionCenter.h"
#include "kit/CallOn.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

namespace {

using RootWeak = std::weak_ptr<ExecutorRoot>;
using scheduler::SchedulerError;

[[noreturn]] void throwAccountUnavailable() { throw SchedulerError(SchedulerError::Kind::accountUnavailable); }

std::shared_ptr<ExecutorRoot> rootAgain(const RootWeak& weak) {
  auto root = weak.lock();
  if (!root) throwAccountUnavailable();
  return root;
}

// The record of the account among the scheduler model's accounts.
config::V3LocalAccountRecord accountRecord(const RootWeak& weak, const foundation::AccountID& id) {
  auto root = rootAgain(weak);
  for (const auto& record : root->scheduler()->accounts.get()) {
    if (record.accountID == id) return record;
  }
  throwAccountUnavailable();
}

// One reading of the account's facts through its page, on the main thread where the pages live.
asio::awaitable<foundation::AccountPlatformFacts> readAccountFacts(std::weak_ptr<scheduler::SchedulerModel> weak,
                                                                  foundation::UserID user, foundation::AccountID id) {
  auto model = weak.lock();
  if (!model || !model->browsers().readPlatformFacts) throwAccountUnavailable();
  auto read = model->browsers().readPlatformFacts;
  model.reset();
  co_return co_await read(user, id.rawValue());
}

asio::awaitable<void> refreshFactsBody(RootWeak weak, config::V3LocalAccountRecord account) {
  const auto id = account.accountID;
  std::function<asio::awaitable<bool>(foundation::AccountID, V3AccountFactsReader)> refresh;
  V3AccountFactsReader reader;
  {
    auto root = rootAgain(weak);
    const auto& user = root->scheduler()->userID.get();
    if (!root->v3Hub || !user) throwAccountUnavailable();
    refresh = root->v3Hub->port.refreshDisplayFacts;
    reader = [model = std::weak_ptr(root->scheduler()), user = *user, id,
              executor = root->executor()]() -> asio::awaitable<foundation::AccountPlatformFacts> {
      return kit::callOn(executor, readAccountFacts(model, user, id));
    };
  }
  if (auto center = rootAgain(weak)->v3Center) {
    if (co_await center->isSubmitting(id)) throw ManualRefreshError(ManualRefreshError::Kind::submitting);
    co_await center->resumeRefresh(id);
  }
  bool ok = false;
  if (refresh) {
    try {
      ok = co_await refresh(id, std::move(reader));
    } catch (const std::exception&) {
      ok = false;  // the hub reports a failed read as no; anything else counts the same
    }
  }
  std::function<asio::awaitable<void>()> publish;
  {
    auto root = rootAgain(weak);
    root->diagnostic("手动刷新额度 " + account.displayName + "：" + (ok ? "成功" : "未取到"));
    publish = root->accountRosterPublisher;
  }
  if (publish) {
    try {
      co_await publish();
    } catch (const std::exception&) {
      // The roster's own failures are its business; the refresh keeps its own outcome.
    }
  }
  if (!ok) throw ManualRefreshError(ManualRefreshError::Kind::failed);
}

template <class C>
const C* as(const HomepageUICommand& command) {
  return std::get_if<C>(&command);
}

asio::awaitable<void> commandBody(RootWeak weak, HomepageUICommand command) {
  namespace c = ui_command;
  // The gate's own wait holds the gate's state, not the root; its outcome is read from the root again.
  constexpr double timeout = V3StartupGate::defaultTimeout;
  bool ready = false;
  {
    auto waiting = rootAgain(weak)->startup().waitUntilReady(timeout);
    ready = co_await std::move(waiting);
  }
  if (!ready) {
    const auto state = rootAgain(weak)->startup().state();
    if (state.kind == V3StartupGate::State::Case::failed) throw V3StartupError::failed(state.reason);
    throw V3StartupError::notReady(static_cast<std::int64_t>(timeout));
  }
  std::shared_ptr<scheduler::SchedulerModel> model = rootAgain(weak)->scheduler();

  if (const auto* login = as<c::Login>(command)) {
    co_await model->openAccount(accountRecord(weak, login->accountID));
  } else if (const auto* web = as<c::OpenAccountWeb>(command)) {
    co_await model->openAccount(accountRecord(weak, web->accountID));
  } else if (const auto* logout = as<c::LogOutAccount>(command)) {
    co_await model->logoutAccount(accountRecord(weak, logout->accountID));
  } else if (const auto* enable = as<c::SetAccountEnabled>(command)) {
    const auto id = enable->accountID;
    const bool enabled = enable->enabled;
    co_await model->setEnabled(accountRecord(weak, id), enabled);
    // From here on the change is made: nothing below fails the command.
    std::function<asio::awaitable<void>()> sync;
    if (auto root = weak.lock()) sync = root->syncV3Accounts;
    if (sync) co_await sync();
    if (enabled && model->online.get().count(id.rawValue()) != 0) {
      try {
        auto record = accountRecord(weak, id);
        co_await rootAgain(weak)->refreshAccountFacts(std::move(record));
      } catch (const std::exception&) {
        // The card shows the facts when the periodic read gets them.
      }
    }
  } else if (const auto* check = as<c::CheckAccountProxy>(command)) {
    const auto record = accountRecord(weak, check->accountID);
    if (record.proxyID) {
      auto backend = ExecutorSettingsBackend::create(rootAgain(weak));
      co_await backend->testConnectivity(*record.proxyID);
    }
  } else if (const auto* verify = as<c::RequestPlatformVerification>(command)) {
    const auto user = model->userID.get();
    if (!user) throwAccountUnavailable();
    co_await model->openPlatformVerification(*user, verify->accountID.rawValue(), verify->targetPeriod);
  } else if (as<c::ConfirmPlatformVerification>(command) || as<c::RetryEntirePlan>(command) ||
             as<c::RetrySelected>(command) || as<c::AbandonPeriod>(command)) {
    auto adapter = rootAgain(weak)->v3Commands;
    if (!adapter) throwAccountUnavailable();
    co_await adapter->send(std::move(command));
  } else if (const auto* save = as<c::SaveDistributionSettings>(command)) {
    if (auto center = rootAgain(weak)->v3Center) co_await center->saveSettings(save->draft);
  } else if (const auto* load = as<c::LoadDistributionHistory>(command)) {
    if (auto center = rootAgain(weak)->v3Center) co_await center->loadSubmissionHistory(load->direction);
  } else if (as<c::StartDistribution>(command)) {
    auto root = rootAgain(weak);
    auto control = root->distributionControl;
    if (!control) throwAccountUnavailable();
    auto sync = root->syncV3Accounts;
    root.reset();
    if (sync) co_await sync();
    co_await control->start();
  } else if (as<c::StopDistribution>(command)) {
    if (auto control = rootAgain(weak)->distributionControl) {
      co_await control->stop(ExecutorDistributionControl::kUserStopReason, std::nullopt, false);
    }
  } else if (as<c::ClearDistributionHistory>(command)) {
    if (auto center = rootAgain(weak)->v3Center) co_await center->clearSubmissionHistory();
  } else {
    // No route: the homepage handles these itself, or nothing carries them out.
    throw HomepageDisplayConnectionError();
  }
}

}  // namespace

asio::awaitable<void> ExecutorRoot::command(HomepageUICommand command) {
  return kit::callOn(executor(), commandBody(weak_from_this(), std::move(command)));
}

asio::awaitable<void> ExecutorRoot::refreshAccountFacts(config::V3LocalAccountRecord account) {
  return kit::callOn(executor(), refreshFactsBody(weak_from_this(), std::move(account)));
}

}  // namespace orv::executor
