#pragma once

// The executor's gate to the local users of this machine: lists them, registers one, checks a
// password, remembers the last signed-in user ("remembered-user" in the data root, an upper-case UUID
// and nothing else) and, on request, that user's password (in the vault), changes a password, deletes
// a user, and turns the errors into the login window's texts. Main thread only; no cache: every call
// reads the store, the vault or the file again.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalUserRecord.h"
#include "kit/Asio.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::config {
class V3LocalConfigurationStore;
class V3LocalConfigurationService;
class V3LocalFileSecretVault;
}  // namespace orv::config

namespace orv::executor {

class ExecutorUserAccess {
 public:
  static constexpr const char* kRememberedFileName = "remembered-user";
  static constexpr const char* kStorageFailureSuffix = "未完成，请检查本地数据是否可读写。";

  ExecutorUserAccess(std::shared_ptr<config::V3LocalConfigurationStore> store,
                     std::shared_ptr<config::V3LocalFileSecretVault> vault,
                     std::shared_ptr<config::V3LocalConfigurationService> service, const std::filesystem::path& root,
                     kit::FileSystem& files = kit::FileSystem::real());

  const std::filesystem::path& rememberedFile() const { return rememberedFile_; }
  bool registering() const { return registering_; }

  // The active users in a file browser's name order; the migrated user only once it has a password.
  asio::awaitable<std::vector<config::V3LocalUserRecord>> users();
  // Throws V3LocalConfigurationException: revisionConflict while another registration runs,
  // invalidValue for a blank name or an empty password, duplicateIdentity for a listed name (case
  // ignored); the services' errors.
  asio::awaitable<config::V3LocalUserRecord> registerUser(std::string displayName, std::string password);
  // The user's display name; authenticationFailed for an unknown user or a wrong password.
  asio::awaitable<std::string> authenticate(kit::Uuid userID, std::string password);
  // The user named by "remembered-user"; none when the file is missing, unreadable or not exactly a UUID.
  std::optional<kit::Uuid> preferredUserID() const;
  asio::awaitable<std::optional<std::string>> rememberedPassword(kit::Uuid userID);
  // Stores (remembers) or removes the user's remembered password, then names the user in the file.
  asio::awaitable<void> setRememberedLogin(kit::Uuid userID, std::string password, bool remembers);
  // Changes the password; a remembered password of the remembered user is replaced by the new one, and
  // none is stored for a user who never asked for it.
  asio::awaitable<void> changeLocalPassword(kit::Uuid userID, std::string current, std::string replacement);
  // Deletes the local user (not its hub registration); the file goes when it names that user.
  asio::awaitable<void> deleteLocalUser(kit::Uuid userID);

  // The login window's text for an error of these operations.
  static std::string message(std::exception_ptr error, const std::string& action);

 private:
  std::shared_ptr<config::V3LocalConfigurationStore> store_;
  std::shared_ptr<config::V3LocalFileSecretVault> vault_;
  std::shared_ptr<config::V3LocalConfigurationService> service_;
  std::filesystem::path rememberedFile_;
  kit::FileSystem& files_;
  bool registering_ = false;
};

}  // namespace orv::executor
