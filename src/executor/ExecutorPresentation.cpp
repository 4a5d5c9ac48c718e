#include "executor/ExecutorPresentation.h"

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <charconv>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "config/V3LocalAccountRecord.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "executor/ExecutorRoot.h"
#include "executor/V3DistributionCenter.h"
#include "kit/CallOn.h"
#include "kit/Task.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

namespace {

constexpr const char* kNoValue = "\u2014";  // —
constexpr const char* kUngrouped = "未分组";
constexpr const char* kRestoreFailed = "恢复失败，点登录";
constexpr const char* kDirectProxy = "直连（本地网络）";
constexpr const char* kStatusSeparator = " \u00B7 ";  // " · "
constexpr std::chrono::milliseconds kDisplayRefreshPause{300};

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A signed base-10 whole number, the whole text; nothing for anything else.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// amount × share ÷ 10, exactly; nothing when it does not fit.
std::optional<kit::Decimal> actualAmount(const kit::Decimal& amount, const kit::Decimal& share) {
  auto product = kit::Decimal::tryMultiply(amount, share);
  if (!product) return std::nullopt;
  return kit::Decimal::tryDivide(*product, kit::Decimal(10));
}

std::string amountText(const std::optional<kit::Decimal>& value) {
  return value ? ExecutorRoot::number(*value) : std::string(kNoValue);
}

using RootWeak = std::weak_ptr<ExecutorRoot>;

std::shared_ptr<V3DistributionCenter> centerOf(const RootWeak& weak) {
  auto root = weak.lock();
  return root ? root->v3Center : nullptr;
}

// The snapshot of the runtimes as they stand; each step reads the root afresh, so that a runtime
// installed or removed meanwhile counts from the next step on. A root that is gone leaves the
// defaults.
asio::awaitable<HomepageDisplaySnapshot> assembleDisplaySnapshot(RootWeak weak) {
  AccountCardInputs inputs;
  if (auto center = centerOf(weak)) inputs.management = co_await center->managementPresentation();

  DistributionHistorySnapshot history;
  if (auto center = centerOf(weak)) history = co_await center->submissionHistorySnapshot();

  std::optional<distribution::DistributionRuntimeSnapshot> runtime;
  if (auto center = centerOf(weak)) {
    auto scheduler = center->scheduler();
    if (scheduler) runtime = co_await scheduler->runtimeSnapshot();
  }

  std::vector<distribution::AccountDistributionSnapshot> accountSnapshots;
  std::shared_ptr<distribution::AccountStateSnapshotStore> store;
  if (auto root = weak.lock(); root && root->v3Hub) store = root->v3Hub->port.store;
  if (store) accountSnapshots = co_await store->allSnapshots();
  for (const auto& snapshot : accountSnapshots) {
    if (snapshot.manualAssistance) inputs.manualAssistance.insert(snapshot.identity.accountID);
  }

  std::vector<foundation::AccountID> ids;
  if (auto root = weak.lock()) {
    for (const auto& record : root->scheduler()->accounts.get()) ids.push_back(record.accountID);
  }
  for (const auto& id : ids) {
    std::function<asio::awaitable<std::optional<foundation::AccountPlatformFacts>>(foundation::AccountID)> facts;
    if (auto root = weak.lock(); root && root->v3Hub) facts = root->v3Hub->displayFacts;
    if (facts) {
      if (auto found = co_await facts(id)) inputs.facts.emplace(id.rawValue(), std::move(*found));
    }
    std::function<asio::awaitable<std::optional<std::string>>(foundation::AccountID)> status;
    if (auto root = weak.lock(); root && root->v3Hub) status = root->v3Hub->factsStatusText;
    if (status) {
      if (auto text = co_await status(id)) inputs.statusTexts.emplace(id.rawValue(), std::move(*text));
    }
  }

  std::vector<AccountCardPresentationSnapshot> cards;
  if (auto root = weak.lock()) {
    const auto& model = *root->scheduler();
    const auto& records = model.accounts.get();
    cards.reserve(records.size());
    for (const auto& record : records) {
      if (record.settings && !record.settings->showInSidebar) continue;
      cards.push_back(accountCard(record, model, inputs));
    }
  }

  std::optional<DistributionSettingsPresentationSnapshot> settings;
  if (auto center = centerOf(weak)) settings = co_await center->settingsSnapshot();

  HomepageUISnapshot homepage;
  if (runtime) {
    homepage.distribution = std::move(*runtime);
  } else if (auto root = weak.lock()) {
    if (root->distributor) homepage.distribution.statusText = root->distributor->progress.get();
    if (const auto& period = root->scheduler()->currentPeriod.get()) {
      homepage.distribution.targetPeriod = foundation::PeriodID::make(*period);
    }
  }
  for (auto& snapshot : accountSnapshots) {
    if (snapshot.connection == distribution::AccountConnectionState::online &&
        snapshot.userParticipation == distribution::UserParticipationState::enabled) {
      homepage.accounts.push_back(std::move(snapshot));
    }
  }

  std::vector<DistributionManagementAccountSnapshot> managementAccounts;
  std::optional<DistributionManagementTotalsSnapshot> managementTotals;
  if (inputs.management) {
    managementAccounts = std::move(inputs.management->accounts);
    managementTotals = std::move(inputs.management->totals);
  }
  co_return HomepageDisplaySnapshot::make(std::move(homepage), std::nullopt, std::nullopt, std::move(cards), {},
                                          std::move(settings), std::move(managementAccounts), std::move(history),
                                          std::move(managementTotals), {});
}

using Feed = ExecutorImmediateDisplayFeed;

// One stream's loop: a snapshot, then a pause of 300 ms, until the stream ends or the root is gone.
// The loop's end takes its stream out of the feed; the stream itself stays open.
asio::awaitable<void> displayRefreshLoop(std::shared_ptr<Feed> feed, RootWeak weak, kit::Uuid key,
                                         std::shared_ptr<Feed::Stream> stream) {
  feed->continuations[key] = std::move(stream);
  struct Leaving {
    std::shared_ptr<Feed> feed;
    kit::Uuid key;
    // The loop's end (its stream finished, the root gone) ends the stream: a reader waiting on it
    // gets its last snapshot, then the end, instead of waiting for ever.
    ~Leaving() {
      const auto it = feed->continuations.find(key);
      if (it == feed->continuations.end()) return;
      const auto stream = std::move(it->second);
      feed->continuations.erase(it);
      stream->close();
    }
  } leaving{feed, key};
  for (;;) {
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
    kit::Clock* clock = nullptr;
    {
      auto root = weak.lock();
      if (!root) co_return;
      // The root's clock, which the program keeps for its whole run.
      clock = &root->clock();
    }
    const auto seen = feed->revision;
    auto snapshot = co_await assembleDisplaySnapshot(weak);
    // A start or stop that began or ended meanwhile makes this snapshot stale.
    if (feed->revision == seen) feed->publish(std::move(snapshot));
    try {
      co_await clock->sleepFor(kDisplayRefreshPause);
    } catch (const boost::system::system_error&) {
      // Cancelled: the check at the top ends the loop.
    }
  }
}

HomepageDisplaySnapshotStream openDisplayStream(const std::shared_ptr<ExecutorRoot>& root,
                                                const std::shared_ptr<Feed>& feed) {
  auto stream = std::make_shared<Feed::Stream>();
  auto task = std::make_shared<kit::Task>(kit::Task::start(
      root->executor(), displayRefreshLoop(feed, root, kit::Uuid::random(), stream), "homepage.displayRefresh"));
  return HomepageDisplaySnapshotStream::latest(std::move(stream), [task] { task->cancel(); });
}

bool isRunChange(const HomepageUICommand& command) {
  return std::holds_alternative<ui_command::StartDistribution>(command) ||
         std::holds_alternative<ui_command::StopDistribution>(command);
}

// A command of the window; a start or stop is followed at once by a snapshot with the new run state.
asio::awaitable<void> sendThroughFeed(RootWeak weak, std::shared_ptr<Feed> feed, HomepageUICommand command) {
  const bool runChange = isRunChange(command);
  if (runChange) ++feed->revision;
  std::exception_ptr failure;
  try {
    auto root = weak.lock();
    if (!root) throw HomepageDisplayConnectionError();
    auto sent = root->command(std::move(command));
    root.reset();
    co_await std::move(sent);
    if (runChange) {
      if (auto center = centerOf(weak)) {
        auto scheduler = center->scheduler();
        center.reset();
        if (scheduler) {
          auto state = co_await scheduler->runtimeSnapshot();
          feed->publish(feed->last.replacingDistribution(std::move(state)));
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (runChange) ++feed->revision;
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<bool> unfinishedWork(RootWeak weak) {
  auto center = centerOf(weak);
  if (!center || !center->scheduler()) co_return false;
  auto scheduler = center->scheduler();
  center.reset();
  co_return co_await scheduler->hasUnfinishedWork();
}

}  // namespace

ManualRefreshError::ManualRefreshError(Kind kind)
    : kit::Error(kind == Kind::submitting ? "submitting" : "failed",
                 kind == Kind::submitting ? kSubmittingText : kFailedText),
      kind_(kind) {}

std::optional<kit::Decimal> accountShareFactor(std::string_view text) {
  const auto point = text.find('.');
  if (point == std::string_view::npos) {
    if (!isDigits(text)) return std::nullopt;
  } else if (!isDigits(text.substr(0, point)) || !isDigits(text.substr(point + 1))) {
    return std::nullopt;
  }
  return kit::Decimal::parse(text);
}

AccountCardProxyStatus proxyCheckStatus(const std::optional<std::string>& checkedText) {
  if (!checkedText) return account_card_proxy::NotChecked{};
  std::string_view text = *checkedText;
  if (text.size() >= 2 && text.substr(text.size() - 2) == "ms") {
    return account_card_proxy::Connected{wholeNumber(text.substr(0, text.size() - 2)).value_or(0)};
  }
  return account_card_proxy::Failed{*checkedText};
}

AccountCardPresentationSnapshot accountCard(const config::V3LocalAccountRecord& record,
                                            const scheduler::SchedulerModel& model, const AccountCardInputs& inputs) {
  const auto& uuid = record.accountID.rawValue();
  const bool online = model.online.get().count(uuid) != 0;
  const foundation::AccountPlatformFacts* facts = nullptr;
  if (auto found = inputs.facts.find(uuid); found != inputs.facts.end()) facts = &found->second;
  kit::Decimal share(10);
  if (record.settings) {
    if (auto factor = accountShareFactor(record.settings->share)) share = *factor;
  }

  std::string marketMark = facts && facts->marketCode ? *facts->marketCode : std::string(kNoValue);
  std::string platformQuota = kNoValue, actualQuota = kNoValue, unsettled = kNoValue;
  std::string platformProfit = kNoValue, actualProfit = kNoValue;
  if (facts) {
    const auto& quota = facts->platformQuota.value();
    platformQuota = ExecutorRoot::number(quota);
    actualQuota = amountText(actualAmount(quota, share));
    unsettled = ExecutorRoot::number(facts->unsettledAmount.value());
    if (facts->todayProfit) {
      const auto& profit = facts->todayProfit->value();
      platformProfit = ExecutorRoot::number(profit);
      actualProfit = amountText(actualAmount(profit, share));
    }
  }

  const auto& assignments = model.preferences.get().assignments;
  const auto assignment = assignments.find(uuid.upperString());
  std::string status = assignment != assignments.end() ? assignment->second.group : std::string(kUngrouped);
  if (online) {
    if (auto text = inputs.statusTexts.find(uuid); text != inputs.statusTexts.end()) {
      status += kStatusSeparator;
      status += text->second;
    }
  } else if (model.restoreFailed.get().count(uuid) != 0) {
    status += kStatusSeparator;
    status += kRestoreFailed;
  }

  const bool assistance = inputs.manualAssistance.count(record.accountID) != 0;

  // Missed: the management view is of the current period (or both are absent) and lacks the account.
  std::optional<std::string> managed;
  if (inputs.management && inputs.management->totals) managed = inputs.management->totals->targetPeriod.rawValue();
  bool missed = false;
  if (managed == model.currentPeriod.get()) {
    bool listed = false;
    if (inputs.management) {
      for (const auto& section : inputs.management->accounts) listed = listed || section.id == record.accountID;
    }
    missed = !listed;
  }

  const config::V3LocalProxyRecord* proxy = nullptr;
  if (record.proxyID) {
    for (const auto& candidate : model.proxies.get()) {
      if (candidate.proxyID == *record.proxyID) {
        proxy = &candidate;
        break;
      }
    }
  }
  AccountCardProxyStatus proxyStatus = account_card_proxy::Direct{};
  if (record.proxyID) proxyStatus = proxyCheckStatus(proxy ? proxy->checkedText : std::nullopt);

  return AccountCardPresentationSnapshot{record.accountID,
                                         record.displayName,
                                         std::move(marketMark),
                                         record.settings ? record.settings->share : std::string("10"),
                                         std::move(platformQuota),
                                         std::move(actualQuota),
                                         std::move(platformProfit),
                                         std::move(actualProfit),
                                         std::move(unsettled),
                                         std::move(status),
                                         ExecutorRoot::cardVisualState(record.userDisabled, online),
                                         !record.userDisabled,
                                         assistance,
                                         false,
                                         missed,
                                         proxy ? proxy->displayName : std::string(kDirectProxy),
                                         std::move(proxyStatus)};
}

void ExecutorImmediateDisplayFeed::publish(HomepageDisplaySnapshot snapshot) {
  last = std::move(snapshot);
  for (const auto& [key, stream] : continuations) stream->publish(last);
}

std::string ExecutorRoot::number(const kit::Decimal& value) { return value.normalized().toString(); }

AccountCardVisualState ExecutorRoot::cardVisualState(bool /*disabled*/, bool online) {
  return online ? AccountCardVisualState::online : AccountCardVisualState::loggedOut;
}

asio::awaitable<HomepageDisplaySnapshot> ExecutorRoot::displaySnapshot() {
  return kit::callOn(executor(), assembleDisplaySnapshot(weak_from_this()));
}

HomepageDisplayConnection ExecutorRoot::displayConnection() {
  auto feed = std::make_shared<Feed>();
  auto root = shared_from_this();
  HomepageDisplayConnection::SnapshotsProvider snapshots = [root, feed] { return openDisplayStream(root, feed); };
  HomepageDisplayConnection::UnfinishedWorkProvider unfinished = [root]() -> asio::awaitable<bool> {
    return kit::callOn(root->executor(), unfinishedWork(root));
  };
  HomepageDisplayConnection::Sender send = [root, feed](HomepageUICommand command) -> asio::awaitable<void> {
    return kit::callOn(root->executor(), sendThroughFeed(root, feed, std::move(command)));
  };
  return HomepageDisplayConnection::fixed(std::nullopt, true, std::move(snapshots), std::optional(std::move(unfinished)),
                                          std::move(send));
}

}  // namespace orv::executor
