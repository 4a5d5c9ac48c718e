#pragma once

// The application's login user store: every operation is carried out by the executor's local user
// access, and its user records become the stage's identities (same order, same two values). It keeps
// no data and no cache. The user access is bound to the main thread: given the main thread's executor,
// each asynchronous operation first moves there and resumes its caller on the caller's own executor;
// without one it runs where it is called (which must then be the main thread).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/V3LoginUserStore.h"

namespace orv::config {
struct V3LocalUserRecord;
}

namespace orv::executor {

class ExecutorRoot;
class ExecutorUserAccess;

// One local user as the application lists it: the raw UUID of its user identifier and its name.
struct ExecutorLoginIdentity {
  kit::Uuid id;
  std::string displayName;

  friend bool operator==(const ExecutorLoginIdentity&, const ExecutorLoginIdentity&) = default;
};

class ExecutorUsers final : public V3LoginUserStore {
 public:
  explicit ExecutorUsers(std::shared_ptr<ExecutorUserAccess> access,
                         std::optional<asio::any_io_executor> main = std::nullopt);
  // The store over the root's user access (the root stays alive as long as the store), moving every
  // call onto the root's executor.
  static std::shared_ptr<ExecutorUsers> over(std::shared_ptr<ExecutorRoot> root);

  const std::shared_ptr<ExecutorUserAccess>& access() const { return access_; }

  // Field for field, order kept.
  static ExecutorLoginIdentity identity(const config::V3LocalUserRecord& record);
  static V3LoginIdentity loginIdentity(const ExecutorLoginIdentity& identity);

  // The user access's users (by display name) as the application's identities; never throws.
  asio::awaitable<std::vector<ExecutorLoginIdentity>> localUsers();
  // Registers through the user access; throws its error.
  asio::awaitable<ExecutorLoginIdentity> registerLocalUser(std::string displayName, std::string password);
  // The stage's text for an error and the verb of the failed action (the user access's texts).
  static std::string errorMessage(std::exception_ptr error, const std::string& action);

  // ---- V3LoginUserStore: the operations above, and the user access's own, unchanged ----
  asio::awaitable<std::vector<V3LoginIdentity>> users() override;
  asio::awaitable<V3LoginIdentity> registerUser(std::string displayName, std::string password) override;
  asio::awaitable<std::string> authenticate(kit::Uuid userID, std::string password) override;
  std::optional<kit::Uuid> preferredUserID() const override;
  asio::awaitable<std::optional<std::string>> rememberedPassword(kit::Uuid userID) override;
  asio::awaitable<void> setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) override;
  std::string message(std::exception_ptr error, const std::string& action) const override;
  asio::awaitable<void> deleteLocalUser(kit::Uuid userID) override;

 private:
  template <class T>
  asio::awaitable<T> onMain(asio::awaitable<T> operation);

  std::shared_ptr<ExecutorUserAccess> access_;
  std::optional<asio::any_io_executor> main_;
};

}  // namespace orv::executor
