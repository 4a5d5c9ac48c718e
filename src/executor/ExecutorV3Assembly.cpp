#include "executor/ExecutorV3Assembly.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <tuple>
#include <utility>

#include "distributor/DistributorWireError.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorRemotePlan.h"
#include "executor/ExecutorRoot.h"
#include "executor/HomepageSchedulerConnection.h"
#include "executor/V3AccountFactsHubSupport.h"
#include "executor/V3AccountSettingsBackend.h"
#include "executor/V3DistributionCenter.h"
#include "kit/CallOn.h"
#include "kit/MainThread.h"
#include "foundation/RawValueEnum.h"
#include "kit/Uuid.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"
#include "strategy/DrawFact.h"

namespace orv::executor {

namespace {

using scheduler::SchedulerError;

[[noreturn]] void refuseAdmission(const char* text) { throw distributor::DistributorWireError::invalid(text); }

std::optional<std::string> admissionText(const hub::HubMessage& message, const char* key) {
  const auto found = message.data.find(key);
  if (found == message.data.end()) return std::nullopt;
  return found->second.string();
}

bool sameUser(const scheduler::SchedulerModel& model, const foundation::UserID& user) {
  const auto& current = model.userID.get();
  return current && *current == user;
}

// The roundings a plan may name: none or empty skips the check; else the raw value of the rule.
asio::awaitable<bool> roundingMatches(const std::shared_ptr<V3DistributionCenter>& center,
                                      const std::optional<std::string>& named) {
  if (!named || named->empty()) co_return true;
  const auto rule = co_await center->virtualRoundingRule();
  co_return foundation::toString(rule) == *named;
}

}  // namespace

std::optional<std::int64_t> ExecutorV3Assembly::periodNumber(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    at = 1;
  }
  if (at == text.size()) return std::nullopt;
  // Accumulated as a negative number so that the smallest 64-bit value reads too.
  std::int64_t value = 0;
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == lowest) return std::nullopt;
  return -value;
}

distributor::DistributorModel::PlanHandler ExecutorV3Assembly::remotePlanHandler(PlanAdmission admission) {
  return [admission = std::move(admission)](hub::HubMessage message, bool manualStart) {
    return admitRemotePlan(admission, std::move(message), manualStart);
  };
}

