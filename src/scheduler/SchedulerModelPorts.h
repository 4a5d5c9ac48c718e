#pragma once

// The services the scheduler model drives, each as a small closure port, so that the model can be run
// without account pages, hub sockets or draw collection. The default of each (SchedulerModel.cpp) is
// the program's own service.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/V3LowQuotaNotice.h"
#include "config/V3ConfiguredAccountSessionPort.h"
#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalConfigurationServicePort.h"
#include "config/V3LocalProxyRecord.h"
#include "config/V3ProxySecret.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/UuidIdentifier.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "history/V3HistoryRuntimeDependencies.h"
#include "hub/HubClientConfiguration.h"
#include "hub/HubMessage.h"
#include "hub/HubTypes.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"
#include "platform/SchedulerSessionRestore.h"
#include "platform/V3AccountFormCommand.h"
#include "scheduler/SchedulerExecutionPorts.h"

namespace orv::config {
class V3LocalAccountLifecycleCoordinator;
class V3LocalConfigurationStore;
class V3LocalSecretVault;
}  // namespace orv::config

namespace orv::platform {
class V3AccountBrowserRuntime;
class V3AccountConfigurationFiles;
}  // namespace orv::platform

namespace orv::scheduler {

// What the model uses of the account web-session runtime (main thread).
struct SchedulerBrowsers {
  using Online = std::function<asio::awaitable<void>(foundation::AccountSessionIdentity)>;
  // The connection state the runtime reports with an offline session is not used by the model.
  using Offline = std::function<asio::awaitable<void>(foundation::AccountSessionIdentity)>;

  std::function<void(foundation::UserID, std::shared_ptr<platform::V3AccountConfigurationFiles>, std::function<bool()>)>
      authorize;
  std::function<void(foundation::UserID, Online, Offline)> observeSessions;
  std::function<bool(foundation::UserID, kit::Uuid)> hasExistingWeb;
  // Shows the account's live page again and checks its login; false when it has none.
  std::function<asio::awaitable<bool>(foundation::UserID, kit::Uuid)> presentExistingWeb;
  // Account pages shown again, logged out, captured, saved from a draft and edited.
  std::function<asio::awaitable<void>(foundation::UserID, kit::Uuid)> restoreWeb;
  std::function<asio::awaitable<bool>(foundation::UserID, kit::Uuid)> requestPlatformLogout;
  std::function<asio::awaitable<void>(foundation::UserID, foundation::AccountID)> logout;
  std::function<asio::awaitable<void>(foundation::UserID, platform::V3AccountFormCommand, std::function<void()> onSave,
                                      std::function<void()> onTemplate)>
      presentCapture;
  std::function<asio::awaitable<void>(foundation::UserID, platform::V3AccountFormCommand, std::function<void()> onVerified)>
      presentTemplateVerification;
  std::function<asio::awaitable<void>(foundation::UserID, kit::Uuid)> focusCapture;
  // An informational alert on the account's capture window; never fails.
  std::function<asio::awaitable<void>(foundation::UserID, kit::Uuid, std::string title, std::string detail)>
      presentCaptureNotice;
  // Stops and forgets the account's (or draft's) page, then removes its website data.
  std::function<asio::awaitable<void>(foundation::UserID, foundation::AccountID)> deleteAccount;
  std::function<asio::awaitable<bool>(foundation::UserID, kit::Uuid)> suspendDraftForSave;
  std::function<asio::awaitable<void>(foundation::UserID, kit::Uuid)> resumeDraftAfterFailedSave;
  std::function<asio::awaitable<void>(foundation::UserID, kit::Uuid)> promoteDraft;
  std::function<asio::awaitable<void>(foundation::UserID, config::V3LocalAccountRecord)> updateAccountConfiguration;
  std::function<asio::awaitable<foundation::AccountPlatformFacts>(foundation::UserID, kit::Uuid)> readPlatformFacts;
  // The session port of each user's lifecycle coordinator.
  std::function<config::V3ConfiguredAccountSessionPort()> sessionPort;
  // The command path's ports onto the account pages (each one left empty: the call fails).
  SchedulerExecutionPorts execution;
  // The runtime itself, where there is one (none with test ports).
  std::shared_ptr<platform::V3AccountBrowserRuntime> runtime;

