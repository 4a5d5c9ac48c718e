#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Json.h"

namespace orv::config {

// The validated name of one stored secret: "platform-password.v1." or "proxy-credentials.v1."
// followed by a UUID in lower-case canonical text, 57 characters. Records keep the name, never the secret.
class V3SecretReference {
 public:
  enum class Kind { platformPassword, proxyCredentials };

  static constexpr std::string_view kPlatformPasswordPrefix = "platform-password.v1.";
  static constexpr std::string_view kProxyCredentialsPrefix = "proxy-credentials.v1.";

  // The reference for a text of that exact form; no value for anything else (other case, braces,
  // blanks, a bare prefix).
  static std::optional<V3SecretReference> make(std::string_view rawValue);
  // A new reference of that kind with a fresh random UUID.
  static V3SecretReference random(Kind kind);

  const std::string& rawValue() const noexcept { return rawValue_; }
  Kind kind() const noexcept;

  friend bool operator==(const V3SecretReference&, const V3SecretReference&) = default;

 private:
  explicit V3SecretReference(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// A bare string; a string that is not a reference is dataCorrupted.
kit::json::Value toJson(const V3SecretReference& reference);
V3SecretReference fromJson(const kit::json::Value& value, kit::json::Tag<V3SecretReference>);

}  // namespace orv::config

template <>
struct std::hash<orv::config::V3SecretReference> {
  std::size_t operator()(const orv::config::V3SecretReference& reference) const noexcept {
    return std::hash<std::string>{}(reference.rawValue());
  }
};
