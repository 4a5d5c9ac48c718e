#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "kit/Clock.h"
#include "kit/SecretItemStore.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor::roottest {

// The options of a root in the tests: its support folder, its executor and clock, the test's scheduler
// models, and nodes on the same executor and clock keeping their secrets in `nodeSecrets`.
inline ExecutorRoot::Options rootTestOptions(
    std::filesystem::path support, asio::any_io_executor executor, kit::Clock& clock,
    std::function<std::unique_ptr<scheduler::SchedulerModel>(const std::filesystem::path&)> makeModel,
    std::shared_ptr<kit::SecretItemStore> nodeSecrets) {
  ExecutorRoot::Options o;
  o.support = std::move(support);
  o.executor = executor;
  o.clock = &clock;
  o.makeScheduler = [makeModel = std::move(makeModel)](const std::filesystem::path& dataRoot) {
    return std::shared_ptr<scheduler::SchedulerModel>(makeModel(dataRoot));
  };
  o.makeNode = [executor, &clock, nodeSecrets](const std::filesystem::path& base,
                                               distributor::DistributorModel::ClockSource source) {
    distributor::DistributorModel::Options n;
    n.executor = executor;
    n.clock = &clock;
    n.root = base;
    n.secrets = nodeSecrets;
    n.clockSource = std::move(source);
    return std::make_shared<distributor::DistributorModel>(std::move(n));
  };
  return o;
}

}  // namespace orv::executor::roottest
