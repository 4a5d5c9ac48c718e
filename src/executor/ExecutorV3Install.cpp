// The runtime assembly after sign-in: builds the signed-in user's distribution runtime on the root and
// installs the hooks through which the node, the scheduler model and the runtime's outlets reach it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "distributor/DistributorModel.h"
#include "executor/AccountRoster.h"
#include "executor/DistributionSettingsStore.h"
#include "executor/ExecutorDistributionControl.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorSettingsBackend.h"
#include "executor/ExecutorV3Assembly.h"
#include "executor/HomepageSchedulerConnection.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "executor/V3EditableSettings.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

namespace {

using scheduler::SchedulerError;

[[noreturn]] void throwUnavailable() { throw SchedulerError(SchedulerError::Kind::accountUnavailable); }

// The root again after a wait, while the installation's lifetime lasts; a root that stopped or went
// away in the meantime ends the installation.
std::shared_ptr<ExecutorRoot> installingRoot(const std::weak_ptr<ExecutorRoot>& weak,
                                             const std::shared_ptr<HomepageSchedulerConnectionLifetime>& lifetime) {
  auto root = weak.lock();
  if (!root || (lifetime && !lifetime->isActive())) throwUnavailable();
  return root;
}

// Clears the root's "installing" mark however the installation ends.
struct InstallingMark {
  std::weak_ptr<ExecutorRoot> root;
  bool* mark;
  ~InstallingMark() {
    if (auto held = root.lock()) *mark = false;
  }
};

}  // namespace

DistributionSettingsDraft ExecutorV3Assembly::seededDistributionSettings(
    const distributor::DistributorConfiguration& configuration) {
  using distribution::DistributionInputAmountMode;
  using distribution::DistributionVirtualRoundingRule;
  DistributionSettingsDraft draft;
  draft.expectedRevision = 1;
  switch (configuration.inputMode) {
    case DistributionInputAmountMode::truncate: draft.amountMode = DistributionAmountMode::truncate; break;
    case DistributionInputAmountMode::halfUp: draft.amountMode = DistributionAmountMode::halfUp; break;
    case DistributionInputAmountMode::roundUp: draft.amountMode = DistributionAmountMode::ceil; break;
    case DistributionInputAmountMode::actual: draft.amountMode = DistributionAmountMode::actual; break;
  }
  switch (configuration.rounding) {
    case DistributionVirtualRoundingRule::truncate: draft.finalRoundingText = "祛除小数"; break;
    case DistributionVirtualRoundingRule::halfUp: draft.finalRoundingText = "四舍五入"; break;
    case DistributionVirtualRoundingRule::roundUp: draft.finalRoundingText = "向上去整"; break;
  }
  draft.presetOddsText = "预设赔率";
  const auto market = [&](const char* product) {
    const auto found = configuration.markets.find(product);
    return (found == configuration.markets.end() ? std::string("A") : found->second) + "盘";
  };
  draft.orvane20RebateText = market("orvane20");
  draft.orvaneDiskRebateText = market("orvane_disk");
  draft.methodText =
      configuration.weighting == distribution::DistributionWeightingMethod::equal ? "额度均分" : "随机摇摆";
  draft.preparationText = configuration.preparation == "seal_prepare" ? "封盘准备" : "新期准备";
  draft.oddsCheckText = configuration.oddsCheck.value_or("提交后核对");
  return draft;
}

asio::awaitable<void> ExecutorRoot::installV3Runtime() {
  return recordingFailure(weak_from_this(), std::nullopt, installBody(weak_from_this()));
}

