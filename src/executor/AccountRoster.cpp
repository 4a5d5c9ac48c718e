#include "executor/AccountRoster.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorPresentation.h"
#include "executor/ExecutorRoot.h"
#include "executor/HomepageSchedulerConnection.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "foundation/RawValueEnum.h"
#include "kit/CallOn.h"
#include "kit/Decimal.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

namespace {

using hub::JSONValue;
using Object = JSONValue::Object;

JSONValue rosterAmount(const kit::Decimal& value) { return JSONValue(ExecutorRoot::number(value)); }

// Adds a member to an object whose members are added in the order of their keys: each goes in at
// the end without a search (a key out of order still lands in its place).
void append(Object& object, std::string_view key, JSONValue value) {
  object.emplace_hint(object.end(), key, std::move(value));
}

JSONValue rosterOptionalAmount(const std::optional<foundation::DecimalAmount>& value) {
  return value ? rosterAmount(value->value()) : JSONValue::null();
}

JSONValue rosterInformation(const std::optional<capture::AccountCapturedInformation>& information) {
  if (!information) return JSONValue::null();
  Object basic{{"account", information->basic.account},
               {"creditType", information->basic.creditType},
               {"cashCredit", information->basic.cashCredit},
               {"market", information->basic.market}};
  JSONValue::Array products;
  for (const auto& product : information->products) {
    JSONValue::Array rows;
    for (const auto& row : product.rows) {
      rows.emplace_back(Object{{"play", row.play},
                               {"rebate", row.rebate},
                               {"singleLimit", row.singleLimit},
                               {"periodLimit", row.periodLimit}});
    }
    products.emplace_back(Object{{"product", product.product}, {"rows", JSONValue(std::move(rows))}});
  }
  return JSONValue(Object{{"basic", JSONValue(std::move(basic))}, {"products", JSONValue(std::move(products))}});
}

// Clears the running flag of the roster loop on every way out, if the root still exists.
struct RosterLoopFlag {
  std::weak_ptr<ExecutorRoot> root;
  ~RosterLoopFlag() {
    if (auto alive = root.lock()) alive->accountRosterPublishing = false;
  }
};

// One roster, built from the runtimes as they stand and handed to the node. Never throws.
asio::awaitable<void> sendAccountRoster(std::weak_ptr<ExecutorRoot> weak) {
  auto root = weak.lock();
  if (!root) co_return;
  const auto lifetime = root->v3Lifetime;
  if (!root->v3Hub) co_return;
  const auto displayFacts = root->v3Hub->displayFacts;
  const auto store = root->v3Hub->port.store;
  std::string revision = root->scheduler()->latestDraw.get();

  AccountRosterShared shared;
  distribution::DistributionVirtualRoundingRule rule = root->distributor->configuration.get().rounding;
  if (auto center = root->v3Center) {
    root.reset();
    rule = co_await center->virtualRoundingRule();
    if (!(root = weak.lock())) co_return;
  }
  shared.rounding = std::string(foundation::toString(rule));

  {
    auto timing = root->scheduler()->timingConnection();
    const auto now = root->clock().now();
    root.reset();
    try {
      if (!timing.snapshot) throw std::runtime_error("no draw timing");
      const auto snapshot = co_await timing.snapshot(now);
      shared.minimumActualQuota = ExecutorRoot::number(snapshot.minimumActualQuota.value());
    } catch (...) {
      shared.minimumActualQuota = "0";
    }
    if (!(root = weak.lock())) co_return;
  }

  const auto accounts = root->scheduler()->accounts.get();
  std::vector<JSONValue> roster;
  roster.reserve(accounts.size());
  for (const auto& record : accounts) {
    const auto id = record.accountID;
    AccountRosterAccount account;
    auto files = root->scheduler()->files();
    root.reset();
    if (displayFacts) account.facts = co_await displayFacts(id);
    if (store) {
      account.paused = co_await store->readSnapshot(id, [](const distribution::AccountDistributionSnapshot* snapshot) {
        return snapshot && snapshot->manualAssistance.has_value();
      });
    }
    if (account.facts) revision += "|" + accountRosterTime(account.facts->observedAt);
    if (files) {
      try {
        if (auto captured = co_await files->snapshot(id.rawValue(), false)) account.information = captured->accountInformation;
      } catch (...) {
        account.information.reset();
      }
    }
    if (!(root = weak.lock())) co_return;
    const auto& model = *root->scheduler();
    account.online = model.online.get().count(id.rawValue()) != 0;
    const auto& controls = root->distributor->accountControlIDs();
    if (auto found = controls.find(id.rawValue().upperString()); found != controls.end()) account.controlID = found->second;
    const auto& changes = model.localParticipationChanges();
    if (auto found = changes.find(id.rawValue()); found != changes.end()) account.localChangeID = found->second;
    roster.push_back(accountRosterRow(record, account, shared));
  }

  if (!lifetime->isActive()) co_return;
  auto node = root->distributor;
  root.reset();
  try {
    co_await node->publishAccounts(std::move(roster), std::move(revision));
  } catch (...) {
    // The node keeps the pending send; a later build sends it again.
  }
}

asio::awaitable<void> publishAccountRosterBody(std::weak_ptr<ExecutorRoot> weak) {
  auto root = weak.lock();
  if (!root) co_return;
  root->accountRosterDirty = true;
  if (root->accountRosterPublishing) co_return;
  root->accountRosterPublishing = true;
  RosterLoopFlag flag{weak};
  const auto lifetime = root->v3Lifetime;
  while (root->accountRosterDirty && lifetime->isActive()) {
    root->accountRosterDirty = false;
    root.reset();
    co_await sendAccountRoster(weak);
    if (!(root = weak.lock())) co_return;
  }
}

// The last six characters of a text (all of it when shorter), by characters, not bytes.
std::string lastSix(const std::string& text) {
  std::size_t start = text.size();
  for (int count = 0; count < 6 && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++count;
  }
  return text.substr(start);
}

[[noreturn]] void refuseControl() {
  throw scheduler::SchedulerError(scheduler::SchedulerError::Kind::accountUnavailable);
}

asio::awaitable<void> accountControl(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                     std::weak_ptr<ExecutorRoot> weak, foundation::UserID user, hub::HubMessage message) {
  if (!lifetime->isActive()) refuseControl();
  auto root = weak.lock();
  if (!root) refuseControl();
  const auto& current = root->scheduler()->userID.get();
  if (!current || !(*current == user)) refuseControl();
  const auto field = [&](std::string_view key) -> std::optional<JSONValue> {
    const auto found = message.data.find(key);
    if (found == message.data.end()) return std::nullopt;
    return found->second;
  };
  const auto accountValue = field("account_id");
  const auto accountText = accountValue ? accountValue->string() : std::nullopt;
  if (!accountText) refuseControl();
  const auto enabledValue = field("enabled");
  if (!enabledValue || enabledValue->kind() != JSONValue::Kind::boolean) refuseControl();
  const bool enabled = *enabledValue->boolean();
  const auto controlValue = field("control_id");
  const auto controlID = controlValue ? controlValue->string() : std::nullopt;
  if (!controlID || controlID->empty()) refuseControl();
  const auto seenValue = field("local_change_id");
  const std::string seen = seenValue ? seenValue->string().value_or("") : "";

  std::optional<config::V3LocalAccountRecord> account;
  if (const auto uuid = kit::Uuid::parse(*accountText)) {
    for (const auto& record : root->scheduler()->accounts.get()) {
      if (record.accountID.rawValue() == *uuid) {
        account = record;
        break;
      }
    }
  }
  if (!account) {
    root->diagnostic("账号控制 " + lastSix(*accountText) + " 不在本机，回确认");
    auto node = root->distributor;
    root.reset();
    co_await node->acknowledgeAccountControl(*accountText, *controlID, "not_local", "不在本机");
    co_return;
  }

  const auto uuid = account->accountID.rawValue();
  const auto& changes = root->scheduler()->localParticipationChanges();
  const auto pendingEntry = changes.find(uuid);
  const std::string pending = pendingEntry == changes.end() ? std::string() : pendingEntry->second;
  if (!pending.empty() && pending != seen) {
    root.reset();
    co_await ExecutorRoot::publishAccountRoster(weak);
    co_return;
  }
  root->scheduler()->setLocalParticipationChange(uuid, seen);
  if (account->userDisabled == enabled) {
    auto model = root->scheduler();
    root.reset();
    co_await model->setEnabled(*account, enabled, true);
    if (!(root = weak.lock())) co_return;
  }
  auto sync = root->syncV3Accounts;
  root.reset();
  if (sync) co_await sync();
  if (!(root = weak.lock())) co_return;
  auto ids = root->distributor->accountControlIDs();
  ids[uuid.upperString()] = *controlID;
  root->distributor->setAccountControlIDs(std::move(ids));
  root.reset();
  co_await ExecutorRoot::publishAccountRoster(weak);
}

// The pass guard of the synchronisation: the runtime is current and the user still signed in.
bool syncGuard(const std::weak_ptr<ExecutorRoot>& weak, const std::shared_ptr<HomepageSchedulerConnectionLifetime>& lifetime,
               const foundation::UserID& user) {
  if (!lifetime->isActive()) return false;
  auto root = weak.lock();
  if (!root) return false;
  const auto& current = root->scheduler()->userID.get();
  return current && *current == user;
}

std::string connectionWord(distribution::AccountConnectionState state) {
  switch (state) {
    case distribution::AccountConnectionState::online:
      return "online";
    case distribution::AccountConnectionState::disconnected:
      return "disconnected";
    case distribution::AccountConnectionState::loggedOut:
      break;
  }
  return "loggedOut";
}

asio::awaitable<bool> sessionIsCurrent(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                       std::weak_ptr<ExecutorRoot> weak, foundation::UserID user,
                                       foundation::AccountID id, foundation::AccountSessionIdentity identity) {
  if (!syncGuard(weak, lifetime, user)) co_return false;
  auto root = weak.lock();
  const auto& sessions = root->scheduler()->sessions();
  const auto live = sessions.find(id.rawValue());
  co_return live != sessions.end() && live->second == identity;
}

asio::awaitable<foundation::AccountPlatformFacts> readSessionFacts(std::weak_ptr<ExecutorRoot> weak,
                                                                   foundation::UserID user, foundation::AccountID id) {
  auto root = weak.lock();
  if (!root) throw scheduler::SchedulerError(scheduler::SchedulerError::Kind::accountUnavailable);
  auto read = root->scheduler()->browsers().readPlatformFacts;
  root.reset();
  if (!read) throw scheduler::SchedulerError(scheduler::SchedulerError::Kind::accountUnavailable);
  co_return co_await read(user, id.rawValue());
}

asio::awaitable<void> synchronise(std::weak_ptr<ExecutorRoot> weak, std::weak_ptr<V3AccountFactsHub> weakHub) {
  auto root = weak.lock();
  auto hub = weakHub.lock();
  if (!root || !hub || !root->v3Hub) co_return;
  const auto signedIn = root->scheduler()->userID.get();
  if (!signedIn) co_return;
  const foundation::UserID user = *signedIn;
  const auto lifetime = root->v3Lifetime;
  const auto sessions = root->scheduler()->sessions();
  const auto store = hub->store();
  const auto main = root->executor();
  root.reset();

  const auto snapshots = co_await store->allSnapshots();
  for (const auto& snapshot : snapshots) {
    const auto live = sessions.find(snapshot.identity.accountID.rawValue());
    if (live != sessions.end() && live->second == snapshot.identity) continue;
    if (snapshot.connection == distribution::AccountConnectionState::loggedOut) continue;
    if (!syncGuard(weak, lifetime, user)) co_return;
    if (auto alive = weak.lock()) {
      alive->diagnostic("账号 " + lastSix(snapshot.identity.accountID.rawValue().upperString()) + " 下线（" +
                        connectionWord(snapshot.connection) + "）");
    }
    co_await hub->accountOffline(snapshot.identity, distribution::AccountConnectionState::loggedOut);
  }

  std::vector<config::V3LocalAccountRecord> accounts;
  if (auto alive = weak.lock()) accounts = alive->scheduler()->accounts.get();
  for (const auto& account : accounts) {
    if (!syncGuard(weak, lifetime, user)) co_return;
    const auto id = account.accountID;
    const auto session = sessions.find(id.rawValue());
    if (session == sessions.end()) continue;
    const auto identity = session->second;
    const auto current = co_await store->snapshot(id);
    const auto facts = co_await hub->displayFacts(id);
    const bool settled = current && current->identity == identity &&
                         current->connection == distribution::AccountConnectionState::online && facts;
    if (!settled) {
      V3AccountFactsHub::IsCurrent isCurrent = [lifetime, weak, user, id, identity, main]() -> asio::awaitable<bool> {
        co_return co_await kit::callOn(main, sessionIsCurrent(lifetime, weak, user, id, identity));
      };
      V3AccountFactsReader reader = [weak, user, id, main]() -> asio::awaitable<foundation::AccountPlatformFacts> {
        co_return co_await kit::callOn(main, readSessionFacts(weak, user, id));
      };
      co_await hub->ensureOnline(identity, std::move(isCurrent), std::move(reader));
    }
    if (!syncGuard(weak, lifetime, user)) co_return;
    // The flag as it stands now: a switch made while this pass waited is not undone by an older copy.
    bool enabled = !account.userDisabled;
    if (auto alive = weak.lock()) {
      for (const auto& record : alive->scheduler()->accounts.get()) {
        if (record.accountID == id) {
          enabled = !record.userDisabled;
          break;
        }
      }
    }
    co_await hub->setUserEnabled(id, enabled);
  }
}

// The runtime is current for the user: lifetime active, root and center alive, the user signed in.
bool runtimeCurrent(const std::shared_ptr<HomepageSchedulerConnectionLifetime>& lifetime,
                    const std::weak_ptr<ExecutorRoot>& weak, const std::weak_ptr<V3DistributionCenter>& center,
                    const foundation::UserID& user) {
  return !center.expired() && syncGuard(weak, lifetime, user);
}

asio::awaitable<void> maintain(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                               std::weak_ptr<ExecutorRoot> weak, std::weak_ptr<V3DistributionCenter> weakCenter,
                               foundation::UserID user, MaintenanceHooks hooks) {
  if (!runtimeCurrent(lifetime, weak, weakCenter, user)) co_return;
  if (auto sync = weak.lock()->syncV3Accounts) co_await sync();
  co_await ExecutorRoot::publishAccountRoster(weak);
  if (!runtimeCurrent(lifetime, weak, weakCenter, user)) co_return;

  if (!hooks.mayRepair || hooks.mayRepair()) {
    if (auto control = weak.lock()->distributionControl) co_await control->synchronize();
  }
  auto center = weakCenter.lock();
  if (!center) co_return;
  const auto progress = co_await center->progressText();
  const auto keys = co_await center->manualAssistanceKeys();
  center.reset();
  if (!runtimeCurrent(lifetime, weak, weakCenter, user)) co_return;

  auto root = weak.lock();
  const auto& model = *root->scheduler();
  const auto& online = model.online.get();
  std::map<std::string, std::string> prompts;
  for (const auto& [accountID, key] : keys) {
    if (!online.count(accountID.rawValue())) continue;
    std::string name = "未知账号";
    for (const auto& record : model.accounts.get()) {
      if (record.accountID == accountID) {
        name = record.displayName;
        break;
      }
    }
    prompts.emplace(accountID.rawValue().upperString() + "|" + key, std::move(name));
  }
  for (const auto& name : root->assistanceVoice.due(prompts, root->clock().monotonicNow())) {
    if (hooks.announceAssistance) hooks.announceAssistance(name);
  }
  auto node = root->distributor;
  root.reset();
  co_await node->reportExecutionStatus(progress, !keys.empty());
}

}  // namespace

