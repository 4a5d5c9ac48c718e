#include "executor/ExecutorUsers.h"

#include "executor/ExecutorUserAccess.h"

namespace orv::executor {

namespace {

V3LoginIdentity identityOf(const config::V3LocalUserRecord& record) {
  return V3LoginIdentity{record.userID.rawValue(), record.displayName};
}

// Each call holds the user access until it ends, whatever happens to the store meanwhile.
asio::awaitable<std::vector<V3LoginIdentity>> listUsers(std::shared_ptr<ExecutorUserAccess> access) {
  std::vector<V3LoginIdentity> identities;
  for (const auto& record : co_await access->users()) identities.push_back(identityOf(record));
  co_return identities;
}

asio::awaitable<V3LoginIdentity> registerWith(std::shared_ptr<ExecutorUserAccess> access, std::string displayName,
                                              std::string password) {
  co_return identityOf(co_await access->registerUser(std::move(displayName), std::move(password)));
}

template <class T>
asio::awaitable<T> holdingAccess(std::shared_ptr<ExecutorUserAccess> access, asio::awaitable<T> operation) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(operation);
  } else {
    co_return co_await std::move(operation);
  }
}

}  // namespace

ExecutorUsers::ExecutorUsers(std::shared_ptr<ExecutorUserAccess> access) : access_(std::move(access)) {}

asio::awaitable<std::vector<V3LoginIdentity>> ExecutorUsers::users() { return listUsers(access_); }

asio::awaitable<V3LoginIdentity> ExecutorUsers::registerUser(std::string displayName, std::string password) {
  return registerWith(access_, std::move(displayName), std::move(password));
}

asio::awaitable<std::string> ExecutorUsers::authenticate(kit::Uuid userID, std::string password) {
  return holdingAccess(access_, access_->authenticate(userID, std::move(password)));
}

std::optional<kit::Uuid> ExecutorUsers::preferredUserID() const { return access_->preferredUserID(); }

asio::awaitable<std::optional<std::string>> ExecutorUsers::rememberedPassword(kit::Uuid userID) {
  return holdingAccess(access_, access_->rememberedPassword(userID));
}

asio::awaitable<void> ExecutorUsers::setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) {
  return holdingAccess(access_, access_->setRememberedLogin(userID, std::move(password), remembers));
}

std::string ExecutorUsers::message(std::exception_ptr error, const std::string& action) const {
  return ExecutorUserAccess::message(std::move(error), action);
}

asio::awaitable<void> ExecutorUsers::deleteLocalUser(kit::Uuid userID) {
  return holdingAccess(access_, access_->deleteLocalUser(userID));
}

}  // namespace orv::executor
