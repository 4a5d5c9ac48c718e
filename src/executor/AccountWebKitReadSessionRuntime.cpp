#include "executor/AccountWebKitReadSessionRuntime.h"

#include "kit/CallOn.h"
#include "kit/MainThread.h"
#include "kit/TaskSet.h"

namespace orv::executor {

namespace {

// Keeps the runtime for as long as the forwarded operation runs.
template <class T>
asio::awaitable<T> onMainThread(std::shared_ptr<browser::AccountWebKitSessionRuntime> runtime,
                                asio::awaitable<T> operation) {
  return kit::callOn(kit::mainthread::executor(), kit::holding(std::move(runtime), std::move(operation)));
}

}  // namespace

asio::awaitable<std::vector<foundation::AccountSessionIdentity>> AccountWebKitReadSessionRuntime::activeIdentities() {
  return onMainThread(runtime_, runtime_->activeIdentities());
}

asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> AccountWebKitReadSessionRuntime::login(
    foundation::UserID userID, foundation::AccountID accountID, kit::Uuid authorizationAttemptID) {
  return onMainThread(runtime_, runtime_->login(userID, accountID, authorizationAttemptID));
}

asio::awaitable<void> AccountWebKitReadSessionRuntime::logout(foundation::UserID userID,
                                                              foundation::AccountID accountID) {
  return onMainThread(runtime_, runtime_->logout(userID, accountID));
}

asio::awaitable<void> AccountWebKitReadSessionRuntime::deleteAccount(foundation::UserID userID,
                                                                     foundation::AccountID accountID) {
  return onMainThread(runtime_, runtime_->deleteAccount(userID, accountID));
}

asio::awaitable<void> AccountWebKitReadSessionRuntime::switchUser(std::optional<foundation::UserID> to) {
  return onMainThread(runtime_, runtime_->switchUser(std::move(to)));
}

}  // namespace orv::executor