asio::awaitable<std::string> ExecutorV3Assembly::admitRemotePlan(PlanAdmission admission, hub::HubMessage message,
                                                                 bool manualStart) {
  const auto& model = admission.scheduler;
  const auto lifetimeActive = [&] { return admission.lifetime && admission.lifetime->isActive(); };
  const auto unavailable = [] { return SchedulerError(SchedulerError::Kind::accountUnavailable); };
  // The root and center of this moment, or none once either is gone.
  const auto resolve = [&]() -> std::pair<std::shared_ptr<ExecutorRoot>, std::shared_ptr<V3DistributionCenter>> {
    auto root = admission.root.lock();
    auto center = admission.center.lock();
    if (!root || !center) return {};
    return {std::move(root), std::move(center)};
  };

  // Entry guard.
  std::shared_ptr<ExecutorRoot> root;
  std::shared_ptr<V3DistributionCenter> center;
  std::tie(root, center) = resolve();
  if (!root || !model || !sameUser(*model, admission.user) || !lifetimeActive()) throw unavailable();
  const std::shared_ptr<distributor::DistributorModel> entryNode = root->distributor;
  if (!entryNode) throw unavailable();
  const kit::Uuid generation = entryNode->executionGeneration();
  // The node that dispatched this plan: the one a late receipt goes through.
  const std::weak_ptr<distributor::DistributorModel> dispatching = entryNode;

  const ExecutorRemotePlan remote = ExecutorRemotePlan::decode(message, true);

  // Held only across each wait: re-resolved after it.
  const auto reacquire = [&] {
    std::tie(root, center) = resolve();
    if (!root) throw unavailable();
  };
  const auto runGuard = [&] {
    auto current = admission.root.lock();
    if (!current || !admission.center.lock() || !lifetimeActive() || !sameUser(*model, admission.user)) return false;
    const auto& node = current->distributor;
    return node && node->running.get() && node->executionGeneration() == generation;
  };

  if (auto sync = root->syncV3Accounts) {
    root.reset();
    center.reset();
    co_await sync();
    reacquire();
  }

  // Account lookup by the UUID the message names.
  const auto accountText = admissionText(message, "account_id").value_or("");
  const auto accountUuid = kit::Uuid::parse(accountText);
  if (!accountUuid) refuseAdmission("账号不存在");
  std::optional<config::V3LocalAccountRecord> record;
  for (const auto& candidate : model->accounts.get()) {
    if (candidate.accountID.rawValue() == *accountUuid) {
      record = candidate;
      break;
    }
  }
  if (!record) refuseAdmission("账号不存在");
  if (record->userDisabled) refuseAdmission("账号已停用");
  if (admissionText(message, "account_revision") != std::to_string(record->revision)) {
    refuseAdmission("账号配置已变化或中转版本过旧，请等待同步后接收新计划");
  }
  const auto namedRounding = admissionText(message, "virtual_rounding");
  {
    const auto held = center;
    center.reset();
    root.reset();
    const bool matches = co_await roundingMatches(held, namedRounding);
    reacquire();
    if (!matches) refuseAdmission("虚货取整设置已变化，等待额度同步后接收新计划");
  }

  // Expiry against the draw clock; a failing clock skips the check.
  std::optional<std::int64_t> currentPeriod;
  {
    auto& clock = root->clock();
    const auto timing = model->timingConnection();
    root.reset();
    center.reset();
    try {
      if (timing.snapshot) {
        const auto snapshot = co_await timing.snapshot(clock.now());
        if (snapshot.currentPeriod) currentPeriod = periodNumber(*snapshot.currentPeriod);
      }
    } catch (const std::exception&) {
      currentPeriod.reset();
    }
    reacquire();
  }
  const auto targetPeriod = periodNumber(remote.plan().targetPeriod.rawValue());
  if (currentPeriod && targetPeriod && *targetPeriod < *currentPeriod) refuseAdmission("过期未发送");

  // Wait for the draw the plan rests on: at most kDrawPauses pauses, counted, each re-read after.
  const auto history = model->historyConnection();
  auto& clock = root->clock();
  root.reset();
  center.reset();
  auto snapshot = co_await history.currentSnapshot();
  for (int pause = 0; pause < kDrawPauses; ++pause) {
    if (snapshot.latestRecord && snapshot.latestRecord->period == remote.drawPeriod()) break;
    co_await clock.sleepFor(std::chrono::milliseconds(kDrawPauseMilliseconds));
    if (!runGuard()) throw SchedulerError(SchedulerError::Kind::busy);
    snapshot = co_await history.currentSnapshot();
  }
  if (!runGuard()) throw SchedulerError(SchedulerError::Kind::busy);
  reacquire();
  if (!snapshot.latestRecord || snapshot.latestRecord->period != remote.drawPeriod()) {
    throw SchedulerError(SchedulerError::Kind::expired);
  }

  // The account and the rounding again, as they are after the wait.
  bool unchanged = false;
  for (const auto& candidate : model->accounts.get()) {
    if (candidate.accountID == record->accountID) {
      unchanged = !candidate.userDisabled && candidate.revision == record->revision;
      break;
    }
  }
  if (!unchanged) refuseAdmission("等待期间账号配置已变化，未提交");
  {
    const auto held = center;
    center.reset();
    root.reset();
    const bool matches = co_await roundingMatches(held, namedRounding);
    reacquire();
    if (!matches) refuseAdmission("等待期间虚货取整设置已变化，未提交");
  }

  const auto& latest = *snapshot.latestRecord;
  strategy::DrawFact draw{*foundation::PeriodID::make(std::to_string(latest.period)), latest.openAt,
                          {latest.ball1, latest.ball2, latest.ball3}};

  // Hand-over: from here on the cycle may have run, so the hub learns its outcome whatever follows.
  const auto held = center;
  root.reset();
  center.reset();
  const auto cycleID = co_await held->receiveRemotePlan(remote.plan(), std::move(draw), remote.name(), manualStart,
                                                        record->accountID);
  const auto summary = co_await held->planReceiptSummary(cycleID);
  const std::int64_t total =
      std::max<std::int64_t>(summary.total, static_cast<std::int64_t>(remote.plan().entries.size()));
  if (auto current = admission.root.lock()) current->checkpoint(kHandedOverCheckpoint);

  // Final guard. A logout since the hand-over still owes the hub this plan's receipt: the node that
  // dispatched the plan queues it in its journal outbox, which delivers it once connected again.
  root = admission.root.lock();
  if (!root || !lifetimeActive() || !sameUser(*model, admission.user)) {
    root.reset();
    if (auto node = dispatching.lock()) co_await node->sendPlanReceipt(message, summary.ok, total, summary.reason);
    throw unavailable();
  }
  const auto node = root->distributor;
  root.reset();
  if (node) co_await node->sendPlanReceipt(message, summary.ok, total, summary.reason);
  co_return co_await held->progressText() + "；提交结果见管理中心";
}

