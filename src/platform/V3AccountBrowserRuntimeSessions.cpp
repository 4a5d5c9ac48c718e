#include <boost/asio/this_coro.hpp>

#include "config/V3LocalConfigurationError.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"

namespace orv::platform {
namespace {

[[noreturn]] void sessionsUnavailable() {
  throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::sessionUnavailable);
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
    config::V3AccountLoginConfiguration, kit::Uuid) {
  co_await asio::this_coro::executor;
  sessionsUnavailable();
}

asio::awaitable<void> V3AccountBrowserRuntime::revoke(foundation::AccountSessionIdentity, kit::Uuid) { co_return; }
asio::awaitable<void> V3AccountBrowserRuntime::logout(foundation::UserID, foundation::AccountID) { co_return; }
asio::awaitable<void> V3AccountBrowserRuntime::deleteAccount(foundation::UserID, foundation::AccountID) { co_return; }
asio::awaitable<void> V3AccountBrowserRuntime::switchUser(std::optional<foundation::UserID>) { co_return; }

asio::awaitable<std::shared_ptr<V3AccountBrowserRuntime::Entry>> V3AccountBrowserRuntime::open(foundation::UserID,
                                                                                                V3AccountFormCommand,
                                                                                                bool) {
  co_await asio::this_coro::executor;
  sessionsUnavailable();
}

asio::awaitable<void> V3AccountBrowserRuntime::stop(kit::Uuid accountID, std::string) {
  retireGeneration(accountID);
  co_return;
}

void V3AccountBrowserRuntime::startLoginHealth(const std::shared_ptr<Entry>&) {}
asio::awaitable<void> V3AccountBrowserRuntime::checkLoginHealth(std::shared_ptr<Entry>, bool) { co_return; }

asio::awaitable<bool> V3AccountBrowserRuntime::recoverSession(std::shared_ptr<Entry>, bool, bool, bool) {
  co_return false;
}
asio::awaitable<bool> V3AccountBrowserRuntime::attemptLoginRecovery(foundation::UserID, kit::Uuid) { co_return false; }
asio::awaitable<bool> V3AccountBrowserRuntime::presentManualLogin(foundation::UserID, kit::Uuid) { co_return false; }
asio::awaitable<void> V3AccountBrowserRuntime::requestPlatformLogout(foundation::UserID, kit::Uuid) { co_return; }
asio::awaitable<void> V3AccountBrowserRuntime::stopUser(foundation::UserID) { co_return; }
asio::awaitable<void> V3AccountBrowserRuntime::stopProxySessions(foundation::UserID, kit::Uuid) { co_return; }
asio::awaitable<void> V3AccountBrowserRuntime::proxyChanged(foundation::UserID, kit::Uuid) { co_return; }

}  // namespace orv::platform
