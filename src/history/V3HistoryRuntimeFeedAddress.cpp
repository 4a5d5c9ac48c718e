#include "history/V3HistoryRuntime.h"

#include <exception>
#include <string>

#include "history/V3ServerFeedConfiguration.h"
#include "kit/AtomicFile.h"

namespace orv::history {

// ---- feed server address ----

std::optional<std::string> V3HistoryRuntime::configuredServerAddress() const {
  try {
    if (const auto configuration = V3ServerFeedConfiguration::load(root_)) return configuration->url;
  } catch (const std::exception&) {
    // an unreadable or invalid file names no address
  }
  return std::nullopt;
}

asio::awaitable<void> V3HistoryRuntime::saveServerAddress(std::string typed) {
  return onStrand(doSaveServerAddress(std::move(typed)));
}

asio::awaitable<void> V3HistoryRuntime::doSaveServerAddress(std::string typed) {
  if (!activeUserID_) throw V3HistoryRuntimeException(V3HistoryRuntimeFailure::noActiveUser);
  const auto userID = *activeUserID_;
  const auto address = V3ServerFeedConfiguration::normalizedAddress(typed);
  // Client, token and certificate come only from an existing file: the address change never makes one.
  auto configuration = V3ServerFeedConfiguration::load(root_);
  if (!configuration) throw V3ServerAddressException(V3ServerAddressError::missingConfiguration);
  configuration->url = address;
  // The file holds the feed's bearer token: it is private (0600) from its creation on, never afterwards.
  kit::AtomicFile::write(root_ / std::string(V3ServerFeedConfiguration::kFileName), configuration->encoded());

  const auto generation = co_await stopAs(V3HistoryRuntimePhase::Stopped{});
  ensureCurrent(userID, generation);
  co_await doSelectNetworkMode(V3HistoryCollectionNetworkMode::serverPush);
  co_await start();
}

}  // namespace orv::history
