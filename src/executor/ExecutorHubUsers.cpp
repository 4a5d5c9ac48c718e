#include "executor/ExecutorHubUsers.h"

#include <chrono>
#include <exception>
#include <vector>

#include "executor/ExecutorRoot.h"
#include "kit/Uuid.h"
#include "scheduler/SchedulerModel.h"

namespace orv::executor {

// ---- PasswordReply ----

bool PasswordReply::confirms(const hub::HubMessage& message, const std::string& requestID) {
  if (message.type != "password_changed") return false;
  const auto request = message.data.find("request_id");
  const auto ok = message.data.find("ok");
  if (request == message.data.end() || ok == message.data.end()) return false;
  if (request->second.string() != requestID) return false;
  return ok->second.kind() == hub::JSONValue::Kind::boolean && ok->second.boolean() == true;
}

asio::awaitable<void> PasswordReply::accept(hub::HubMessage message, std::string requestID) {
  return onStrand(doAccept(std::move(message), std::move(requestID)));
}
asio::awaitable<void> PasswordReply::doAccept(hub::HubMessage message, std::string requestID) {
  if (confirms(message, requestID)) acknowledged_ = true;
  co_return;
}
asio::awaitable<bool> PasswordReply::acknowledged() { return onStrand(doAcknowledged()); }
asio::awaitable<bool> PasswordReply::doAcknowledged() { co_return acknowledged_; }

// ---- The root's hub user operations ----

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kRegistrationWait = std::chrono::seconds(5);
constexpr auto kPasswordAttemptWait = std::chrono::seconds(6);

std::shared_ptr<ExecutorRoot> hubUsersRoot(const std::weak_ptr<ExecutorRoot>& weak) {
  auto root = weak.lock();
  if (!root) throw ExecutorHubUserError();
  return root;
}

asio::awaitable<void> stopQuietly(std::shared_ptr<hub::HubClient> client) {
  try {
    co_await client->stop();
  } catch (...) {
  }
}

}  // namespace

std::shared_ptr<hub::HubClient> ExecutorRoot::temporaryClient(hub::HubClientConfiguration configuration) {
  if (options_.makeHubClient) return options_.makeHubClient(std::move(configuration));
  hub::HubClientEnvironment environment;
  environment.clock = &clock_;
  return hub::HubClient::create(options_.executor, std::move(configuration), 0, environment);
}

asio::awaitable<std::optional<std::string>> ExecutorRoot::registerAtHub(std::string username, std::string password) {
  return registerBody(weak_from_this(), std::move(username), std::move(password));
}

asio::awaitable<std::optional<std::string>> ExecutorRoot::registerBody(std::weak_ptr<ExecutorRoot> weak,
                                                                       std::string username, std::string password) {
  std::shared_ptr<hub::HubClient> client;
  kit::Clock* clock = nullptr;
  try {
    auto root = hubUsersRoot(weak);
    const auto endpoint = root->hubEndpoint();
    hub::HubClientConfiguration configuration(endpoint.host, endpoint.port, username, hub::HubRole::distributor,
                                              username + "-登记-" + kit::Uuid::random().upperString(), password, true);
    client = root->temporaryClient(std::move(configuration));
    clock = &root->clock_;
    root.reset();
    co_await client->start();
    // Monotonic: a clock set back must not stretch the wait.
    const auto deadline = clock->monotonicNow() + kRegistrationWait;
    while (clock->monotonicNow() < deadline) {
      const auto state = (co_await client->snapshot()).state;
      if (state.kind == hub::HubConnectionState::Kind::connected) {
        co_await stopQuietly(client);
        co_return std::nullopt;
      }
      if (state.kind == hub::HubConnectionState::Kind::disconnected &&
          state.reason.value_or("").rfind("中转站拒绝", 0) == 0) {
        co_await stopQuietly(client);
        co_return std::string(kHubRefusedText);
      }
      try {
        co_await clock->sleepFor(kPollInterval);
      } catch (...) {
        // A cancelled wait is not the end of the registration.
      }
    }
  } catch (...) {
    // Falls through to the silent hub's text.
  }
  if (client) co_await stopQuietly(client);
  co_return std::string(kHubSilentText);
}

asio::awaitable<void> ExecutorRoot::changeUserPassword(std::string current, std::string replacement) {
  return changePasswordBody(weak_from_this(), std::move(current), std::move(replacement));
}

asio::awaitable<void> ExecutorRoot::changePasswordBody(std::weak_ptr<ExecutorRoot> weak, std::string current,
                                                       std::string replacement) {
  auto root = hubUsersRoot(weak);
  const auto user = root->scheduler_->userID.get();
  if (!user || replacement.empty()) throw ExecutorHubUserError();
  const kit::Uuid userID = user->rawValue();
  auto users = root->users_;
  root.reset();
  const std::string name = co_await users->authenticate(userID, current);
  co_await stopBody(weak);

  std::vector<std::string> attempts{current};
  if (replacement != current) attempts.push_back(replacement);
  bool confirmed = false;
  for (const auto& token : attempts) {
    root = hubUsersRoot(weak);
    const auto endpoint = root->hubEndpoint();
    kit::Clock* clock = &root->clock_;
    auto reply = std::make_shared<PasswordReply>(root->options_.executor);
    const std::string requestID = kit::Uuid::random().upperString();
    hub::HubClientConfiguration configuration(endpoint.host, endpoint.port, name, hub::HubRole::distributor,
                                              "user-management-" + kit::Uuid::random().upperString(), token, false);
    auto client = root->temporaryClient(std::move(configuration));
    root.reset();

    std::exception_ptr failure;
    try {
      co_await client->setHandlers(
          [reply, requestID](hub::HubMessage message) { return reply->accept(std::move(message), requestID); }, {}, {},
          {}, {});
      co_await client->start();
      const auto deadline = clock->monotonicNow() + kPasswordAttemptWait;
      bool sent = false;
      while (clock->monotonicNow() < deadline) {
        if (co_await reply->acknowledged()) {
          confirmed = true;
          break;
        }
        if (!sent && (co_await client->snapshot()).isConnected()) {
          hub::JSONObject data;
          data["request_id"] = hub::JSONValue(requestID);
          data["current_password"] = hub::JSONValue(current);
          data["new_password"] = hub::JSONValue(replacement);
          co_await client->send("change_password", std::nullopt, std::move(data));
          sent = true;
        }
        co_await clock->sleepFor(kPollInterval);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    co_await stopQuietly(client);
    if (failure) std::rethrow_exception(failure);
    if (confirmed) break;
  }
  if (!confirmed) throw ExecutorHubUserError();
  co_await users->changeLocalPassword(userID, current, replacement);
}

}  // namespace orv::executor
