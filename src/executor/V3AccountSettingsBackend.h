#pragma once

// The port through which the account pages reach the application: accounts, drafts of new accounts,
// the proxy nodes an account may use, the account's web session, the capture of its API
// configuration and template verification. Callbacks handed to it may be kept and are called later
// on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageStream.h"
#include "executor/V3AccountInfoSnapshot.h"
#include "executor/V3ProxySettingsBackend.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"
#include "platform/V3AccountFormCommand.h"

namespace orv::platform {
class V3AccountConfigurationFiles;
}

namespace orv::executor {

class V3AccountSettingsBackend {
 public:
  virtual ~V3AccountSettingsBackend() = default;

  // The signed-in user's account configuration files; null when there are none.
  virtual std::shared_ptr<platform::V3AccountConfigurationFiles> configurationFiles() const = 0;
  // Starts verifying a public template in the account's page; `onVerified` runs when it succeeded.
  virtual asio::awaitable<void> verifyTemplate(platform::V3AccountFormCommand command,
                                               std::function<void()> onVerified) = 0;
  // Opens the account's page (the default).
  virtual asio::awaitable<void> loginAccount(kit::Uuid id);
  virtual asio::awaitable<void> openWeb(kit::Uuid id) = 0;
  // Default: the session is unavailable.
  virtual asio::awaitable<void> logoutPlatform(kit::Uuid id);
  // Opens the account's page (the default).
  virtual asio::awaitable<void> restoreWeb(kit::Uuid id);
  // Default: none.
  virtual asio::awaitable<std::vector<V3AccountInfoSnapshot>> existingWebAccounts();
  // Replaces the draft stored under `command.id`; revisionConflict means "try again later".
  // Default: keeps nothing and succeeds.
  virtual asio::awaitable<void> saveDraft(platform::V3AccountFormCommand command);
  // Default: none.
  virtual asio::awaitable<std::vector<platform::V3AccountDraftRecovery>> recoverableDrafts();
  // Default: the account is not found.
  virtual asio::awaitable<platform::V3AccountFormCommand> restoreDraft(kit::Uuid id);
  virtual asio::awaitable<void> openCapture(platform::V3AccountFormCommand command, std::function<void()> onSave,
                                            std::function<void()> onTemplate) = 0;
  // Never fails.
  virtual asio::awaitable<HomepageStream<std::vector<V3AccountInfoSnapshot>>> accountSnapshots() = 0;
  virtual asio::awaitable<std::vector<V3AccountInfoSnapshot>> listAccounts() = 0;
  // The nodes accounts may use (no history-dedicated ones), in order.
  virtual asio::awaitable<std::vector<V3ProxyNodeSnapshot>> listAccountProxies() = 0;
  virtual asio::awaitable<void> stopBrowser(kit::Uuid id) = 0;
  // Removes the draft under `id`, if any; never touches a saved account.
  virtual asio::awaitable<void> discardDraft(kit::Uuid id) = 0;
  // Updates the account `command.id` (from `expectedRevision`) or creates it.
  virtual asio::awaitable<void> saveAccount(platform::V3AccountFormCommand command) = 0;
  virtual asio::awaitable<void> deleteAccount(kit::Uuid id) = 0;
  virtual asio::awaitable<void> setEnabled(kit::Uuid id, bool enabled) = 0;
  // Passes a notice on to the account's capture window. Never fails; the default does nothing.
  virtual asio::awaitable<void> notifyCapture(kit::Uuid id, std::string title, std::string detail);
  // Default: nothing to show.
  virtual asio::awaitable<std::optional<std::string>> readPlatformPassword(kit::Uuid id);
};

}  // namespace orv::executor
