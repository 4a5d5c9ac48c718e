#pragma once

// The parts of the distribution runtime that the assembly after sign-in installs on the root: the
// handler through which the distributor node hands a plan the hub assigned to one account over to the
// distribution center. Main thread: the handler runs on the root's executor from its first step to
// its last and holds the root and the center weakly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/V3LowQuotaNotice.h"
#include "distributor/DistributorModel.h"
#include "executor/HomepageSchedulerConnection.h"
#include "executor/HomepageUICommand.h"
#include "executor/V3DistributionCenterPorts.h"
#include "foundation/UuidIdentifier.h"
#include "hub/HubMessage.h"
#include "kit/Asio.h"

namespace orv::scheduler {
class SchedulerModel;
}

namespace orv::executor {

class ExecutorRoot;
class HomepageSchedulerConnectionLifetime;
class V3AccountSettingsBackend;
class V3DistributionCenter;

struct ExecutorV3Assembly {
  // What a remote plan handler captures at installation: root and center weakly, the user it was
  // installed for, the installation's lifetime and the root's scheduler model.
  struct PlanAdmission {
    std::weak_ptr<ExecutorRoot> root;
    std::weak_ptr<V3DistributionCenter> center;
    foundation::UserID user;
    std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime;
    std::shared_ptr<scheduler::SchedulerModel> scheduler;
  };

  // At most this many pauses of kDrawPause while the draw history does not yet show the plan's draw.
  static constexpr int kDrawPauses = 25;
  static constexpr std::int64_t kDrawPauseMilliseconds = 200;
  // Named point of the root's work after the center answered the plan's receipt summary.
  static constexpr const char* kHandedOverCheckpoint = "remotePlan.handedOver";

  // The node's plan handler for one installation.
  static distributor::DistributorModel::PlanHandler remotePlanHandler(PlanAdmission admission);

  // Admits one assigned plan and hands it to the center; answers the journal note (the center's
  // progress followed by "；提交结果见管理中心"). Every refusal is thrown: SchedulerError
  // accountUnavailable, busy or expired, DistributorWireError invalid, or the decoder's error. Once
  // the center has run the plan, a logout before the receipt still queues the receipt through the
  // node that dispatched the plan, then throws accountUnavailable.
  static asio::awaitable<std::string> admitRemotePlan(PlanAdmission admission, hub::HubMessage message,
                                                      bool manualStart);

  // An optional sign followed by ASCII digits and nothing else, within 64 bits; else none.
  static std::optional<std::int64_t> periodNumber(std::string_view text);

  // The distribution settings a user starts with, from the node's configuration (revision 1).
  static DistributionSettingsDraft seededDistributionSettings(const distributor::DistributorConfiguration& configuration);

  // ---- The center's providers and its platform submitter. Each reads the scheduler model and the
  // root on `main` (the root's executor), then awaits the browser runtime, the timing runtime or the
  // settings backend where it runs.
  struct CenterSources {
    std::weak_ptr<ExecutorRoot> root;
    std::shared_ptr<scheduler::SchedulerModel> scheduler;
    foundation::UserID user;
    std::shared_ptr<V3AccountSettingsBackend> settings;
    asio::any_io_executor main;
  };
  static constexpr std::int64_t kFallbackSealSeconds = 36;
  static constexpr const char* kFallbackMarketPhase = "停盘";
  static constexpr std::int64_t kFallbackSubmissionDelayMilliseconds = 1000;

  // `ports` with its accounts provider, session reader, the five timing providers, odds reader,
  // account disabler and platform submitter replaced; the other ports stay as given.
  static V3DistributionCenterPorts centerProviders(CenterSources sources, V3DistributionCenterPorts ports);

  // ---- Notification hooks of one installation. `lifetime` is that installation's; the root is
  // held weakly, so a hook of a released root does nothing.

  using LowQuotaHook = std::function<asio::awaitable<void>(std::vector<browser::V3LowQuotaNotice>)>;
  // The center's low-quota notices, handed on the root's executor to `ExecutorRoot::lowQuotaPresenter`
  // with a currency test of the lifetime; without a presenter they are dropped with a log line, and
  // once the lifetime ended they are dropped silently.
  static LowQuotaHook lowQuotaNoticeHook(std::weak_ptr<ExecutorRoot> root,
                                         std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime);
  // The center's cycle change: nothing to do.
  static std::function<asio::awaitable<void>()> emptyCycleHook();
  // Whether the installation is still the current sign-in.
  static std::function<bool()> currencyTest(std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime);
  // "control " and the run control's line, as a diagnostic line.
  static std::function<void(const std::string&)> controlTrace(std::weak_ptr<ExecutorRoot> root);
  // Stores the user's run intent in "run-intent.json" of `userRoot` through the root's file system; a
  // failed store of a stop removes the file (absent reads as stopped) and is traced as the control's
  // line. Never throws.
  static std::function<void(bool)> runIntentWriter(std::weak_ptr<ExecutorRoot> root, std::filesystem::path userRoot);
  // "分销器停止 栈=" and the node's call stack, as a diagnostic line.
  static std::function<void(const std::string&)> distributorStopTrace(std::weak_ptr<ExecutorRoot> root);
  // Any thread: posts the line to the main thread (in call order), where it becomes a diagnostic
  // line of the root while it exists.
  static std::function<void(std::string_view)> runtimeLogSink(std::weak_ptr<ExecutorRoot> root);
  // Points the center's, the facts hub's and the unified scheduler's process-wide outlets at
  // runtimeLogSink(root).
  static void installRuntimeLogSinks(std::weak_ptr<ExecutorRoot> root);
  // Before an account changes: refused with SchedulerError accountUnavailable once the lifetime ended
  // or the center is gone, busy while the center submits for the account.
  static std::function<asio::awaitable<void>(foundation::AccountID)> accountMutationGuard(
      std::shared_ptr<HomepageSchedulerConnectionLifetime> lifetime, std::weak_ptr<V3DistributionCenter> center);
  // The homepage adapter's projection: the empty display snapshot carrying the runtime and accounts.
  static HomepageSchedulerSnapshotProjector snapshotProjector();
  // The adapter's two links into the center.
  static HomepageManualProcessingClock manualProcessingClock(std::shared_ptr<V3DistributionCenter> center);
  static HomepageRetryWritePortResolver retryWritePorts(std::shared_ptr<V3DistributionCenter> center);
};

}  // namespace orv::executor
