#pragma once

#include <optional>
#include <string>
#include <variant>

#include "config/V3ProxySecret.h"
#include "config/V3SecretReference.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::config {

// Who owns a referenced secret: an account's platform password or a proxy's credentials.
struct V3SecretOwnerAccount {
  foundation::UserID userID;
  foundation::AccountID accountID;
  friend bool operator==(const V3SecretOwnerAccount&, const V3SecretOwnerAccount&) = default;
};
struct V3SecretOwnerProxy {
  foundation::UserID userID;
  kit::Uuid proxyID;
  friend bool operator==(const V3SecretOwnerProxy&, const V3SecretOwnerProxy&) = default;
};
using V3SecretOwner = std::variant<V3SecretOwnerAccount, V3SecretOwnerProxy>;

// What a proxy edit does to the stored credentials.
struct V3ResolvedProxySecretReplace {
  V3ProxySecret secret;
  friend bool operator==(const V3ResolvedProxySecretReplace&, const V3ResolvedProxySecretReplace&) = default;
};
struct V3ResolvedProxySecretUnchanged {
  friend bool operator==(const V3ResolvedProxySecretUnchanged&, const V3ResolvedProxySecretUnchanged&) = default;
};
struct V3ResolvedProxySecretBecomeAnonymous {
  friend bool operator==(const V3ResolvedProxySecretBecomeAnonymous&,
                         const V3ResolvedProxySecretBecomeAnonymous&) = default;
};
using V3ResolvedProxySecret =
    std::variant<V3ResolvedProxySecretReplace, V3ResolvedProxySecretUnchanged, V3ResolvedProxySecretBecomeAnonymous>;

// Where every password lives. User passwords only as verifiers; platform passwords and proxy
// credentials readable again, under a fresh reference per stored secret, never in the clear. Every
// operation is serialised within the vault and runs its blocking work off the caller's strand; errors
// are V3LocalConfigurationException.
class V3LocalSecretVault {
 public:
  virtual ~V3LocalSecretVault() = default;

  virtual asio::awaitable<void> enrollUserPassword(std::string password, foundation::UserID userID) = 0;
  // authenticationFailed for a wrong password and for a user without one.
  virtual asio::awaitable<void> verifyUserPassword(std::string password, foundation::UserID userID) = 0;
  virtual asio::awaitable<void> replaceUserPassword(std::string password, foundation::UserID userID) = 0;
  // Succeeds when there is no password.
  virtual asio::awaitable<void> removeUserPassword(foundation::UserID userID) = 0;
  virtual asio::awaitable<V3SecretReference> stagePlatformPassword(std::string password, foundation::UserID userID,
                                                                   foundation::AccountID accountID) = 0;
  virtual asio::awaitable<V3SecretReference> stageProxySecret(V3ProxySecret secret, foundation::UserID userID,
                                                              kit::Uuid proxyID) = 0;
  // userScopeMismatch when the secret belongs to another owner.
  virtual asio::awaitable<std::string> readPlatformPassword(V3SecretReference reference, foundation::UserID userID,
                                                            foundation::AccountID accountID) = 0;
  virtual asio::awaitable<V3ProxySecret> readProxySecret(V3SecretReference reference, foundation::UserID userID,
                                                         kit::Uuid proxyID) = 0;
  // Succeeds when nothing is stored; userScopeMismatch (nothing removed) for another owner's secret.
  virtual asio::awaitable<void> removeSecret(V3SecretReference reference, V3SecretOwner expectedOwner) = 0;

  // Decides what a proxy edit does to its credentials; reads only. An absent update keeps the stored
  // value, an empty one sets none.
  asio::awaitable<V3ResolvedProxySecret> resolvedProxySecret(std::optional<V3SecretReference> existingReference,
                                                             std::optional<std::string> usernameUpdate,
                                                             std::optional<std::string> passwordUpdate,
                                                             foundation::UserID userID, kit::Uuid proxyID);
};

// The remembered login password of a local user, which the login window fills in.
class V3RememberedUserPasswordVault {
 public:
  virtual ~V3RememberedUserPasswordVault() = default;
  virtual asio::awaitable<void> saveRememberedPassword(std::string password, foundation::UserID userID) = 0;
  virtual asio::awaitable<std::optional<std::string>> rememberedPassword(foundation::UserID userID) = 0;
  virtual asio::awaitable<void> removeRememberedPassword(foundation::UserID userID) = 0;
};

}  // namespace orv::config
