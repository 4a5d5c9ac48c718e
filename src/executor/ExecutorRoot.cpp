#include "executor/ExecutorRoot.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "config/V3LocalFileSecretVault.h"
#include "executor/ExecutorMigration.h"
#include "hub/HubServerDirectory.h"
#include "kit/AtomicFile.h"
#include "kit/DataRoot.h"
#include "kit/Error.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/Text.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

namespace {

constexpr std::size_t kServerListReadCap = 4 * 1024 * 1024;

bool rootFileExists(kit::FileSystem& files, const std::filesystem::path& path) {
  kit::FileStatus status;
  return files.stat(path, status, false) == 0;
}

// Spaces and tabs off both ends (the settings dialog's host field).
std::string trimSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The root of a coroutine that went away while it waited.
std::shared_ptr<ExecutorRoot> relock(const std::weak_ptr<ExecutorRoot>& weak) {
  auto root = weak.lock();
  if (!root) throw kit::Error("executor_root_gone", "调度机已关闭");
  return root;
}

}  // namespace

std::shared_ptr<ExecutorRoot> ExecutorRoot::create(Options options) {
  std::shared_ptr<ExecutorRoot> root(new ExecutorRoot(std::move(options)));
  root->construct();
  return root;
}

ExecutorRoot::ExecutorRoot(Options options)
    : quorvelOnly(options.quorvelOnly),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : kit::SystemClock::instance()),
      files_(options_.files ? *options_.files : kit::FileSystem::real()),
      log_(clock_,
           [this](std::string text) {
             if (distributor) distributor->notice.set(std::move(text));
           },
           files_) {}

void ExecutorRoot::construct() {
  if (!options_.makeScheduler) throw std::invalid_argument("ExecutorRoot needs a scheduler model factory");
  if (!options_.makeNode) {
    options_.makeNode = [executor = options_.executor, clock = &clock_](
                            const std::filesystem::path& root, distributor::DistributorModel::ClockSource source) {
      distributor::DistributorModel::Options o;
      o.executor = executor;
      o.clock = clock;
      o.root = root;
      o.clockSource = std::move(source);
      return std::make_shared<distributor::DistributorModel>(std::move(o));
    };
  }

  const std::filesystem::path support =
      options_.support ? *options_.support : kit::dataRoot({}, kit::processEnvironment());
  if (quorvelOnly) {
    dataRoot_ = kit::ensureDirectoryBelow(support, kDataRootName, files_);
  } else {
    dataRoot_ = ExecutorMigration::prepare(support, files_);
  }

  const auto serverList = dataRoot_ / kServerListFileName;
  if (options_.bundledServerList && !rootFileExists(files_, serverList)) {
    try {
      kit::AtomicFile::write(serverList, kit::readFile(*options_.bundledServerList, kServerListReadCap, files_), files_);
    } catch (...) {
      // Without the copy the installation below falls back to the bundled list itself.
    }
  }
  (void)hub::HubServerDirectory::install(dataRoot_, options_.bundledServerList, files_);

  scheduler_ = options_.makeScheduler(dataRoot_);
  if (!scheduler_) throw std::invalid_argument("the scheduler model factory gave no model");
  scheduler_->embedded = true;

  auto vault = std::dynamic_pointer_cast<config::V3LocalFileSecretVault>(scheduler_->secrets());
  if (!vault) throw std::invalid_argument("the scheduler model has no local secrets file");
  users_ = std::make_shared<ExecutorUserAccess>(scheduler_->store(), std::move(vault), scheduler_->service(), dataRoot_,
                                                files_);

  distributor = options_.makeNode(dataRoot_, {});

  const auto endpointFile = dataRoot_ / kEndpointFileName;
  if (!rootFileExists(files_, endpointFile)) {
    const auto& configuration = distributor->configuration.get();
    kit::AtomicFile::write(endpointFile, encodeEndpoint({configuration.host, configuration.port}), files_);
  }
}