asio::awaitable<void> ExecutorRoot::installBody(std::weak_ptr<ExecutorRoot> weak) {
  auto root = weak.lock();
  if (!root) throwUnavailable();
  // An installed (or installing) runtime is the root's to stop first; a second one would run beside it.
  if (root->v3Center || root->installing_) throw SchedulerError(SchedulerError::Kind::busy);
  const auto model = root->scheduler_;
  const auto signedIn = model->userID.get();
  if (!signedIn || !root->userRoot || !root->distributor) throwUnavailable();
  const foundation::UserID user = *signedIn;
  const std::filesystem::path userRoot = *root->userRoot;
  root->installing_ = true;
  const InstallingMark mark{weak, &root->installing_};

  auto lifetime = std::make_shared<HomepageSchedulerConnectionLifetime>();
  root->v3Lifetime = lifetime;
  root->assistanceVoice.reset();
  const auto main = root->executor();
  auto factsHub = V3AccountFactsHub::create(main, user, root->clock());
  const auto backend = ExecutorSettingsBackend::create(root);
  model->usesV3DistributionRuntime = true;
  model->allowsLiveProfileEdits = true;
  auto settings = std::make_shared<V3DistributionSettingsStore>(main, root->dataRoot_ / kUsersFolderName, root->files_);

  // The user's distribution settings, seeded once; an existing document is never rewritten here.
  kit::FileStatus status;
  if (root->files_.stat(userRoot / "Global" / "Distribution" / "settings.json", status, true) != 0) {
    auto draft = ExecutorV3Assembly::seededDistributionSettings(root->distributor->configuration.get());
    root.reset();
    (void)co_await settings->save(user, std::move(draft));
    root = installingRoot(weak, lifetime);
  }

  // The distribution center.
  auto ports = ExecutorV3Assembly::centerProviders(
      ExecutorV3Assembly::CenterSources{weak, model, user, backend, main}, V3DistributionCenterPorts::disconnected());
  ports.oddsDecision = nullptr;
  ports.lowQuotaNotice = ExecutorV3Assembly::lowQuotaNoticeHook(weak, lifetime);
  ports.onCycleChanged = ExecutorV3Assembly::emptyCycleHook();
  V3DistributionCenter::Arguments arguments{user,
                                            userRoot / "Global" / "Distribution" / "ledger.sqlite",
                                            factsHub->port(),
                                            model->historyConnection(),
                                            root->oddsConnection(),
                                            settings,
                                            userRoot / "exports" / "分销记录",
                                            std::move(ports),
                                            root->oddsPrompts,
                                            true};
  const auto center = V3DistributionCenter::create(main, root->clock(), root->files_, std::move(arguments));
  center->useAssignedPlans();
  root->v3Center = center;
  {
    std::weak_ptr<V3AccountFactsHub> weakHub = factsHub;
    FactsHub installed;
    installed.port = factsHub->port();
    // The root holds the hub through this closure until its stop releases the field.
    installed.invalidate = [factsHub] {};
    installed.displayFacts = [weakHub](foundation::AccountID id)
        -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
      auto hub = weakHub.lock();
      if (!hub) co_return std::nullopt;
      co_return co_await hub->displayFacts(id);
    };
    installed.syncFailed = [weakHub](foundation::AccountID id) -> asio::awaitable<bool> {
      auto hub = weakHub.lock();
      if (!hub) co_return false;
      co_return co_await hub->syncFailed(id);
    };
    installed.factsStatusText = [weakHub](foundation::AccountID id) -> asio::awaitable<std::optional<std::string>> {
      auto hub = weakHub.lock();
      if (!hub) co_return std::nullopt;
      co_return co_await hub->factsStatusText(id);
    };
    root->v3Hub = std::move(installed);
    root->syncV3Accounts = accountSynchronisation(weak, weakHub);
  }

  // The run control and its hooks. The stored intent is restored only once the center has recovered
  // its ledger (below): a repair started before would start the scheduler in the middle of it.
  const auto control = ExecutorDistributionControl::create(
      ExecutorDistributorControls::of(*root->distributor), ExecutorSchedulerControls::of(center->scheduler()),
      ExecutorV3Assembly::currencyTest(lifetime));
  root->distributionControl = control;
  control->trace = ExecutorV3Assembly::controlTrace(weak);
  control->persistIntent = ExecutorV3Assembly::runIntentWriter(weak, userRoot);

  const auto node = root->distributor;
  node->stopTrace = ExecutorV3Assembly::distributorStopTrace(weak);
  ExecutorV3Assembly::installRuntimeLogSinks(weak);
  model->accountMutationCheck = ExecutorV3Assembly::accountMutationGuard(lifetime, center);

  // The homepage adapter, with lifetimes of its own.
  HomepageSchedulerAdapterOptions adapterOptions;
  adapterOptions.manualProcessingClock = ExecutorV3Assembly::manualProcessingClock(center);
  adapterOptions.retryPorts = ExecutorV3Assembly::retryWritePorts(center);
  root->v3Commands =
      HomepageSchedulerConnectionAdapter::create(main, user, center->scheduler(), center->ledger(), factsHub->store(),
                                                 ExecutorV3Assembly::snapshotProjector(), root->clock(),
                                                 std::move(adapterOptions));

  // From here on plans reach the center through the admission, not the in-process execution.
  node->localExecution.reset();
  node->externalPlanHandler =
      ExecutorV3Assembly::remotePlanHandler(ExecutorV3Assembly::PlanAdmission{weak, center, user, lifetime, model});
  const auto recovered = std::make_shared<bool>(false);
  MaintenanceHooks hooks;
  hooks.mayRepair = [recovered] { return *recovered; };
  hooks.announceAssistance = [weak](const std::string& name) {
    if (auto held = weak.lock(); held && held->assistanceAnnouncer) held->assistanceAnnouncer(name);
  };
  root->maintainV3 = maintenanceStep(lifetime, weak, center, user, std::move(hooks));

  if (const auto files = model->files()) {
    root.reset();
    co_await files->onInformationChanged(rosterChangeTrigger(lifetime, weak));
    root = installingRoot(weak, lifetime);
  }
  root.reset();
  (void)co_await factsHub->observe(rosterChangeTrigger(lifetime, weak));
  root = installingRoot(weak, lifetime);
  model->accountsDidChange = accountsChangedTrigger(lifetime, weak, user);
  node->accountRosterRequested = rosterRequestTrigger(lifetime, weak, user);
  node->accountControlHandler = accountControlHandler(lifetime, weak, user);
  root->accountRosterPublisher = [weak]() { return ExecutorRoot::publishAccountRoster(weak); };

  root->checkpoint(kInstallCenterStartCheckpoint);
  root.reset();
  co_await center->start();
  root = installingRoot(weak, lifetime);
  if (readRunIntent(userRoot, root->files_)) control->restoreIntent(true);
  *recovered = true;

  auto sync = root->syncV3Accounts;
  root.reset();
  if (sync) co_await sync();
}

}  // namespace orv::executor
