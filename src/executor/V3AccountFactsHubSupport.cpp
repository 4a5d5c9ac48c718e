#include "executor/V3AccountFactsHubSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "foundation/AccountPlatformReadFailure.h"
#include "foundation/TextIdentifier.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::executor {

namespace {

std::mutex& factsLogSinkMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const std::function<void(std::string)>>& factsLogSink() {
  static std::shared_ptr<const std::function<void(std::string)>> sink;
  return sink;
}

std::mutex& factsRetryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::chrono::nanoseconds>& factsRetryForValidation() {
  static std::optional<std::chrono::nanoseconds> delay;
  return delay;
}

const std::vector<foundation::PlayID>& strategyPlays() {
  static const std::vector<foundation::PlayID> plays = [] {
    std::vector<foundation::PlayID> out;
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) out.push_back(entry.playID);
    return out;
  }();
  return plays;
}

void writeAllToStandardError(const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

asio::awaitable<foundation::AccountFactsEnvelope> sessionRead(foundation::AccountSessionIdentity identity,
                                                              V3AccountFactsReader reader,
                                                              foundation::AccountFactsRequest request) {
  if (!(request.identity == identity))
    throw foundation::AccountPlatformReadError(foundation::AccountPlatformReadFailure::identityMismatch);
  auto facts = co_await reader();
  co_return foundation::AccountFactsEnvelope{request.requestID, identity, request.kind, std::move(facts)};
}

}  // namespace

std::string v3FactsAccountTag(const foundation::AccountID& accountID) {
  const std::string text = accountID.rawValue().upperString();
  return text.substr(text.size() - 6);
}

foundation::AccountPlatformFactsContract v3FactsContract() {
  const std::set<foundation::PlayID> plays(strategyPlays().begin(), strategyPlays().end());
  foundation::AccountPlatformFactsContract contract;
  contract.expectedPlaysByProduct.emplace(*foundation::ProductID::make("orvane20"), plays);
  contract.expectedPlaysByProduct.emplace(*foundation::ProductID::make("orvane_disk"), plays);
  return contract;
}

void v3FactsLog(std::string_view message) {
  std::string line = "[v3-facts] ";
  line.append(message);
  line.push_back('\n');
  writeAllToStandardError(line);
  std::shared_ptr<const std::function<void(std::string)>> sink;
  {
    std::lock_guard lock(factsLogSinkMutex());
    sink = factsLogSink();
  }
  if (sink && *sink) (*sink)("facts " + std::string(message));
}

void setV3FactsLogSink(std::function<void(std::string)> sink) {
  auto shared = sink ? std::make_shared<const std::function<void(std::string)>>(std::move(sink)) : nullptr;
  std::lock_guard lock(factsLogSinkMutex());
  factsLogSink() = std::move(shared);
}

std::shared_ptr<foundation::AccountPlatformReadPort> v3SessionAccountReadPort(foundation::AccountSessionIdentity identity,
                                                                              V3AccountFactsReader reader) {
  auto port = std::make_shared<foundation::AccountPlatformReadPort>(
      foundation::AccountPlatformReadPort::disconnected(identity));
  // The coroutine takes its own copies: the port's function may be replaced while a read runs.
  port->read = [identity, reader = std::move(reader)](foundation::AccountFactsRequest request) {
    return sessionRead(identity, reader, std::move(request));
  };
  port->cancel = [](foundation::RequestID) -> asio::awaitable<void> { co_return; };
  return port;
}

std::chrono::seconds v3FactsRetryDelay(std::int64_t afterFailure) {
  const std::int64_t exponent = std::min<std::int64_t>(std::max<std::int64_t>(afterFailure, 1) - 1, 6);
  return std::chrono::seconds(std::min<std::int64_t>(60, 10 * (std::int64_t{1} << exponent)));
}

void setV3FactsRetryDelayForValidation(std::optional<std::chrono::nanoseconds> delay) {
  std::lock_guard lock(factsRetryMutex());
  factsRetryForValidation() = delay;
}

std::optional<std::chrono::nanoseconds> v3FactsRetryDelayForValidation() {
  std::lock_guard lock(factsRetryMutex());
  return factsRetryForValidation();
}

std::chrono::nanoseconds v3FactsRoundDelay(std::int64_t afterFailure) {
  if (auto fixed = v3FactsRetryDelayForValidation()) return *fixed;
  return v3FactsRetryDelay(afterFailure);
}

}  // namespace orv::executor
