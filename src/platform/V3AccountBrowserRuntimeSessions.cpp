// Opening, stopping and ending account sessions: the session port, the entry open, the teardown,
// platform and local logout, deletion, user switches and proxy changes.

#include <boost/asio/this_coro.hpp>

#include "browser/AccountProxyConfiguration.h"
#include "browser/TrustedWebOrigin.h"
#include "browser/V3AccountBrowserWindows.h"
#include "browser/V3CaptureCredentials.h"
#include "config/V3LocalConfigurationError.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/KeychainReference.h"
#include "kit/Url.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3AccountWebKitDataStoreCleaner.h"

namespace orv::platform {
namespace resources {
extern const std::string_view kLogoutTriggerScript;
extern const std::string_view kLoginPageProbeScript;
}  // namespace resources

namespace {

[[noreturn]] void sessionsFail(config::V3LocalConfigurationError error) {
  throw config::V3LocalConfigurationException(error);
}

// Removes the account from the opens in progress on every way out.
struct PendingOpen {
  std::set<kit::Uuid>& pending;
  kit::Uuid id;
  ~PendingOpen() { pending.erase(id); }
};

std::string lastSix(const kit::Uuid& id) {
  const auto text = id.upperString();
  return text.substr(text.size() - 6);
}

}  // namespace

void V3AccountBrowserRuntime::useAccountPageCalls() {
  page.navigate = [](Entry& entry, const std::string& url) {
    if (entry.browser) entry.browser->navigate(url);
  };
  page.script = [](Entry& entry, std::string script,
                   kit::json::Value arguments) -> asio::awaitable<std::optional<kit::json::Value>> {
    if (!entry.browser) co_return std::nullopt;
    co_return co_await entry.browser->callReadOnlyJavaScript(std::move(script), std::move(arguments));
  };
  page.trustedScript = [](Entry& entry, std::string script,
                          kit::json::Value arguments) -> asio::awaitable<std::optional<kit::json::Value>> {
    if (!entry.browser) co_return std::nullopt;
    co_return co_await entry.browser->callTrustedMainDocumentReadOnlyJavaScript(std::move(script), std::move(arguments));
  };
  page.click = [](Entry& entry, std::string target, std::string label) -> asio::awaitable<bool> {
    if (!entry.browser) co_return false;
    co_return co_await entry.browser->activateCapturedPageNavigation(std::move(target), std::move(label));
  };
  page.stop = [](Entry& entry) {
    if (entry.browser) {
      entry.browser->stop();
      entry.browser->detachFromDisplay();
    }
  };
  page.removeWebsiteData = [](Entry& entry) -> asio::awaitable<bool> {
    if (!entry.browser) co_return true;
    co_return co_await entry.browser->removeOwnedWebsiteDataAndVerify();
  };
}

void V3AccountBrowserRuntime::useAccountPageFactory(browser::HumanVerifiedCaptureBrowser::Options options) {
  V3AccountWebKitDataStoreCleaner::Settings cleaning;
  cleaning.dataStoreRoot = options.dataStoreRoot;
  cleaning.clock = &clock_;
  cleanWebData = [cleaning](foundation::UserID userID, foundation::AccountID accountID) {
    return V3AccountWebKitDataStoreCleaner::clean(userID.rawValue(), accountID.rawValue(), cleaning);
  };
  makePage = [options](const OpenRequest& request) -> asio::awaitable<std::shared_ptr<browser::HumanVerifiedCaptureBrowser>> {
    const auto id = request.command.id;
    const auto instance = foundation::AccountInstanceID::validating(id.upperString());
    const auto platformReference = foundation::PlatformPasswordKeychainReference::validating(
        std::string(foundation::PlatformPasswordKeychainReference::kPrefix) + id.lowerString());
    auto material = std::make_shared<browser::V3CaptureCredentials>(instance, platformReference,
                                                                    request.command.settings.loginAccount, request.password,
                                                                    request.proxyReference, request.proxyCredential);
    std::optional<browser::AccountProxyConfiguration> proxy;
    if (!request.proxy) {
      proxy.emplace(browser::AccountProxyConfiguration::Kind::direct);
    } else {
      proxy.emplace(request.proxy->kind == config::V3ProxyKind::socks5 ? browser::AccountProxyConfiguration::Kind::socks5
                                                                       : browser::AccountProxyConfiguration::Kind::httpConnect,
                    request.proxy->host, request.proxy->port, request.proxyReference);
    }
    const auto store = browser::AccountWebKitProfileIdentifier::make(request.userID, foundation::AccountID(id));
    co_return std::make_shared<browser::HumanVerifiedCaptureBrowser>(request.userID.rawValue(), instance, request.generation,
                                                                    request.command.settings.loginURL, *proxy,
                                                                    platformReference, store, material, *material, options);
  };
}

config::V3ConfiguredAccountSessionPort V3AccountBrowserRuntime::sessionPort() {
  config::V3ConfiguredAccountSessionPort port;
  port.login = [this](config::V3AccountLoginConfiguration configuration, kit::Uuid attempt) {
    return login(std::move(configuration), attempt);
  };
  port.revoke = [this](foundation::AccountSessionIdentity identity, kit::Uuid attempt) { return revoke(identity, attempt); };
  port.logout = [this](foundation::UserID userID, foundation::AccountID accountID) { return logout(userID, accountID); };
  port.deleteAccount = [this](foundation::UserID userID, foundation::AccountID accountID) {
    return deleteAccount(userID, accountID);
  };
  port.switchUser = [this](std::optional<foundation::UserID> userID) { return switchUser(userID); };
  return port;
}

asio::awaitable<foundation::AccountSessionIdentity> V3AccountBrowserRuntime::login(
    config::V3AccountLoginConfiguration configuration, kit::Uuid) {
  const auto& account = configuration.account();
  if (!account.settings || account.proxyBindingCleared.value_or(false)) {
    sessionsFail(config::V3LocalConfigurationError::invalidValue);
  }
  V3AccountFormCommand command;
  command.id = account.accountID.rawValue();
  command.expectedRevision = account.revision;
  command.name = account.displayName;
  command.settings = *account.settings;
  command.proxyID = account.proxyID;
  auto entry = co_await open(account.userID, std::move(command), true);
  if (!configuration.restoredFacts) {
    startLoginHealth(entry);
    if (configuration.presentsWindow) showWeb(entry);
    co_return entry->identity;
  }
  if (!(co_await recoverSession(entry, false, false, false))) sessionsFail(config::V3LocalConfigurationError::sessionUnavailable);
  startLoginHealth(entry);
  if (configuration.presentsWindow) showWeb(entry);
  co_return entry->identity;
}

asio::awaitable<void> V3AccountBrowserRuntime::revoke(foundation::AccountSessionIdentity identity, kit::Uuid) {
  const auto found = entry(identity.accountID.rawValue());
  if (found && found->identity == identity) {
    co_await stop(identity.userID, identity.accountID.rawValue(), "revoke(identity:authorizationAttemptID:)");
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::logout(foundation::UserID userID, foundation::AccountID accountID) {
  co_await stop(userID, accountID.rawValue(), "logout(userID:accountID:)");
}

asio::awaitable<void> V3AccountBrowserRuntime::deleteAccount(foundation::UserID userID, foundation::AccountID accountID) {
  const auto id = accountID.rawValue();
  auto found = entry(id);
  if (found && !(found->userID == userID)) found.reset();
  co_await stop(userID, id, "deleteAccount(userID:accountID:)");
  if (found && page.removeWebsiteData) {
    if (!(co_await page.removeWebsiteData(*found))) {
      throw V3AccountWebKitDataStoreCleanerFailure(V3AccountWebKitDataStoreCleanerError::verificationFailed);
    }
  }
  if (cleanWebData) co_await cleanWebData(userID, accountID);
}

asio::awaitable<void> V3AccountBrowserRuntime::switchUser(std::optional<foundation::UserID> userID) {
  std::vector<std::shared_ptr<Entry>> snapshot;
  for (const auto& [id, entry] : entries_) snapshot.push_back(entry);
  for (const auto& entry : snapshot) {
    if (userID && entry->userID == *userID) continue;
    co_await stop(entry->userID, entry->command.id, "switchUser(to:)");
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::stopUser(foundation::UserID userID) {
  if (const auto it = authorizations_.find(userID);
      it != authorizations_.end() && !(it->second.isCurrent && it->second.isCurrent())) {
    authorizations_.erase(it);
  }
  if (const auto it = factHandlers_.find(userID);
      it != factHandlers_.end() && !(it->second.isCurrent && it->second.isCurrent())) {
    factHandlers_.erase(it);
  }
  std::vector<std::shared_ptr<Entry>> snapshot;
  for (const auto& [id, entry] : entries_) snapshot.push_back(entry);
  for (const auto& entry : snapshot) {
    if (!(entry->userID == userID) || (entry->isCurrent && entry->isCurrent())) continue;
    co_await stop(entry->userID, entry->command.id, "stopUser(_:)");
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::stopProxySessions(foundation::UserID userID, kit::Uuid proxyID) {
  std::vector<std::shared_ptr<Entry>> snapshot;
  for (const auto& [id, entry] : entries_) snapshot.push_back(entry);
  for (const auto& entry : snapshot) {
    if (!(entry->userID == userID) || entry->command.proxyID != proxyID) continue;
    co_await stop(entry->userID, entry->command.id, "stopProxySessions(userID:proxyID:)");
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::proxyChanged(foundation::UserID userID, kit::Uuid proxyID) {
  std::vector<std::shared_ptr<Entry>> affected;
  for (const auto& [id, entry] : entries_) {
    if (entry->userID == userID && entry->command.proxyID == proxyID) affected.push_back(entry);
  }
  if (affected.empty()) co_return;
  std::optional<config::V3LocalProxyRecord> record;
  if (store) record = co_await store->proxy(userID, proxyID);
  const bool usable = record && record->lifecycle == config::V3ConfiguredAccountLifecycle::active && !record->historyDedicated;
  for (const auto& entry : affected) {
    if (!(co_await current(entry))) continue;
    if (usable) {
      co_await applyProxy(record, entry);
    } else {
      co_await stop(entry->userID, entry->command.id, "proxyChanged(userID:proxyID:)");
    }
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::applyProxy(std::optional<config::V3LocalProxyRecord> record,
                                                          std::shared_ptr<Entry> entry) {
  if (record && (!(record->userID == entry->userID) || record->lifecycle != config::V3ConfiguredAccountLifecycle::active ||
                 record->historyDedicated)) {
    sessionsFail(config::V3LocalConfigurationError::proxyNotFound);
  }
  auto material = co_await proxyMaterial(entry->userID, record);
  if (record) {
    // The record handed in must still be the stored one: a proxy edited meanwhile is not applied.
    std::optional<config::V3LocalProxyRecord> stored;
    if (store) stored = co_await store->proxy(entry->userID, record->proxyID);
    if (!stored || stored->revision != record->revision) sessionsFail(config::V3LocalConfigurationError::revisionConflict);
  }
  if (!(co_await current(entry))) sessionsFail(config::V3LocalConfigurationError::sessionSuperseded);
  std::optional<browser::AccountProxyConfiguration> configuration;
  if (!record) {
    configuration.emplace(browser::AccountProxyConfiguration::Kind::direct);
  } else {
    configuration.emplace(record->kind == config::V3ProxyKind::socks5 ? browser::AccountProxyConfiguration::Kind::socks5
                                                                      : browser::AccountProxyConfiguration::Kind::httpConnect,
                          record->host, record->port, material.reference);
  }
  // The proxy credential lives in this value only; it answers for its own reference alone.
  const browser::V3CaptureCredentials credentials(
      foundation::AccountInstanceID::validating(entry->command.id.upperString()),
      foundation::PlatformPasswordKeychainReference::validating(
          std::string(foundation::PlatformPasswordKeychainReference::kPrefix) + entry->command.id.lowerString()),
      entry->command.settings.loginAccount, "", material.reference, material.credential);
  if (proxyApplied) proxyApplied(*entry, *configuration, credentials);
  if (!entry->browser) co_return;
  entry->browser->applyProxyConfiguration(*configuration, credentials);
}

asio::awaitable<V3AccountBrowserRuntime::ProxyMaterial> V3AccountBrowserRuntime::proxyMaterial(
    foundation::UserID userID, const std::optional<config::V3LocalProxyRecord>& record) {
  ProxyMaterial material;
  if (!record || !record->credentialReference) co_return material;
  if (!secrets) sessionsFail(config::V3LocalConfigurationError::sessionUnavailable);
  const auto secret = co_await secrets->readProxySecret(*record->credentialReference, userID, record->proxyID);
  material.reference = browser::AccountProxyCredentialReference::make("v3.capture." + record->proxyID.upperString());
  material.credential = browser::AccountProxyCredential{secret.username(), secret.password()};
  co_return material;
}

asio::awaitable<std::shared_ptr<V3AccountBrowserRuntime::Entry>> V3AccountBrowserRuntime::open(foundation::UserID userID,
                                                                                                V3AccountFormCommand command,
                                                                                                bool forceNew) {
  using config::V3LocalConfigurationError;
  const auto authorization = co_await requireCurrent(userID);
  command.settings.validate();
  if (command.settings.loginAccount.empty()) sessionsFail(V3LocalConfigurationError::invalidValue);
  const auto loginURL = kit::Url::parse(command.settings.loginURL);
  if (!loginURL || loginURL->scheme.empty()) sessionsFail(V3LocalConfigurationError::invalidValue);
  const auto id = command.id;

  if (!forceNew) {
    if (auto existing = entry(id); existing && existing->userID == userID &&
                                   existing->command.settings == command.settings &&
                                   existing->command.proxyID == command.proxyID &&
                                   existing->command.expectedRevision == command.expectedRevision &&
                                   existing->command.passwordUpdate == command.passwordUpdate &&
                                   (co_await current(existing))) {
      co_return existing;
    }
  }

  if (!pending_.insert(id).second) sessionsFail(V3LocalConfigurationError::revisionConflict);
  PendingOpen pendingOpen{pending_, id};

  co_await stop(userID, id, "open(userID:command:forceNew:)");
  const auto generation = nextGeneration(id);

  const foundation::AccountID accountID(id);
  std::optional<config::V3LocalAccountRecord> record;
  if (store) record = co_await store->account(userID, accountID);
  if (!command.expectedRevision) {
    if (record) sessionsFail(V3LocalConfigurationError::duplicateIdentity);
  } else if (store && (!record || record->revision != *command.expectedRevision ||
                       record->lifecycle != config::V3ConfiguredAccountLifecycle::active)) {
    sessionsFail(V3LocalConfigurationError::revisionConflict);
  }

  std::string password = command.passwordUpdate.value_or("");
  if (password.empty() && record && record->platformCredentialReference) {
    if (!secrets) sessionsFail(V3LocalConfigurationError::sessionUnavailable);
    password = co_await secrets->readPlatformPassword(*record->platformCredentialReference, userID, accountID);
  }

  std::optional<config::V3LocalProxyRecord> proxy;
  if (command.proxyID) {
    if (store) proxy = co_await store->proxy(userID, *command.proxyID);
    if (!proxy || proxy->lifecycle != config::V3ConfiguredAccountLifecycle::active || proxy->historyDedicated) {
      sessionsFail(V3LocalConfigurationError::proxyNotFound);
    }
  }
  auto material = co_await proxyMaterial(userID, proxy);

  co_await requireCurrent(userID);
  if (command.proxyID) {
    std::optional<config::V3LocalProxyRecord> again;
    if (store) again = co_await store->proxy(userID, *command.proxyID);
    if (!again || again->revision != proxy->revision) sessionsFail(V3LocalConfigurationError::revisionConflict);
  }
  if (store) {
    const auto again = co_await store->account(userID, accountID);
    const auto revisionNow = again ? std::optional(again->revision) : std::nullopt;
    const auto revisionThen = record ? std::optional(record->revision) : std::nullopt;
    if (revisionNow != revisionThen) sessionsFail(V3LocalConfigurationError::revisionConflict);
  }
  if (this->generation(id) != generation) sessionsFail(V3LocalConfigurationError::revisionConflict);
  co_await requireCurrent(userID);
  if (!authorization.isCurrent || !authorization.isCurrent()) sessionsFail(V3LocalConfigurationError::sessionSuperseded);

  OpenRequest request{userID, command, generation, proxy, {}, {}, {}};
  request.password = std::move(password);
  request.proxyReference = material.reference;
  request.proxyCredential = material.credential;
  std::shared_ptr<browser::HumanVerifiedCaptureBrowser> browser;
  if (makePage) browser = co_await makePage(request);

  const foundation::AccountSessionIdentity identity = foundation::AccountSessionIdentity::make(
      userID, accountID, generation, foundation::SessionInstanceID(kit::Uuid::random()));
  auto created = std::make_shared<Entry>(userID, std::move(command), std::move(browser), identity, authorization.files,
                                         authorization.isCurrent);
  entries_.insert_or_assign(id, created);
  wirePage(created);
  if (page.navigate) page.navigate(*created, created->command.settings.loginURL);
  co_return created;
}

void V3AccountBrowserRuntime::wirePage(const std::shared_ptr<Entry>& entry) {
  if (!entry->browser) return;
  std::weak_ptr<Entry> weak = entry;
  auto alive = tasks_.token();
  auto& browser = *entry->browser;
  browser.enforceSilentPlayback();
  const auto live = [this, weak, alive]() -> std::shared_ptr<Entry> {
    if (!alive) return nullptr;
    auto held = weak.lock();
    return held && isCurrentNow(held) ? held : nullptr;
  };
  browser.onSanitizedObservation = [this, live](const browser::SanitizedObservation& observation) {
    if (auto held = live()) record(observation, held);
  };
  browser.onNavigationCommitted = [this, live](const std::optional<std::string>& url) {
    if (auto held = live()) navigationCommitted(held, url);
  };
  browser.onProxyAuthenticationFailure = [this, live] {
    auto held = live();
    if (!held) return;
    held->acquisition.cancel();
    if (held->browser) held->browser->pauseCapture();
    markDisconnected(held, "proxy_authentication_failed");
    const std::string text = "代理鉴权失败，请检查当前账号绑定的代理。";
    if (hooks.showFailure) hooks.showFailure(*held, text);
    showFailure(held, text);
  };
  browser.onNavigationBlocked = [this, live](const std::string&) {
    if (auto held = live()) showFailure(held, "网址超出当前账号平台范围，请在账号设置修改登录网址后重新打开。");
  };
}

asio::awaitable<void> V3AccountBrowserRuntime::stop(foundation::UserID userID, kit::Uuid id, std::string reason) {
  retireGeneration(id);
  auto found = entry(id);
  if (!found || !(found->userID == userID)) co_return;
  diag("stop session " + lastSix(id) + " draft=" + (found->draft ? "true" : "false") +
       " capture=" + (captureID == id ? "true" : "false") + " reason=" + reason);
  entries_.erase(id);
  if (found->recovery) found->recovery->cancel();
  found->recoveryScheduled = false;
  notifyOffline(found, AccountConnectionState::loggedOut);
  found->acquisition.cancel();
  found->informationRefresh.cancel();
  found->writes.cancel();
  found->loginHealth.cancel();
  found->loginHealth = kit::Task();
  closePlatformVerification(*found);
  if (page.stop) page.stop(*found);
  found->content = nullptr;
  if (windows_) {
    windows_->destroyAccountWeb(id);
    if (captureID == id) windows_->destroyCapture();
    if (verificationID == id) windows_->destroyTemplateVerification();
  }
  if (captureID == id) captureID.reset();
  if (verificationID == id) verificationID.reset();
  if (found->writes.valid()) {
    try {
      co_await found->writes.join();
    } catch (...) {
      // The caller was cancelled while waiting: the teardown itself is complete.
    }
  }
  publishFacts(userID);
}

asio::awaitable<void> V3AccountBrowserRuntime::stop(kit::Uuid accountID, std::string reason) {
  auto found = entry(accountID);
  if (!found) {
    retireGeneration(accountID);
    co_return;
  }
  co_await stop(found->userID, accountID, std::move(reason));
}

void V3AccountBrowserRuntime::closePlatformVerification(Entry& entry) {
  entry.platformVerificationTarget.reset();
  entry.platformVerificationActive = false;
  entry.platformVerificationHomeRequested = false;
}

std::optional<std::string> V3AccountBrowserRuntime::logoutOrigin(const Entry& entry) {
  const auto address = entry.bookmarkURL ? *entry.bookmarkURL : entry.command.settings.loginURL;
  // The page's own origin form: lower-case scheme and host, no port for 443.
  const auto origin = browser::TrustedWebOrigin::fromUrl(address);
  if (!origin) return std::nullopt;
  const bool literal = origin->host.find(':') != std::string::npos;
  std::string text = origin->scheme + "://" + (literal ? "[" + origin->host + "]" : origin->host);
  if (origin->port) text += ":" + std::to_string(*origin->port);
  return text;
}

asio::awaitable<bool> V3AccountBrowserRuntime::requestPlatformLogout(foundation::UserID userID, kit::Uuid id) {
  co_await requireCurrent(userID);
  auto found = entry(id);
  if (!found || !(found->userID == userID) || !(co_await current(found))) co_return false;
  found->manualLogoutInProgress = true;
  ++found->recoveryRevision;
  if (found->recovery) found->recovery->cancel();
  found->recoveryScheduled = false;
  found->loginHealth.cancel();
  found->loginHealth = kit::Task();
  found->navigationConfirm.cancel();
  found->navigationConfirm = kit::Task();
  if (!isOnline(*found)) co_return false;
  const auto origin = logoutOrigin(*found);
  if (!origin) co_return false;
  std::optional<std::string> path;
  if (found->files.store()) path = co_await found->files.store()->logoutPath(id, found->draft);
  if (!(co_await current(found))) co_return false;
  // An order on its way through the page keeps the page: leaving it would lose the receipt.
  if (found->submissionInFlight) co_return false;
  std::optional<kit::json::Value> triggered;
  try {
    auto arguments = kit::json::Value::object();
    arguments.set("capturedLogoutPath", kit::json::Value(path.value_or("")));
    arguments.set("expectedOrigin", kit::json::Value(*origin));
    if (page.trustedScript) {
      triggered = co_await page.trustedScript(*found, std::string(resources::kLogoutTriggerScript), std::move(arguments));
    }
  } catch (const std::exception&) {
    co_return false;
  }
  if (!triggered || !triggered->isBool() || !triggered->asBool()) co_return false;
  const auto deadline = clock_.monotonicNow() + std::chrono::seconds(5);
  for (;;) {
    if (clock_.monotonicNow() >= deadline) co_return false;
    if (!(co_await current(found))) co_return false;
    std::optional<kit::json::Value> probe;
    try {
      if (page.script) probe = co_await page.script(*found, std::string(resources::kLoginPageProbeScript), kit::json::Value::object());
    } catch (const std::exception&) {
      probe.reset();
    }
    if (probe && probe->isBool() && probe->asBool()) co_return true;
    co_await clock_.sleepFor(std::chrono::milliseconds(50));
  }
}

bool V3AccountBrowserRuntime::hasExistingWeb(const foundation::UserID& userID, const kit::Uuid& id) const {
  const auto found = entry(id);
  return found && found->userID == userID && isCurrentNow(found) && !found->draft;
}

asio::awaitable<void> V3AccountBrowserRuntime::restoreWeb(foundation::UserID userID, kit::Uuid id) {
  if (!(co_await presentExistingWeb(userID, id))) sessionsFail(config::V3LocalConfigurationError::sessionUnavailable);
}

asio::awaitable<bool> V3AccountBrowserRuntime::suspendDraftForSave(foundation::UserID userID, kit::Uuid id) {
  co_await requireCurrent(userID);
  auto found = entry(id);
  if (!found || !(found->userID == userID) || !found->draft || !(co_await current(found))) co_return false;
  const bool capturing = capturePage.state && capturePage.state(*found) == browser::HumanVerifiedCaptureState::capturing;
  found->acquisition.cancel();
  found->informationRefresh.cancel();
  if (capturePage.pauseCapture) capturePage.pauseCapture(*found);
  if (found->writes.valid()) co_await found->writes.join();
  if (!(co_await current(found))) sessionsFail(config::V3LocalConfigurationError::sessionUnavailable);
  co_return capturing;
}

asio::awaitable<void> V3AccountBrowserRuntime::resumeDraftAfterFailedSave(foundation::UserID userID, kit::Uuid id) {
  auto found = entry(id);
  if (!found || !(found->userID == userID) || !found->draft || !(co_await current(found))) co_return;
  if (capturePage.startCapture) co_await capturePage.startCapture(*found);
}

void V3AccountBrowserRuntime::accountWebClosed(const kit::Uuid& id) {
  auto found = entry(id);
  if (!found || !isCurrentNow(found) || !found->platformVerificationActive) return;
  closePlatformVerification(*found);
  if (page.navigate) page.navigate(*found, found->bookmarkURL ? *found->bookmarkURL : found->command.settings.loginURL);
}

}  // namespace orv::platform
