#include "config/V3LocalSecretVault.h"

#include <exception>

namespace orv::config {

asio::awaitable<V3ResolvedProxySecret> V3LocalSecretVault::resolvedProxySecret(
    std::optional<V3SecretReference> existingReference, std::optional<std::string> usernameUpdate,
    std::optional<std::string> passwordUpdate, foundation::UserID userID, kit::Uuid proxyID) {
  std::optional<V3ProxySecret> stored;
  if (existingReference) {
    std::exception_ptr readError;
    try {
      stored = co_await readProxySecret(*existingReference, userID, proxyID);
    } catch (...) {
      readError = std::current_exception();
    }
    if (readError) {
      if (usernameUpdate && passwordUpdate && !usernameUpdate->empty() && !passwordUpdate->empty()) {
        co_return V3ResolvedProxySecretReplace{V3ProxySecret::make(*usernameUpdate, *passwordUpdate)};
      }
      std::rethrow_exception(readError);
    }
  }
  const std::string username = usernameUpdate ? *usernameUpdate : stored ? stored->username() : std::string();
  const std::string password = passwordUpdate ? *passwordUpdate : stored ? stored->password() : std::string();
  if (username.empty() && password.empty()) {
    if (existingReference) co_return V3ResolvedProxySecretBecomeAnonymous{};
    co_return V3ResolvedProxySecretUnchanged{};
  }
  if (stored && stored->username() == username && stored->password() == password) {
    co_return V3ResolvedProxySecretUnchanged{};
  }
  co_return V3ResolvedProxySecretReplace{V3ProxySecret::make(username, password)};
}

}  // namespace orv::config
