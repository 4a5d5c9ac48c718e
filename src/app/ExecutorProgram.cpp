#include "app/ExecutorProgram.h"

#include <unistd.h>

#include <system_error>

#include "kit/MainThread.h"
#include "scheduler/SchedulerDesktopPorts.h"
#include "scheduler/SchedulerModel.h"

namespace orv::app {

#ifdef ORV_BUNDLED_HUB_SERVERS
namespace {

std::optional<std::filesystem::path> programFolder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path();
}

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace
#endif

std::optional<std::filesystem::path> bundledHubServers() {
#ifdef ORV_BUNDLED_HUB_SERVERS
  const auto folder = programFolder();
  if (!folder) return std::nullopt;
  for (const auto& candidate : {*folder / "hub-servers.json",
                                *folder / ".." / "share" / "orvane28-scheduler" / "hub-servers.json"}) {
    if (isRegularFile(candidate)) return candidate.lexically_normal();
  }
#endif
  return std::nullopt;
}

executor::ExecutorRoot::Options programRootOptions(std::optional<std::filesystem::path> support,
                                                   asio::any_io_executor blockingPool) {
  executor::ExecutorRoot::Options options;
  options.support = std::move(support);
  options.quorvelOnly = true;
  options.executor = kit::mainthread::executor();
  options.bundledServerList = bundledHubServers();
  options.makeScheduler = [blockingPool](const std::filesystem::path& dataRoot) {
    scheduler::SchedulerModel::Options model;
    model.executor = kit::mainthread::executor();
    model.blockingPool = blockingPool;
    model.root = dataRoot;
    scheduler::useDesktopPorts(model);
    return std::make_shared<scheduler::SchedulerModel>(std::move(model));
  };
  return options;
}

}  // namespace orv::app
