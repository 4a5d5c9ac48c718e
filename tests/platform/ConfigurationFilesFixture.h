#pragma once

// A user's folder in a temporary root with an account configuration files actor on a virtual clock,
// and the configurations the tests start from.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "capture/CaptureFileError.h"
#include "capture/CaptureFixtures.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

namespace orv::platform::test {

inline constexpr const char* kLogin = "Player01";
inline constexpr const char* kOrigin = "https://site.test";
inline constexpr const char* kLoginURL = "https://site.test/login";

// The exported form of a fully captured configuration of `id`, bound to `login`.
inline std::string fullyCapturedExport(const kit::Uuid& id, const std::string& login = kLogin) {
  auto snapshot = capture::test::fullyCaptured(id.upperString());
  snapshot.platformAccountFingerprint =
      capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(login);
  return kit::json::encodeText(snapshot);
}

inline capture::AccountCapturedOddsContract refreshOddsContract(std::string path = "/PlaceBet/RefreshOdds") {
  return {capture::AccountRealtimeOddsEndpoint::mainOdds,
          {"POST",
           std::move(path),
           {},
           capture::AccountRealtimeOddsEndpoints::platformFormParameters(
               capture::AccountRealtimeOddsEndpoint::mainOdds)}};
}

inline browser::SanitizedObservation refreshOddsObservation(std::vector<std::string> keys,
                                                            std::string path = "/PlaceBet/RefreshOdds") {
  browser::SanitizedObservation observation;
  observation.endpoint = "refreshOdds";
  observation.path = path;
  observation.statusCode = 200;
  observation.targetKeys = std::move(keys);
  observation.oddsContract = refreshOddsContract(path);
  return observation;
}

inline std::optional<int> captureCodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const capture::CaptureFileError& error) {
    return error.number();
  }
  return std::nullopt;
}

inline bool cancelled(const std::function<void()>& call) {
  try {
    call();
  } catch (const boost::system::system_error& error) {
    return error.code() == boost::asio::error::operation_aborted;
  }
  return false;
}

class ConfigurationFilesTest : public ::testing::Test {
 protected:
  ConfigurationFilesTest() { reopen(); }

  void reopen(V3AccountConfigurationFiles::Options options = {}) {
    if (options.clock == nullptr) options.clock = &clock_;
    if (options.fs == nullptr) options.fs = &fs_;
    files_ = std::make_unique<V3AccountConfigurationFiles>(
        io_.get_executor(), root(), [this] { return current_; }, std::move(options));
  }

  // Runs the operation to its end; the virtual clock does not move.
  template <class T>
  T run(asio::awaitable<T> operation) {
    auto future = start(std::move(operation));
    clock_.runUntilIdle();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    return future.get();
  }
  template <class T>
  std::future<T> start(asio::awaitable<T> operation) {
    return boost::asio::co_spawn(io_, std::move(operation), boost::asio::use_future);
  }

  std::filesystem::path root() const { return dir_.path() / "Users" / user_.upperString(); }
  std::filesystem::path live(const kit::Uuid& id) const {
    return V3AccountConfigurationFiles::accountDirectory(root(), id, false);
  }
  std::filesystem::path draft(const kit::Uuid& id) const {
    return V3AccountConfigurationFiles::accountDirectory(root(), id, true);
  }

  // Writes a fully captured configuration bound to kLogin straight into a folder, with no state file.
  void seedCaptured(const kit::Uuid& id, bool isDraft, const std::string& login = kLogin) {
    capture::AccountCapturedAPIConfigurationStore store(io_.get_executor(), isDraft ? draft(id) : live(id),
                                                        clock_);
    run(store.importExternalData(fullyCapturedExport(id, login),
                                 foundation::AccountInstanceID::validating(id.upperString()), login,
                                 kOrigin));
  }
  std::vector<std::string> stagingFolders() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(root())) return out;
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".capture-transaction-")) out.push_back(name);
    }
    return out;
  }

  orv::test::TempDir dir_;
  boost::asio::io_context io_;
  kit::VirtualClock clock_{io_, kit::Instant{1700000000}};
  orv::test::FaultyFileSystem fs_;
  kit::Uuid user_ = kit::Uuid::random();
  kit::Uuid account_ = kit::Uuid::random();
  bool current_ = true;
  std::unique_ptr<V3AccountConfigurationFiles> files_;
};

}  // namespace orv::platform::test
