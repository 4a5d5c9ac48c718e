#include "executor/ExecutorUserAccess.h"

#include <algorithm>
#include <cerrno>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalFileSecretVault.h"
#include "executor/ExecutorMigration.h"
#include "kit/AtomicFile.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Text.h"

namespace orv::executor {

namespace {

using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;

// The file holds 36 characters; anything much longer is not a remembered user.
constexpr std::size_t kRememberedReadCap = 4096;

struct RegistrationGuard {
  explicit RegistrationGuard(bool& flag) : flag(flag) { flag = true; }
  ~RegistrationGuard() { flag = false; }
  bool& flag;
};

}  // namespace

ExecutorUserAccess::ExecutorUserAccess(std::shared_ptr<config::V3LocalConfigurationStore> store,
                                       std::shared_ptr<config::V3LocalFileSecretVault> vault,
                                       std::shared_ptr<config::V3LocalConfigurationService> service,
                                       const std::filesystem::path& root, kit::FileSystem& files)
    : store_(std::move(store)),
      vault_(std::move(vault)),
      service_(std::move(service)),
      rememberedFile_(root / kRememberedFileName),
      files_(files) {}

asio::awaitable<std::vector<config::V3LocalUserRecord>> ExecutorUserAccess::users() {
  const auto snapshot = co_await store_->snapshot();
  std::vector<config::V3LocalUserRecord> listed;
  for (const auto& user : snapshot.users) {
    if (user.lifecycle != config::V3ConfiguredAccountLifecycle::active) continue;
    if (user.userID.rawValue() == ExecutorMigration::user()) {
      bool hasPassword = false;
      try {
        hasPassword = co_await vault_->hasUserPassword(user.userID);
      } catch (...) {
        hasPassword = false;  // an unreadable vault hides the migrated user
      }
      if (!hasPassword) continue;
    }
    listed.push_back(user);
  }
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    return kit::text::compareLocalizedStandard(a.displayName, b.displayName) < 0;
  });
  co_return listed;
}

asio::awaitable<config::V3LocalUserRecord> ExecutorUserAccess::registerUser(std::string displayName,
                                                                            std::string password) {
  if (registering_) throw V3LocalConfigurationException(V3LocalConfigurationError::revisionConflict);
  RegistrationGuard guard(registering_);
  const std::string name = kit::text::trim(displayName);
  if (name.empty() || password.empty()) throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
  for (const auto& user : co_await users()) {
    if (kit::text::equalsIgnoringCase(user.displayName, name)) {
      throw V3LocalConfigurationException(V3LocalConfigurationError::duplicateIdentity);
    }
  }
  const foundation::UserID legacy(ExecutorMigration::user());
  if (const auto record = co_await store_->user(legacy);
      record && record->lifecycle == config::V3ConfiguredAccountLifecycle::active &&
      !(co_await vault_->hasUserPassword(legacy))) {
    co_await store_->renameLocalUser(legacy, name);
    co_await vault_->enrollUserPassword(password, legacy);
    co_return co_await service_->authenticateUser(legacy, password);
  }
  const foundation::UserID created(kit::Uuid::random());
  co_await service_->createUser(created, name, password);
  co_return co_await service_->authenticateUser(created, password);
}

asio::awaitable<std::string> ExecutorUserAccess::authenticate(kit::Uuid userID, std::string password) {
  const auto record = co_await service_->authenticateUser(foundation::UserID(userID), std::move(password));
  co_return record.displayName;
}

std::optional<kit::Uuid> ExecutorUserAccess::preferredUserID() const {
  try {
    const auto text = kit::readFileIfPresent(rememberedFile_, kRememberedReadCap, files_);
    if (!text || text->size() != 36) return std::nullopt;
    return kit::Uuid::parse(*text);
  } catch (...) {
    return std::nullopt;
  }
}

asio::awaitable<std::optional<std::string>> ExecutorUserAccess::rememberedPassword(kit::Uuid userID) {
  co_return co_await vault_->rememberedPassword(foundation::UserID(userID));
}

asio::awaitable<void> ExecutorUserAccess::setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) {
  if (remembers) {
    co_await vault_->saveRememberedPassword(std::move(password), foundation::UserID(userID));
  } else {
    co_await vault_->removeRememberedPassword(foundation::UserID(userID));
  }
  kit::AtomicFile::write(rememberedFile_, userID.upperString(), files_);
}

asio::awaitable<void> ExecutorUserAccess::changeLocalPassword(kit::Uuid userID, std::string current,
                                                              std::string replacement) {
  const foundation::UserID user(userID);
  co_await service_->changeUserPassword(user, std::move(current), replacement);
  if (preferredUserID() != userID) co_return;
  // Only a password the user asked to remember is replaced; none is stored for one who never did.
  if (!(co_await vault_->rememberedPassword(user))) co_return;
  co_await vault_->saveRememberedPassword(std::move(replacement), user);
}

asio::awaitable<void> ExecutorUserAccess::deleteLocalUser(kit::Uuid userID) {
  co_await service_->deleteUser(foundation::UserID(userID), []() -> asio::awaitable<void> { co_return; });
  if (preferredUserID() != userID) co_return;
  if (const int removed = files_.unlink(rememberedFile_); removed < 0 && removed != -ENOENT) {
    throw kit::FileError::fromSystem(-removed, rememberedFile_, "unlink");
  }
}

std::string ExecutorUserAccess::message(std::exception_ptr error, const std::string& action) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const V3LocalConfigurationException& e) {
    switch (e.error()) {
      case V3LocalConfigurationError::invalidValue:
        return "请检查用户名和密码。";
      case V3LocalConfigurationError::duplicateIdentity:
        return "该用户名已存在。";
      case V3LocalConfigurationError::authenticationFailed:
        return "用户或密码不正确。";
      default:
        break;
    }
  } catch (...) {
  }
  return action + kStorageFailureSuffix;
}

}  // namespace orv::executor
