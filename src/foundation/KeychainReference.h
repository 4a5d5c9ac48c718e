#pragma once

// Names of the keychain items that hold an account's secrets. A reference is only a name: the type's
// prefix and a random UUID in lower-case canonical text, 57 characters; the secret never enters it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountConnectionConfigurationError.h"
#include "kit/Json.h"

namespace orv::foundation {

namespace detail {
// Whether the text is `prefix` (exact case) followed by a UUID in canonical lower-case text, nothing else.
bool isCanonicalReference(std::string_view text, std::string_view prefix);
std::string randomReference(std::string_view prefix);
}  // namespace detail

// One reference type per kind of secret; `Kind` gives the prefix, the refusal and the JSON message.
template <class Kind>
class KeychainReference {
 public:
  static constexpr std::string_view kPrefix = Kind::kPrefix;

  // The text unchanged when it is a canonical reference of this kind, else no value.
  static std::optional<KeychainReference> make(std::string_view text) {
    if (!detail::isCanonicalReference(text, kPrefix)) return std::nullopt;
    return KeychainReference(std::string(text));
  }
  // The same; throws AccountConnectionConfigurationError with the kind's case.
  static KeychainReference validating(std::string_view text) {
    auto reference = make(text);
    if (!reference) throw AccountConnectionConfigurationError(typename Kind::Failure{});
    return std::move(*reference);
  }
  // A new reference with a fresh random UUID.
  static KeychainReference generate() { return KeychainReference(detail::randomReference(kPrefix)); }

  const std::string& rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const KeychainReference&, const KeychainReference&) = default;

  // JSON: a bare string; anything but a canonical reference of this kind is dataCorrupted with the
  // kind's message.
  friend kit::json::Value toJson(const KeychainReference& reference) {
    return kit::json::Value(reference.rawValue_);
  }
  friend KeychainReference fromJson(const kit::json::Value& value, kit::json::Tag<KeychainReference>) {
    auto reference = value.isString() ? make(value.asString()) : std::nullopt;
    if (!reference) {
      throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", std::string(Kind::kJsonMessage));
    }
    return std::move(*reference);
  }

 private:
  explicit KeychainReference(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

struct PlatformPasswordReferenceKind {
  static constexpr std::string_view kPrefix = "platform-password.v1.";
  static constexpr std::string_view kJsonMessage = "平台密码 Keychain 引用无效";
  using Failure = AccountConnectionConfigurationError::InvalidPlatformPasswordKeychainReference;
};

struct ProxyCredentialsReferenceKind {
  static constexpr std::string_view kPrefix = "proxy-credentials.v1.";
  static constexpr std::string_view kJsonMessage = "代理凭据 Keychain 引用无效";
  using Failure = AccountConnectionConfigurationError::InvalidProxyCredentialsKeychainReference;
};

// The keychain item of an account's platform password: "platform-password.v1.<uuid>".
using PlatformPasswordKeychainReference = KeychainReference<PlatformPasswordReferenceKind>;
// The keychain item of a proxy's user name and password: "proxy-credentials.v1.<uuid>".
using ProxyCredentialsKeychainReference = KeychainReference<ProxyCredentialsReferenceKind>;

}  // namespace orv::foundation

template <class Kind>
struct std::hash<orv::foundation::KeychainReference<Kind>> {
  std::size_t operator()(const orv::foundation::KeychainReference<Kind>& r) const noexcept {
    return std::hash<std::string>{}(r.rawValue());
  }
};