  static SchedulerBrowsers of(std::shared_ptr<platform::V3AccountBrowserRuntime> runtime);
};

// What the model uses of one user's account lifecycle coordinator.
struct SchedulerLifecycle {
  std::function<asio::awaitable<void>()> recoverQuarantinedAccountsAfterStopped;
  std::function<asio::awaitable<foundation::AccountSessionIdentity>(foundation::AccountID,
                                                                     std::map<std::string, std::string>)>
      restoreSession;
  std::function<asio::awaitable<void>(std::optional<foundation::UserID>)> switchUser;
  // Logins, logouts and the edits that end or keep an account's session.
  std::function<asio::awaitable<foundation::AccountSessionIdentity>(foundation::AccountID)> login;
  std::function<asio::awaitable<void>(foundation::AccountID)> logout;
  std::function<asio::awaitable<void>(foundation::AccountID, config::V3LocalConfigurationServicePort)> deleteAccount;
  std::function<asio::awaitable<void>(config::V3LocalAccountRecord, std::uint64_t expectedRevision,
                                      std::optional<std::string> replacementPlatformPassword,
                                      config::V3LocalConfigurationServicePort, bool preservingSession)>
      updateAccount;
  std::function<asio::awaitable<void>(config::V3LocalProxyRecord, std::uint64_t expectedRevision,
                                      std::optional<config::V3ProxySecret> replacementSecret,
                                      config::V3LocalConfigurationServicePort, bool preservingSessions)>
      updateProxy;
  std::function<asio::awaitable<void>(kit::Uuid proxyID, config::V3LocalConfigurationServicePort)> deleteProxy;
  // The coordinator itself, where there is one.
  std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> coordinator;

  static SchedulerLifecycle of(std::shared_ptr<config::V3LocalAccountLifecycleCoordinator> coordinator);
};

// The cookie probe of the automatic session restore; never throws.
using SchedulerSessionProbe = std::function<asio::awaitable<platform::SchedulerSessionRestore::Outcome>(
    config::V3LocalAccountRecord, std::optional<config::V3LocalProxyRecord>, std::optional<config::V3ProxySecret>,
    std::shared_ptr<platform::V3AccountConfigurationFiles>)>;

// One hub group's client as the model uses it.
struct SchedulerHubClient {
  std::function<asio::awaitable<void>(std::string type, std::optional<std::string> period, hub::JSONObject data)> send;
  std::function<asio::awaitable<void>()> stop;
  // The handlers of application messages, roster changes and connection states (called off the main
  // thread), and the start; none: the client is not started.
  using OnMessage = std::function<asio::awaitable<void>(hub::HubMessage)>;
  using OnRoster = std::function<asio::awaitable<void>(std::vector<hub::HubPeer>)>;
  using OnState = std::function<asio::awaitable<void>(hub::HubConnectionState)>;
  std::function<asio::awaitable<void>(OnMessage, OnRoster, OnState)> setHandlers;
  std::function<asio::awaitable<void>()> start;
};
using SchedulerHubClientFactory =
    std::function<SchedulerHubClient(hub::HubClientConfiguration configuration, std::int64_t lastID)>;

// One user's draw history runtime as the model drives it.
struct SchedulerHistory {
  // The runtime's own port (start, route selection, snapshots).
  history::V3HistoryRuntimeConnection connection;
  std::function<asio::awaitable<void>(kit::Uuid userID)> activateUser;
  std::function<asio::awaitable<void>()> deactivateUser;
  std::function<asio::awaitable<void>()> proxyCatalogDidChange;
  std::function<asio::awaitable<void>(kit::Uuid proxyID)> proxyNodeConfigurationChanged;
  std::function<asio::awaitable<void>(kit::Uuid proxyID)> proxyNodeWasRemoved;
};
// Builds the history runtime over its folder and route document; throws what building it throws.
using SchedulerHistoryFactory = std::function<std::shared_ptr<SchedulerHistory>(
    std::filesystem::path root, std::filesystem::path selectionFile, history::V3HistoryRuntimeDependencies)>;
// Builds the draw timing runtime over its folder and returns the user's port; throws what building it
// throws.
using SchedulerTimingFactory = std::function<history::V3DrawTimingConnection(
    std::filesystem::path root, history::V3HistoryRuntimeConnection history, kit::Uuid userID)>;

}  // namespace orv::scheduler