std::function<asio::awaitable<void>()> maintenanceStep(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                                       std::weak_ptr<ExecutorRoot> root,
                                                       std::weak_ptr<V3DistributionCenter> center,
                                                       foundation::UserID user, MaintenanceHooks hooks) {
  return [lifetime = std::move(lifetime), root = std::move(root), center = std::move(center), user,
          hooks = std::move(hooks)]() { return maintain(lifetime, root, center, user, hooks); };
}

std::function<asio::awaitable<void>()> rosterChangeTrigger(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                                           std::weak_ptr<ExecutorRoot> root) {
  return [lifetime = std::move(lifetime), weak = std::move(root)]() -> asio::awaitable<void> {
    if (!lifetime->isActive()) co_return;
    auto root = weak.lock();
    if (!root) co_return;
    const auto main = root->executor();
    root.reset();
    co_await kit::callOn(main, ExecutorRoot::publishAccountRoster(weak));
  };
}

std::function<asio::awaitable<void>()> accountsChangedTrigger(
    std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime, std::weak_ptr<ExecutorRoot> root,
    foundation::UserID user) {
  return [lifetime = std::move(lifetime), weak = std::move(root), user]() -> asio::awaitable<void> {
    if (!syncGuard(weak, lifetime, user)) co_return;
    if (auto sync = weak.lock()->syncV3Accounts) co_await sync();
    co_await ExecutorRoot::publishAccountRoster(weak);
  };
}

