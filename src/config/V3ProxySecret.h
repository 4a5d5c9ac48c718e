#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace orv::config {

// The credentials of one proxy, as the user typed them. Each text has at most 1024 UTF-8 bytes and no
// control or format character; either may be empty. Never logged, never stored in a record.
class V3ProxySecret {
 public:
  static constexpr std::size_t kMaximumBytes = 1024;

  // Throws invalidValue when either text breaks the rule (or is not UTF-8).
  static V3ProxySecret make(std::string username, std::string password);

  const std::string& username() const noexcept { return username_; }
  const std::string& password() const noexcept { return password_; }

  friend bool operator==(const V3ProxySecret&, const V3ProxySecret&) = default;

 private:
  V3ProxySecret(std::string username, std::string password)
      : username_(std::move(username)), password_(std::move(password)) {}
  std::string username_;
  std::string password_;
};

}  // namespace orv::config
