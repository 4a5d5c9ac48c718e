#pragma once

// Names of the keychain items that hold an account's secrets. A reference is only a name: the type's
// prefix and a random UUID in lower-case canonical text, 57 characters; the secret never enters it.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/ConnectionText.h"

namespace orv::foundation {

namespace detail {
// Whether the text is `prefix` (exact case) followed by a UUID in canonical lower-case text, nothing else.
bool isCanonicalReference(std::string_view text, std::string_view prefix);
std::string randomReference(std::string_view prefix);
}  // namespace detail

// One reference type per kind of secret; `Kind` gives the prefix, the refusal and the JSON message.
template <class Kind>
class KeychainReference : public ConnectionText<KeychainReference<Kind>> {
 public:
  static constexpr std::string_view kPrefix = Kind::kPrefix;
  using Failure = typename Kind::Failure;
  static constexpr std::string_view kJsonMessage = Kind::kJsonMessage;

  // The text unchanged when it is a canonical reference of this kind.
  static std::optional<std::string> normalized(std::string_view text) {
    if (!detail::isCanonicalReference(text, kPrefix)) return std::nullopt;
    return std::string(text);
  }
  // A new reference with a fresh random UUID.
  static KeychainReference generate() { return *KeychainReference::make(detail::randomReference(kPrefix)); }

 private:
  friend class ConnectionText<KeychainReference<Kind>>;
  KeychainReference() = default;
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