// ---- Center providers and the platform submitter ----

namespace {

using Sources = ExecutorV3Assembly::CenterSources;

// On the main thread: the timing connection and the root's time, none once the root is gone.
asio::awaitable<std::optional<std::pair<history::V3DrawTimingConnection, kit::Instant>>> mainTiming(Sources sources) {
  const auto root = sources.root.lock();
  if (!root || !sources.scheduler) co_return std::nullopt;
  co_return std::make_pair(sources.scheduler->timingConnection(), root->clock().now());
}

// The timing snapshot at `at` (none: now); a failure gives none, or is thrown on with `rethrow`.
asio::awaitable<std::optional<history::V3DrawTimingSnapshot>> providerTiming(Sources sources,
                                                                            std::optional<kit::Instant> at,
                                                                            bool rethrow) {
  const auto main = sources.main;
  const auto timing = co_await kit::callOn(main, mainTiming(std::move(sources)));
  if (!timing || !timing->first.snapshot) {
    if (rethrow) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
    co_return std::nullopt;
  }
  try {
    co_return co_await timing->first.snapshot(at.value_or(timing->second));
  } catch (...) {
    if (rethrow) throw;
  }
  co_return std::nullopt;
}

// On the main thread: the account's record as the scheduler model holds it now.
asio::awaitable<std::optional<config::V3LocalAccountRecord>> mainRecord(Sources sources, foundation::AccountID id) {
  if (!sources.scheduler) co_return std::nullopt;
  for (const auto& record : sources.scheduler->accounts.get()) {
    if (record.accountID == id) co_return record;
  }
  co_return std::nullopt;
}

asio::awaitable<scheduler::SchedulerExecutionPorts> mainExecution(Sources sources) {
  if (!sources.scheduler) co_return scheduler::SchedulerExecutionPorts::unavailable();
  co_return sources.scheduler->browsers().execution;
}

asio::awaitable<std::shared_ptr<V3DistributionCenter>> mainCenter(std::weak_ptr<ExecutorRoot> weak) {
  const auto root = weak.lock();
  co_return root ? root->v3Center : nullptr;
}

asio::awaitable<foundation::AccountPlatformFacts> readSessionFacts(Sources sources, foundation::AccountID id) {
  const auto main = sources.main;
  const auto execution = co_await kit::callOn(main, mainExecution(sources));
  auto facts = co_await execution.readPeriodFacts(sources.user, id.rawValue());
  const auto center = co_await kit::callOn(main, mainCenter(sources.root));
  if (!center) co_return facts;
  co_return co_await center->decorate(std::move(facts));
}

asio::awaitable<platform::V3PlatformSubmissionResult> submitThroughPage(
    Sources sources, foundation::AccountID id, platform::V3PlatformSubmissionRequest request,
    V3DistributionCenterPorts::BoundaryCallback arm, V3DistributionCenterPorts::BoundaryCallback crossed) {
  const auto main = sources.main;
  const auto record = co_await kit::callOn(main, mainRecord(sources, id));
  if (!record || record->userDisabled) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
  const std::uint64_t fence = record->revision;
  const auto execution = co_await kit::callOn(main, mainExecution(sources));
  // The page is armed only while the record the submission began with is still current and enabled.
  auto fenced = [sources, id, fence, arm = std::move(arm)](kit::Instant at) -> asio::awaitable<void> {
    const auto main = sources.main;
    const auto now = co_await kit::callOn(main, mainRecord(sources, id));
    if (!now || now->userDisabled || now->revision != fence) {
      throw SchedulerError(SchedulerError::Kind::accountUnavailable);
    }
    if (arm) co_await arm(at);
  };
  co_return co_await execution.submitExecution(sources.user, id.rawValue(), std::move(request), std::move(fenced),
                                               std::move(crossed));
}

}  // namespace

