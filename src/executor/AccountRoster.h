#pragma once

// What the hub is told of this machine's accounts, and what the hub may change of them: the account
// roster (one row per local account of the signed-in user, every amount as exact plain text), the
// hub's account control, and the synchronisation that keeps the facts hub in step with the accounts'
// live web sessions. The root's operations themselves are ExecutorRoot::publishAccountRoster; the
// runtime assembly installs the closures made here.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/AccountCapturedInformation.h"
#include "config/V3LocalAccountRecord.h"
#include "distributor/DistributorModel.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/UuidIdentifier.h"
#include "hub/HubMessage.h"
#include "kit/Asio.h"
#include "kit/Instant.h"

namespace orv::executor {

class ExecutorRoot;
class HomepageSchedulerConnectionLifetime;
class V3AccountFactsHub;

// What one roster row needs beyond the account's record.
struct AccountRosterAccount {
  std::optional<foundation::AccountPlatformFacts> facts;  // validated display facts only
  bool paused = false;                                    // waits for a person (manual assistance)
  bool online = false;
  std::optional<capture::AccountCapturedInformation> information;
  std::string controlID;      // of the last hub control applied; "" none
  std::string localChangeID;  // of the latest local enable/disable change; "" none
};

// The two values every row of one roster shares.
struct AccountRosterShared {
  std::string rounding = "round_up";  // "truncate", "half_up" or "round_up"
  std::string minimumActualQuota = "0";
};

// One row of the roster: 17 keys, every amount a string written by ExecutorRoot::number, never a JSON
// number. A share that is not plain digits with an optional fraction counts as 0.
hub::JSONValue accountRosterRow(const config::V3LocalAccountRecord& record, const AccountRosterAccount& account,
                                const AccountRosterShared& shared);

// An observation time in the roster's refresh revision: seconds since 1970, the shortest fixed text
// that reads back to the same double, with at least one fraction digit ("1735732800.0").
std::string accountRosterTime(kit::Instant observedAt);

// The hub account control for `user` while `lifetime` is active: applies "account_control" messages
// to the local accounts, answers an account that is not here with "not_local", and republishes the
// roster so that it acknowledges the control. Throws SchedulerError accountUnavailable for a message it
// refuses (a stale runtime, another user, "enabled" not a JSON boolean, no "control_id").
distributor::DistributorModel::AccountControlHandler accountControlHandler(
    std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime, std::weak_ptr<ExecutorRoot> root,
    foundation::UserID user);

// The body of ExecutorRoot::syncV3Accounts over the user's facts hub: retires every snapshot whose
// session is no longer the account's live one, brings each live session online and pushes the
// account's enabled flag (read again just before it is pushed). Main thread; never fails.
std::function<asio::awaitable<void>()> accountSynchronisation(std::weak_ptr<ExecutorRoot> root,
                                                              std::weak_ptr<V3AccountFactsHub> hub);

class V3DistributionCenter;

// The maintenance step for ExecutorRoot::maintainV3, for one runtime: synchronises the accounts,
// publishes the roster, repairs the run state (only once `mayRepair` says so; unset: always), announces
// the online accounts that wait for a person (through `announceAssistance`, repeated at most every 60
// s; unset: silent) and reports the execution status to the hub. Main thread; never fails.
struct MaintenanceHooks {
  std::function<bool()> mayRepair;
  std::function<void(const std::string& accountName)> announceAssistance;
};
std::function<asio::awaitable<void>()> maintenanceStep(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                                       std::weak_ptr<ExecutorRoot> root,
                                                       std::weak_ptr<V3DistributionCenter> center,
                                                       foundation::UserID user, MaintenanceHooks hooks = {});

// The roster triggers. Information and facts changes (called from any executor; they move to the main
// thread): publish the roster while the runtime is current. The account list changed (main thread):
// synchronise, then publish, while the runtime and the user are current. The node connected (main
// thread): publish, while the runtime and the user are current.
std::function<asio::awaitable<void>()> rosterChangeTrigger(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                                           std::weak_ptr<ExecutorRoot> root);
std::function<asio::awaitable<void>()> accountsChangedTrigger(
    std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime, std::weak_ptr<ExecutorRoot> root,
    foundation::UserID user);
std::function<asio::awaitable<void>()> rosterRequestTrigger(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                                            std::weak_ptr<ExecutorRoot> root, foundation::UserID user);

}  // namespace orv::executor
