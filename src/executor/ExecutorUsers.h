#pragma once

// The application's login user store: every operation is carried out by the executor's local user
// access, and its user records become the stage's identities (same order, same two values). It keeps
// no data and no cache. Main thread only, as the user access is.

#include <memory>

#include "executor/V3LoginUserStore.h"

namespace orv::executor {

class ExecutorUserAccess;

class ExecutorUsers final : public V3LoginUserStore {
 public:
  explicit ExecutorUsers(std::shared_ptr<ExecutorUserAccess> access);

  const std::shared_ptr<ExecutorUserAccess>& access() const { return access_; }

  asio::awaitable<std::vector<V3LoginIdentity>> users() override;
  asio::awaitable<V3LoginIdentity> registerUser(std::string displayName, std::string password) override;
  asio::awaitable<std::string> authenticate(kit::Uuid userID, std::string password) override;
  std::optional<kit::Uuid> preferredUserID() const override;
  asio::awaitable<std::optional<std::string>> rememberedPassword(kit::Uuid userID) override;
  asio::awaitable<void> setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) override;
  std::string message(std::exception_ptr error, const std::string& action) const override;
  asio::awaitable<void> deleteLocalUser(kit::Uuid userID) override;

 private:
  std::shared_ptr<ExecutorUserAccess> access_;
};

}  // namespace orv::executor
