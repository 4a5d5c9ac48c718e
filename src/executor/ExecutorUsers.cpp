#include "executor/ExecutorUsers.h"

#include "config/V3LocalUserRecord.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorUserAccess.h"
#include "kit/CallOn.h"

namespace orv::executor {

namespace {

// Each call holds the user access until it ends, whatever happens to the store meanwhile.
asio::awaitable<std::vector<ExecutorLoginIdentity>> listUsers(std::shared_ptr<ExecutorUserAccess> access) {
  std::vector<ExecutorLoginIdentity> identities;
  for (const auto& record : co_await access->users()) identities.push_back(ExecutorUsers::identity(record));
  co_return identities;
}

asio::awaitable<ExecutorLoginIdentity> registerWith(std::shared_ptr<ExecutorUserAccess> access, std::string displayName,
                                                    std::string password) {
  co_return ExecutorUsers::identity(co_await access->registerUser(std::move(displayName), std::move(password)));
}

template <class T>
asio::awaitable<T> holdingAccess(std::shared_ptr<ExecutorUserAccess> access, asio::awaitable<T> operation) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(operation);
  } else {
    co_return co_await std::move(operation);
  }
}

asio::awaitable<std::vector<V3LoginIdentity>> asLoginIdentities(asio::awaitable<std::vector<ExecutorLoginIdentity>> list) {
  std::vector<V3LoginIdentity> identities;
  for (const auto& identity : co_await std::move(list)) identities.push_back(ExecutorUsers::loginIdentity(identity));
  co_return identities;
}

asio::awaitable<V3LoginIdentity> asLoginIdentity(asio::awaitable<ExecutorLoginIdentity> identity) {
  co_return ExecutorUsers::loginIdentity(co_await std::move(identity));
}

}  // namespace

ExecutorUsers::ExecutorUsers(std::shared_ptr<ExecutorUserAccess> access, std::optional<asio::any_io_executor> main)
    : access_(std::move(access)), main_(std::move(main)) {}

std::shared_ptr<ExecutorUsers> ExecutorUsers::over(std::shared_ptr<ExecutorRoot> root) {
  auto executor = root->executor();
  auto* access = &root->users();
  return std::make_shared<ExecutorUsers>(std::shared_ptr<ExecutorUserAccess>(std::move(root), access),
                                         std::move(executor));
}

ExecutorLoginIdentity ExecutorUsers::identity(const config::V3LocalUserRecord& record) {
  return ExecutorLoginIdentity{record.userID.rawValue(), record.displayName};
}

V3LoginIdentity ExecutorUsers::loginIdentity(const ExecutorLoginIdentity& identity) {
  return V3LoginIdentity{identity.id, identity.displayName};
}

template <class T>
asio::awaitable<T> ExecutorUsers::onMain(asio::awaitable<T> operation) {
  if (!main_) return operation;
  return kit::callOn(*main_, std::move(operation));
}

asio::awaitable<std::vector<ExecutorLoginIdentity>> ExecutorUsers::localUsers() { return onMain(listUsers(access_)); }

asio::awaitable<ExecutorLoginIdentity> ExecutorUsers::registerLocalUser(std::string displayName, std::string password) {
  return onMain(registerWith(access_, std::move(displayName), std::move(password)));
}

std::string ExecutorUsers::errorMessage(std::exception_ptr error, const std::string& action) {
  return ExecutorUserAccess::message(std::move(error), action);
}

asio::awaitable<std::vector<V3LoginIdentity>> ExecutorUsers::users() { return asLoginIdentities(localUsers()); }

asio::awaitable<V3LoginIdentity> ExecutorUsers::registerUser(std::string displayName, std::string password) {
  return asLoginIdentity(registerLocalUser(std::move(displayName), std::move(password)));
}

asio::awaitable<std::string> ExecutorUsers::authenticate(kit::Uuid userID, std::string password) {
  return onMain(holdingAccess(access_, access_->authenticate(userID, std::move(password))));
}

std::optional<kit::Uuid> ExecutorUsers::preferredUserID() const { return access_->preferredUserID(); }

asio::awaitable<std::optional<std::string>> ExecutorUsers::rememberedPassword(kit::Uuid userID) {
  return onMain(holdingAccess(access_, access_->rememberedPassword(userID)));
}

asio::awaitable<void> ExecutorUsers::setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) {
  return onMain(holdingAccess(access_, access_->setRememberedLogin(userID, std::move(password), remembers)));
}

std::string ExecutorUsers::message(std::exception_ptr error, const std::string& action) const {
  return errorMessage(std::move(error), action);
}

asio::awaitable<void> ExecutorUsers::deleteLocalUser(kit::Uuid userID) {
  return onMain(holdingAccess(access_, access_->deleteLocalUser(userID)));
}

}  // namespace orv::executor
