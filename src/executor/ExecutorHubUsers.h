#pragma once

// The hub side of the local users: registering a new user at the hub and changing the signed-in
// user's password there before changing it here. Both talk through a temporary hub client of their
// own and log nothing (no password may reach a log).

#include <string>

#include "hub/HubMessage.h"
#include "kit/Actor.h"
#include "kit/Asio.h"
#include "kit/Error.h"

namespace orv::executor {

class ExecutorHubUserError : public kit::Error {
 public:
  enum class Kind { unavailable };
  static constexpr const char* kUnavailableText =
      "中转站密码更新未确认，本地密码未修改。请确认中转站已更新并在线，再用相同的原密码和新密码重试。";

  explicit ExecutorHubUserError(Kind kind = Kind::unavailable)
      : kit::Error("hub_password_unconfirmed", kUnavailableText), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const std::string& errorDescription() const noexcept { return message(); }
  friend bool operator==(const ExecutorHubUserError& a, const ExecutorHubUserError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

// The hub's answer to one password change attempt: acknowledged once a "password_changed" for the
// attempt's request arrives with "ok" the JSON boolean true.
class PasswordReply : public kit::Actor {
 public:
  using Actor::Actor;
  asio::awaitable<void> accept(hub::HubMessage message, std::string requestID);
  asio::awaitable<bool> acknowledged();

  // The test itself, without the actor.
  static bool confirms(const hub::HubMessage& message, const std::string& requestID);

 private:
  asio::awaitable<void> doAccept(hub::HubMessage message, std::string requestID);
  asio::awaitable<bool> doAcknowledged();
  bool acknowledged_ = false;
};

}  // namespace orv::executor
