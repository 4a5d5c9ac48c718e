#include "executor/V3AccountSettingsBackend.h"

#include "config/V3LocalConfigurationError.h"

namespace orv::executor {

using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;

asio::awaitable<void> V3AccountSettingsBackend::loginAccount(kit::Uuid id) { co_await openWeb(id); }

asio::awaitable<void> V3AccountSettingsBackend::logoutPlatform(kit::Uuid) {
  throw V3LocalConfigurationException(V3LocalConfigurationError::sessionUnavailable);
  co_return;
}

asio::awaitable<void> V3AccountSettingsBackend::restoreWeb(kit::Uuid id) { co_await openWeb(id); }

asio::awaitable<std::vector<V3AccountInfoSnapshot>> V3AccountSettingsBackend::existingWebAccounts() {
  co_return std::vector<V3AccountInfoSnapshot>{};
}

asio::awaitable<void> V3AccountSettingsBackend::saveDraft(platform::V3AccountFormCommand) { co_return; }

asio::awaitable<std::vector<platform::V3AccountDraftRecovery>> V3AccountSettingsBackend::recoverableDrafts() {
  co_return std::vector<platform::V3AccountDraftRecovery>{};
}

asio::awaitable<platform::V3AccountFormCommand> V3AccountSettingsBackend::restoreDraft(kit::Uuid) {
  throw V3LocalConfigurationException(V3LocalConfigurationError::accountNotFound);
  co_return platform::V3AccountFormCommand{};
}

asio::awaitable<void> V3AccountSettingsBackend::notifyCapture(kit::Uuid, std::string, std::string) { co_return; }

asio::awaitable<std::optional<std::string>> V3AccountSettingsBackend::readPlatformPassword(kit::Uuid) {
  co_return std::nullopt;
}

}  // namespace orv::executor