std::function<asio::awaitable<void>()> rosterRequestTrigger(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                                            std::weak_ptr<ExecutorRoot> root, foundation::UserID user) {
  return [lifetime = std::move(lifetime), weak = std::move(root), user]() -> asio::awaitable<void> {
    if (!syncGuard(weak, lifetime, user)) co_return;
    co_await ExecutorRoot::publishAccountRoster(weak);
  };
}

std::string accountRosterTime(kit::Instant observedAt) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, observedAt.secondsSince1970, std::chars_format::fixed);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

hub::JSONValue accountRosterRow(const config::V3LocalAccountRecord& record, const AccountRosterAccount& account,
                                const AccountRosterShared& shared) {
  const std::string shareText = record.settings ? record.settings->share : std::string("10");
  const kit::Decimal share = accountShareFactor(shareText).value_or(kit::Decimal());
  // S ÷ 10 is exact (a shift of the point), so amount × (S ÷ 10) is amount × S ÷ 10.
  const kit::Decimal factor = kit::Decimal::tryDivide(share, kit::Decimal(10)).value_or(kit::Decimal());
  const auto scaled = [&factor](const kit::Decimal& amount) {
    return rosterAmount(kit::Decimal::tryMultiply(amount, factor).value_or(kit::Decimal()));
  };
  const auto& facts = account.facts;
  const bool ready = account.online && facts && !account.paused;

  Object limits;
  Object productLimits;
  if (facts) {
    std::map<std::string_view, kit::Decimal> caps;  // per play: the smallest unscaled cap
    for (const auto& [productID, product] : facts->products) {
      const kit::Decimal total = product.totalPeriodLimit ? product.totalPeriodLimit->value() : kit::Decimal();
      Object plays;
      for (const auto& play : product.plays) {
        Object entry;
        append(entry, "odds", rosterOptionalAmount(play.odds));
        append(entry, "period", scaled(play.periodLimit.value()));
        append(entry, "rebate", rosterOptionalAmount(play.rebate));
        append(entry, "single", scaled(play.singleLimit.value()));
        // A play listed twice keeps its last entry.
        plays.insert_or_assign(plays.end(), play.playID.rawValue(), JSONValue(std::move(entry)));
        const auto cap = std::min({play.singleLimit.value(), play.periodLimit.value(), total});
        auto [found, added] = caps.try_emplace(play.playID.rawValue(), cap);
        if (!added && cap < found->second) found->second = cap;
      }
      Object limitsOfProduct;
      append(limitsOfProduct, "plays", JSONValue(std::move(plays)));
      append(limitsOfProduct, "total", scaled(total));
      productLimits.insert_or_assign(productLimits.end(), productID.rawValue(), JSONValue(std::move(limitsOfProduct)));
    }
    // Scaling by a share of at least 0 keeps the order, so the smallest cap scales to the smallest.
    for (const auto& [play, cap] : caps) append(limits, play, scaled(cap));
  }

  const char* displayState = record.userDisabled ? "disabled"
                             : account.paused    ? "needs_assistance"
                             : account.online    ? "online"
                                                 : "logged_out";
  const char* state = record.userDisabled ? "suspended" : ready ? "online" : "offline";

  Object row;
  append(row, "account_id", record.accountID.rawValue().upperString());
  append(row, "account_information", rosterInformation(account.information));
  append(row, "account_revision", std::to_string(record.revision));
  append(row, "balance", facts ? scaled(facts->platformQuota.value()) : JSONValue("0"));
  append(row, "capacity_version", "2");
  append(row, "control_id", account.controlID);
  append(row, "display_state", displayState);
  append(row, "enabled", !record.userDisabled);
  append(row, "limits", JSONValue(std::move(limits)));
  append(row, "local_change_id", account.localChangeID);
  append(row, "minimum_actual_quota", shared.minimumActualQuota);
  append(row, "name", record.displayName);
  append(row, "platform_quota", facts ? rosterAmount(facts->platformQuota.value()) : JSONValue("\u2014"));
  append(row, "product_limits", JSONValue(std::move(productLimits)));
  append(row, "share", ExecutorRoot::number(share));
  append(row, "state", state);
  append(row, "virtual_rounding", shared.rounding);
  return JSONValue(std::move(row));
}

asio::awaitable<void> ExecutorRoot::publishAccountRoster() { return publishAccountRosterBody(weak_from_this()); }

asio::awaitable<void> ExecutorRoot::publishAccountRoster(std::weak_ptr<ExecutorRoot> root) {
  return publishAccountRosterBody(std::move(root));
}

distributor::DistributorModel::AccountControlHandler accountControlHandler(
    std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime, std::weak_ptr<ExecutorRoot> root,
    foundation::UserID user) {
  return [lifetime = std::move(lifetime), root = std::move(root), user](hub::HubMessage message) {
    return accountControl(lifetime, root, user, std::move(message));
  };
}

std::function<asio::awaitable<void>()> accountSynchronisation(std::weak_ptr<ExecutorRoot> root,
                                                              std::weak_ptr<V3AccountFactsHub> hub) {
  return [root = std::move(root), hub = std::move(hub)]() { return synchronise(root, hub); };
}

}  // namespace orv::executor
