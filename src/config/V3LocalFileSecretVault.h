#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/V3LocalSecretVault.h"
#include "kit/FileSystem.h"
#include "kit/SecretItemStore.h"

namespace orv::config {

// The program's vault: one JSON document, "local-secrets.v1.json", beside the configuration file.
// User passwords are kept as verifiers; remembered, platform and proxy passwords as protected values:
// AES-256-GCM under a random key that lives in the desktop's secret service, each value bound to the
// entry that holds it. Older documents that hold passwords in the clear are read, and every write
// leaves none. The document is read afresh by every operation; a file or folder that is not the
// effective user's alone, a link or an extended ACL makes the call credentialUnavailable, and nothing
// replaces a document that does not decode. Calls run on `blockingPool`, one at a time.
class V3LocalFileSecretVault final : public V3LocalSecretVault, public V3RememberedUserPasswordVault {
 public:
  static constexpr std::int64_t kDefaultIterations = 600'000;
  static constexpr std::uint64_t kMaximumFileSize = 67'108'864;
  // Where the key of the protected values lives in the secret service.
  static constexpr std::string_view kKeyService = "com.velk.orvane28.split.scheduler.local-secrets-key.v1";
  static constexpr std::string_view kKeyAccount = "aes-256-gcm.v1";

  struct Options {
    // PBKDF2 rounds of new verifiers, held within 10,000 to 2,000,000.
    std::int64_t iterations = kDefaultIterations;
    kit::FileSystem* fileSystem = &kit::FileSystem::real();
  };

  V3LocalFileSecretVault(std::filesystem::path fileURL, std::shared_ptr<kit::SecretItemStore> keyItems,
                         asio::any_io_executor blockingPool, Options options);

  const std::filesystem::path& fileURL() const { return fileURL_; }
  std::int64_t iterations() const { return iterations_; }

  // Whether the document holds a password entry (either form) for the user.
  asio::awaitable<bool> hasUserPassword(foundation::UserID userID);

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

  // The document's reader, for tests and fuzzing: throws what reading a file with these bytes throws.
  static void decodeDocumentForTesting(std::string_view bytes);

  struct Impl;

 private:
  template <class F>
  auto blocking(F f);

  std::filesystem::path fileURL_;
  std::int64_t iterations_;
  std::shared_ptr<Impl> impl_;
  asio::any_io_executor pool_;
};

}  // namespace orv::config
