#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/V3LocalSecretVault.h"
#include "kit/SecretItemStore.h"

namespace orv::config {

// The vault over the desktop's secret service: one item per secret, found by (service, account) with
// the services of V3LocalConfigurationIdentity. User passwords are verifier items, remembered passwords
// plain item data, platform passwords and proxy credentials owner-scoped payloads under their reference.
// Refuses an empty password or one over 1024 characters, a second enrolment and a replacement without a
// verifier. The item store's calls run on `blockingPool`, one at a time.
class V3SystemLocalSecretVault final : public V3LocalSecretVault, public V3RememberedUserPasswordVault {
 public:
  // `iterations` below 10,000 is raised to 10,000.
  V3SystemLocalSecretVault(std::shared_ptr<kit::SecretItemStore> items, asio::any_io_executor blockingPool,
                           std::int64_t iterations);

  std::int64_t iterations() const { return iterations_; }

  asio::awaitable<void> enrollUserPassword(std::string password, foundation::UserID userID) override;
  asio::awaitable<void> verifyUserPassword(std::string password, foundation::UserID userID) override;
  asio::awaitable<void> replaceUserPassword(std::string password, foundation::UserID userID) override;
  asio::awaitable<void> removeUserPassword(foundation::UserID userID) override;
  asio::awaitable<V3SecretReference> stagePlatformPassword(std::string password, foundation::UserID userID,
                                                           foundation::AccountID accountID) override;
  asio::awaitable<V3SecretReference> stageProxySecret(V3ProxySecret secret, foundation::UserID userID,
                                                      kit::Uuid proxyID) override;
  asio::awaitable<std::string> readPlatformPassword(V3SecretReference reference, foundation::UserID userID,
                                                    foundation::AccountID accountID) override;
  asio::awaitable<V3ProxySecret> readProxySecret(V3SecretReference reference, foundation::UserID userID,
                                                 kit::Uuid proxyID) override;
  asio::awaitable<void> removeSecret(V3SecretReference reference, V3SecretOwner expectedOwner) override;

  asio::awaitable<void> saveRememberedPassword(std::string password, foundation::UserID userID) override;
  asio::awaitable<std::optional<std::string>> rememberedPassword(foundation::UserID userID) override;
  asio::awaitable<void> removeRememberedPassword(foundation::UserID userID) override;

 private:
  template <class F>
  auto blocking(F f);

  std::shared_ptr<kit::SecretItemStore> items_;
  asio::any_io_executor pool_;
  std::int64_t iterations_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

}  // namespace orv::config