V3DistributionCenterPorts ExecutorV3Assembly::centerProviders(CenterSources sources, V3DistributionCenterPorts ports) {
  ports.accountsProvider = [settings = sources.settings]() -> asio::awaitable<std::vector<V3AccountInfoSnapshot>> {
    if (!settings) co_return std::vector<V3AccountInfoSnapshot>{};
    try {
      co_return co_await settings->listAccounts();
    } catch (...) {
    }
    co_return std::vector<V3AccountInfoSnapshot>{};
  };
  ports.sessionReader = [sources](foundation::AccountID id) -> V3AccountFactsReader {
    return [sources, id]() { return readSessionFacts(sources, id); };
  };
  ports.sealInfo = [sources]() -> asio::awaitable<V3SealInfo> {
    const auto snapshot = co_await providerTiming(sources, std::nullopt, false);
    if (!snapshot) co_return V3SealInfo{std::nullopt, kFallbackSealSeconds, kFallbackMarketPhase};
    co_return V3SealInfo{snapshot->scheduledOpenAt, snapshot->sealSeconds.value_or(kFallbackSealSeconds),
                         snapshot->marketPhase};
  };
  ports.currentMarketPeriod = [sources]() -> asio::awaitable<std::optional<std::string>> {
    const auto snapshot = co_await providerTiming(sources, std::nullopt, false);
    co_return snapshot ? snapshot->currentPeriod : std::nullopt;
  };
  ports.phaseAt = [sources](kit::Instant at) -> asio::awaitable<std::string> {
    const auto snapshot = co_await providerTiming(sources, at, false);
    co_return snapshot ? snapshot->marketPhase : std::string(kFallbackMarketPhase);
  };
  ports.submissionDelay = [sources]() -> asio::awaitable<std::int64_t> {
    const auto snapshot = co_await providerTiming(sources, std::nullopt, false);
    co_return snapshot ? static_cast<std::int64_t>(snapshot->submissionDelayMilliseconds)
                       : kFallbackSubmissionDelayMilliseconds;
  };
  ports.minimumActualQuota = [sources]() -> asio::awaitable<kit::Decimal> {
    co_return (co_await providerTiming(sources, std::nullopt, true))->minimumActualQuota.value();
  };
  ports.oddsReader = [sources](foundation::AccountID id, foundation::ProductID product, std::string period,
                               std::vector<std::string> keys) -> asio::awaitable<std::map<std::string, std::string>> {
    const auto main = sources.main;
    const auto execution = co_await kit::callOn(main, mainExecution(sources));
    co_return co_await execution.readExecutionOdds(sources.user, id.rawValue(), std::move(product), std::move(period),
                                                   std::move(keys));
  };
  ports.disableAccount = [settings = sources.settings](foundation::AccountID id) -> asio::awaitable<void> {
    if (!settings) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
    co_await settings->setEnabled(id.rawValue(), false);
  };
  ports.platformSubmitter = [sources](foundation::AccountID id, platform::V3PlatformSubmissionRequest request,
                                      V3DistributionCenterPorts::BoundaryCallback arm,
                                      V3DistributionCenterPorts::BoundaryCallback crossed) {
    return submitThroughPage(sources, id, std::move(request), std::move(arm), std::move(crossed));
  };
  return ports;
}

// ---- Notification hooks ----

namespace {

asio::awaitable<void> presentLowQuota(std::weak_ptr<ExecutorRoot> weak,
                                      std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime,
                                      std::vector<browser::V3LowQuotaNotice> notices) {
  const auto root = weak.lock();
  if (!root || !lifetime || !lifetime->isActive() || notices.empty()) co_return;
  if (!root->lowQuotaPresenter) {
    std::string names;
    for (const auto& notice : notices) names += (names.empty() ? "" : "、") + notice.name;
    root->diagnostic("低额度停用提醒无处显示，已丢弃：" + names);
    co_return;
  }
  root->lowQuotaPresenter(std::move(notices), [lifetime] { return lifetime->isActive(); });
}

}  // namespace

