// Feeds arbitrary hub lines to the distributor node's message dispatch, in assigned-plan mode and in
// classic mode (the first byte chooses), under the node's own group and generation: whatever a peer
// sends, the dispatch never throws; an error it meets becomes the node's notice.
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "distributor/DistributorModel.h"
#include "hub/HubMessage.h"
#include "kit/SecretItemStore.h"
#include "kit/VirtualClock.h"

namespace {

using namespace orv;

// Secrets kept in memory: the fuzzer never talks to the desktop's secret service.
class FuzzSecrets : public kit::SecretItemStore {
 public:
  void add(const std::string& service, const std::string& account, std::string_view data) override {
    items_[service + "\n" + account] = std::string(data);
  }
  std::optional<std::string> copy(const std::string& service, const std::string& account) override {
    const auto found = items_.find(service + "\n" + account);
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  bool update(const std::string& service, const std::string& account, std::string_view data) override {
    const auto found = items_.find(service + "\n" + account);
    if (found == items_.end()) return false;
    found->second = std::string(data);
    return true;
  }
  void remove(const std::string& service, const std::string& account) override { items_.erase(service + "\n" + account); }

 private:
  std::map<std::string, std::string> items_;
};

struct FuzzNode {
  FuzzNode() {
    const std::filesystem::path shm = "/dev/shm";
    folder = (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
             ("orv-node-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    distributor::DistributorModel::Options options;
    options.executor = io.get_executor();
    options.clock = &clock;
    options.root = folder;
    options.secrets = std::make_shared<FuzzSecrets>();
    options.clockSource = []() -> asio::awaitable<distributor::DistributorClockState> {
      co_return distributor::DistributorClockState(std::string("1000"), kit::Instant{1735689900.0}, "正常");
    };
    node = std::make_unique<distributor::DistributorModel>(options);
    node->externalPlanHandler = [](hub::HubMessage, bool) -> asio::awaitable<std::string> { co_return "ok"; };
    node->accountControlHandler = [](hub::HubMessage) -> asio::awaitable<void> { co_return; };
  }
  ~FuzzNode() {
    node.reset();
    io.restart();
    io.poll();
    std::filesystem::remove_all(folder);
  }

  std::filesystem::path folder;
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::unique_ptr<distributor::DistributorModel> node;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzNode fuzz;
  if (size < 1) return 0;
  fuzz.node->acceptsAssignedPlans = (data[0] & 1) != 0;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  hub::HubMessage message;
  try {
    message = hub::HubMessage::fromLine(line);
  } catch (const hub::HubDecodingError&) {
    return 0;
  }
  // Most lines are made to pass the group check, so that the handlers themselves are reached.
  if ((data[0] & 2) != 0) message.group = fuzz.node->configuration->group;
  bool failed = false;
  boost::asio::co_spawn(fuzz.io, fuzz.node->receive(std::move(message), fuzz.node->epoch()),
                        [&failed](std::exception_ptr error) { failed = error != nullptr; });
  fuzz.io.restart();
  fuzz.io.poll();
  if (failed) std::abort();
  return 0;
}