// ---- Hub endpoint ----

std::optional<ExecutorRoot::Endpoint> ExecutorRoot::decodeEndpoint(std::string_view bytes) {
  try {
    const auto value = kit::json::parse(bytes);
    if (!value.isObject()) return std::nullopt;
    const auto* host = value.find("host");
    const auto* port = value.find("port");
    if (!host || !port || !host->isString() || !port->isNumber()) return std::nullopt;
    const auto number = port->asInt64();
    if (number < 0 || number > 65'535) return std::nullopt;
    return Endpoint{host->asString(), static_cast<std::uint16_t>(number)};
  } catch (...) {
    return std::nullopt;
  }
}

std::string ExecutorRoot::encodeEndpoint(const Endpoint& endpoint) {
  auto value = kit::json::Value::object();
  value.set("host", kit::json::Value(endpoint.host));
  value.set("port", kit::json::Value(static_cast<std::int64_t>(endpoint.port)));
  return kit::json::write(value);
}

ExecutorRoot::Endpoint ExecutorRoot::hubEndpoint() const {
  std::optional<Endpoint> stored;
  try {
    if (const auto bytes = kit::readFileIfPresent(dataRoot_ / kEndpointFileName, kEndpointReadCap, files_)) {
      stored = decodeEndpoint(*bytes);
    }
  } catch (...) {
    stored.reset();
  }
  Endpoint endpoint = stored ? *stored : Endpoint{"127.0.0.1", kDefaultHubPort};
  if (endpoint.port == kLegacyHubPort) endpoint.port = kDefaultHubPort;
  return endpoint;
}

asio::awaitable<void> ExecutorRoot::saveEndpoint(std::string host, std::uint16_t port) {
  return saveEndpointBody(weak_from_this(), std::move(host), port);
}

asio::awaitable<void> ExecutorRoot::saveEndpointBody(std::weak_ptr<ExecutorRoot> weak, std::string host,
                                                     std::uint16_t port) {
  auto root = relock(weak);
  if (trimSpacesAndTabs(host).empty() || port == 0) {
    throw scheduler::SchedulerError(scheduler::SchedulerError::Kind::invalidCommand);
  }
  if (root->scheduler_->userID.get()) {
    auto configuration = root->distributor->configuration.get();
    configuration.host = host;
    configuration.port = port;
    root.reset();
    co_await saveBody(weak, std::move(configuration));
    root = relock(weak);
  }
  kit::AtomicFile::write(root->dataRoot_ / kEndpointFileName, encodeEndpoint({host, port}), root->files_);
}

// ---- Group sync ----

asio::awaitable<void> ExecutorRoot::syncGroup() { return syncGroupBody(weak_from_this()); }

asio::awaitable<void> ExecutorRoot::syncGroupBody(std::weak_ptr<ExecutorRoot> weak) {
  auto root = relock(weak);
  const auto configuration = root->distributor->configuration.get();
  auto model = root->scheduler_;
  model->executionOddsCheck = configuration.oddsCheck.value_or(kDefaultOddsCheck);
  scheduler::SchedulerGroup group;
  group.id = root->username;
  group.host = configuration.host;
  group.port = configuration.port;
  group.node = configuration.node;
  group.token = "";
  root.reset();
  co_await model->saveGroup(std::move(group));
}

asio::awaitable<void> ExecutorRoot::save(distributor::DistributorConfiguration configuration) {
  return saveBody(weak_from_this(), std::move(configuration));
}

asio::awaitable<void> ExecutorRoot::saveBody(std::weak_ptr<ExecutorRoot> weak,
                                             distributor::DistributorConfiguration configuration) {
  auto root = relock(weak);
  configuration.group = root->username;
  configuration.token = "";
  auto node = root->distributor;
  const bool connect = !root->offline;
  root.reset();
  co_await node->saveConfiguration(std::move(configuration), false, connect);
  co_await syncGroupBody(weak);
}

}  // namespace orv::executor
