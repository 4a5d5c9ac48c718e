#pragma once

// The parts of the distribution runtime that the assembly after sign-in installs on the root: the
// handler through which the distributor node hands a plan the hub assigned to one account over to the
// distribution center. Main thread: the handler runs on the root's executor from its first step to
// its last and holds the root and the center weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "distributor/DistributorModel.h"
#include "foundation/UuidIdentifier.h"
#include "hub/HubMessage.h"
#include "kit/Asio.h"

namespace orv::scheduler {
class SchedulerModel;
}

namespace orv::executor {

class ExecutorRoot;
class HomepageSchedulerConnectionLifetime;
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
};

}  // namespace orv::executor