ExecutorV3Assembly::LowQuotaHook ExecutorV3Assembly::lowQuotaNoticeHook(
    std::weak_ptr<ExecutorRoot> root, std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime) {
  const auto strong = root.lock();
  if (!strong) return [](std::vector<browser::V3LowQuotaNotice>) -> asio::awaitable<void> { co_return; };
  return [root, lifetime, main = strong->executor()](std::vector<browser::V3LowQuotaNotice> notices) {
    return kit::callOn(main, presentLowQuota(root, lifetime, std::move(notices)));
  };
}

std::function<asio::awaitable<void>()> ExecutorV3Assembly::emptyCycleHook() {
  return []() -> asio::awaitable<void> { co_return; };
}

std::function<bool()> ExecutorV3Assembly::currencyTest(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime) {
  return [lifetime] { return lifetime && lifetime->isActive(); };
}

std::function<void(const std::string&)> ExecutorV3Assembly::controlTrace(std::weak_ptr<ExecutorRoot> root) {
  return [root](const std::string& line) {
    if (auto strong = root.lock()) strong->diagnostic("control " + line);
  };
}

std::function<void(bool)> ExecutorV3Assembly::runIntentWriter(std::weak_ptr<ExecutorRoot> root,
                                                              std::filesystem::path userRoot) {
  return [root, trace = controlTrace(root), userRoot = std::move(userRoot)](bool running) {
    const auto strong = root.lock();
    try {
      writeRunIntent(userRoot, running, trace, strong ? strong->files_ : kit::FileSystem::real());
    } catch (...) {
      // The writer reports its own failures through the trace.
    }
  };
}

std::function<void(const std::string&)> ExecutorV3Assembly::distributorStopTrace(std::weak_ptr<ExecutorRoot> root) {
  return [root](const std::string& stack) {
    if (auto strong = root.lock()) strong->diagnostic("分销器停止 栈=" + stack);
  };
}

std::function<void(std::string_view)> ExecutorV3Assembly::runtimeLogSink(std::weak_ptr<ExecutorRoot> root) {
  return [root](std::string_view line) {
    kit::mainthread::post([root, text = std::string(line)] {
      if (auto strong = root.lock()) strong->diagnostic(text);
    });
  };
}

void ExecutorV3Assembly::installRuntimeLogSinks(std::weak_ptr<ExecutorRoot> root) {
  auto sink = runtimeLogSink(std::move(root));
  V3DistributionCenter::setLogSink(sink);
  setV3FactsLogSink([sink](std::string line) { sink(line); });
  distribution::UnifiedDistributionScheduler::setPhaseTrace(sink);
}

std::function<asio::awaitable<void>(foundation::AccountID)> ExecutorV3Assembly::accountMutationGuard(
    std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime, std::weak_ptr<V3DistributionCenter> center) {
  return [lifetime, center](foundation::AccountID accountID) -> asio::awaitable<void> {
    const auto strong = center.lock();
    if (!lifetime || !lifetime->isActive() || !strong) throw SchedulerError(SchedulerError::Kind::accountUnavailable);
    if (co_await strong->isSubmitting(accountID)) throw SchedulerError(SchedulerError::Kind::busy);
  };
}

HomepageSchedulerSnapshotProjector ExecutorV3Assembly::snapshotProjector() {
  return HomepageSchedulerSnapshotProjector(
      [](distribution::DistributionRuntimeSnapshot runtime,
         std::vector<distribution::AccountDistributionSnapshot> accounts) -> asio::awaitable<HomepageDisplaySnapshot> {
        HomepageDisplaySnapshot snapshot;
        snapshot.homepage.distribution = std::move(runtime);
        snapshot.homepage.accounts = std::move(accounts);
        co_return snapshot;
      });
}

HomepageManualProcessingClock ExecutorV3Assembly::manualProcessingClock(std::shared_ptr<V3DistributionCenter> center) {
  return [center]() { return center->synchronizeManualProcessingClock(); };
}

HomepageRetryWritePortResolver ExecutorV3Assembly::retryWritePorts(std::shared_ptr<V3DistributionCenter> center) {
  return HomepageRetryWritePortResolver::resolvingCycle(
      [center](foundation::AccountID accountID, std::optional<distribution::DistributionCycleID> cycleID) {
        return center->retryWritePort(accountID, cycleID);
      });
}

}  // namespace orv::executor
