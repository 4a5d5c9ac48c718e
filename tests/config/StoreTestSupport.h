#pragma once

// Running the configuration store, the service and the vaults in tests: one io_context that also serves
// as the blocking pool, a recorder of events, and a vault in memory whose staging, removal and
// enrolment can be made to fail.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <sstream>
#include <type_traits>
#include <variant>
#include <vector>

#include "ConfigurationFixtures.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalEvent.h"
#include "config/V3LocalSecretVault.h"
#include "support/TempDir.h"

namespace orv::test::config {

template <class T>
using ResultOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
asio::awaitable<void> captureOutcome(asio::awaitable<T> op, std::optional<ResultOf<T>>* result, std::exception_ptr* error) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      result->emplace();
    } else {
      result->emplace(co_await std::move(op));
    }
  } catch (...) {
    *error = std::current_exception();
  }
}

// Runs `op` to its end on `io` and returns its result, or rethrows its exception.
template <class T>
T await(boost::asio::io_context& io, asio::awaitable<T> op) {
  std::optional<ResultOf<T>> result;
  std::exception_ptr error;
  asio::co_spawn(io, captureOutcome(std::move(op), &result, &error), asio::detached);
  io.restart();
  io.run();
  if (error) std::rethrow_exception(error);
  if (!result) throw std::logic_error("the operation did not finish");
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The configuration error that awaiting `op` throws, or none.
template <class T>
std::optional<V3LocalConfigurationError> awaitError(boost::asio::io_context& io, asio::awaitable<T> op) {
  return errorOf([&] { (void)await(io, std::move(op)); });
}

class StoreEvents : public V3LocalEventRecording {
 public:
  asio::awaitable<void> record(V3LocalEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    co_return;
  }
  std::vector<V3LocalEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<V3LocalEventCode> codes() const {
    std::vector<V3LocalEventCode> out;
    for (const auto& e : events()) {
      if (e.code != V3LocalEventCode::storageOpenedStopped) out.push_back(e.code);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<V3LocalEvent> events_;
};

// A vault in memory, with the contract of the real ones, whose calls fail on request.
class VaultDouble : public V3LocalSecretVault {
 public:
  bool failStaging = false;
  bool failRemoval = false;
  bool failEnrolment = false;
  std::set<std::string> failRemovalOf;  // references whose removal fails
  // Runs inside enrolment and staging, after the secret is stored: a race with another caller.
  std::function<asio::awaitable<void>()> afterStoring;

  std::map<std::string, std::string> userPasswords;  // upper-case user text to password
  struct Entry {
    V3SecretOwner owner;
    std::string secret;
  };
  std::map<std::string, Entry> secrets;  // reference to entry

  asio::awaitable<void> enrollUserPassword(std::string password, UserID userID) override {
    if (failEnrolment) fail(V3LocalConfigurationError::credentialUnavailable);
    userPasswords[userID.rawValue().upperString()] = password;
    if (afterStoring) co_await afterStoring();
  }
  asio::awaitable<void> verifyUserPassword(std::string password, UserID userID) override {
    const auto found = userPasswords.find(userID.rawValue().upperString());
    if (found == userPasswords.end() || found->second != password) fail(V3LocalConfigurationError::authenticationFailed);
    co_return;
  }
  asio::awaitable<void> replaceUserPassword(std::string password, UserID userID) override {
    userPasswords[userID.rawValue().upperString()] = password;
    co_return;
  }
  asio::awaitable<void> removeUserPassword(UserID userID) override {
    if (failRemoval) fail(V3LocalConfigurationError::credentialUnavailable);
    userPasswords.erase(userID.rawValue().upperString());
    co_return;
  }
  asio::awaitable<V3SecretReference> stagePlatformPassword(std::string password, UserID userID,
                                                           AccountID accountID) override {
    if (failStaging) fail(V3LocalConfigurationError::credentialUnavailable);
    auto reference = V3SecretReference::random(V3SecretReference::Kind::platformPassword);
    secrets.emplace(reference.rawValue(), Entry{V3SecretOwnerAccount{userID, accountID}, password});
    if (afterStoring) co_await afterStoring();
    co_return reference;
  }
  asio::awaitable<V3SecretReference> stageProxySecret(V3ProxySecret secret, UserID userID, kit::Uuid proxyID) override {
    if (failStaging) fail(V3LocalConfigurationError::credentialUnavailable);
    auto reference = V3SecretReference::random(V3SecretReference::Kind::proxyCredentials);
    secrets.emplace(reference.rawValue(),
                    Entry{V3SecretOwnerProxy{userID, proxyID}, secret.username() + "\n" + secret.password()});
    co_return reference;
  }
  asio::awaitable<std::string> readPlatformPassword(V3SecretReference reference, UserID userID,
                                                    AccountID accountID) override {
    const auto found = secrets.find(reference.rawValue());
    if (found == secrets.end() || !(found->second.owner == V3SecretOwner(V3SecretOwnerAccount{userID, accountID}))) {
      fail(V3LocalConfigurationError::userScopeMismatch);
    }
    co_return found->second.secret;
  }
  asio::awaitable<V3ProxySecret> readProxySecret(V3SecretReference reference, UserID userID, kit::Uuid proxyID) override {
    const auto found = secrets.find(reference.rawValue());
    if (found == secrets.end() || !(found->second.owner == V3SecretOwner(V3SecretOwnerProxy{userID, proxyID}))) {
      fail(V3LocalConfigurationError::userScopeMismatch);
    }
    const auto cut = found->second.secret.find('\n');
    co_return V3ProxySecret::make(found->second.secret.substr(0, cut), found->second.secret.substr(cut + 1));
  }
  asio::awaitable<void> removeSecret(V3SecretReference reference, V3SecretOwner expectedOwner) override {
    if (failRemoval || failRemovalOf.contains(reference.rawValue())) {
      fail(V3LocalConfigurationError::credentialUnavailable);
    }
    const auto found = secrets.find(reference.rawValue());
    if (found == secrets.end()) co_return;
    if (!(found->second.owner == expectedOwner)) fail(V3LocalConfigurationError::userScopeMismatch);
    secrets.erase(found);
  }

  bool holds(const std::optional<V3SecretReference>& reference) const {
    return reference && secrets.contains(reference->rawValue());
  }
  bool hasPassword(const UserID& user) const { return userPasswords.contains(user.rawValue().upperString()); }

 private:
  [[noreturn]] static void fail(V3LocalConfigurationError error) { throw V3LocalConfigurationException(error); }
};

// A data root with a store (and a service over a vault double) on one io_context.
class StoreFixture {
 public:
  explicit StoreFixture(kit::FileSystem* fs = &kit::FileSystem::real()) : fs_(fs) {}

  std::shared_ptr<V3LocalConfigurationStore> open(V3LocalConfigurationStore::DirectorySync sync = {}) {
    V3LocalConfigurationStore::Options options;
    options.events = events;
    options.directorySync = std::move(sync);
    options.applicationSupportRoot = root.path();
    options.blockingPool = io.get_executor();
    options.fileSystem = fs_;
    auto store = std::make_shared<V3LocalConfigurationStore>(io.get_executor(), std::move(options));
    io.restart();
    io.run();  // the opening event
    return store;
  }

  std::filesystem::path directory() const { return V3LocalConfigurationStore::configurationDirectory(root.path()); }
  std::filesystem::path file() const { return directory() / "configuration-v1.json"; }
  std::string fileBytes() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    return await(io, std::move(op));
  }
  template <class T>
  std::optional<V3LocalConfigurationError> error(asio::awaitable<T> op) {
    return awaitError(io, std::move(op));
  }

  boost::asio::io_context io;
  TempDir root;
  std::shared_ptr<StoreEvents> events = std::make_shared<StoreEvents>();

 private:
  kit::FileSystem* fs_;
};

}  // namespace orv::test::config
