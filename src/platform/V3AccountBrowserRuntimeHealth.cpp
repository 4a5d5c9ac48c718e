// Login health, landing pages, windows and session recovery of the account runtime.

#include <boost/asio/this_coro.hpp>

#include "browser/V3AccountBrowserWindows.h"
#include "config/V3LocalConfigurationError.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"

namespace orv::platform {

void V3AccountBrowserRuntime::navigationCommitted(const std::shared_ptr<Entry>& entry, const std::optional<std::string>& url) {
  entry->lastURL = url;
}

void V3AccountBrowserRuntime::record(const browser::SanitizedObservation&, const std::shared_ptr<Entry>&) {}
void V3AccountBrowserRuntime::showWeb(const std::shared_ptr<Entry>&) {}
void V3AccountBrowserRuntime::showFailure(const std::shared_ptr<Entry>&, const std::string&, const std::string&) {}

void V3AccountBrowserRuntime::startLoginHealth(const std::shared_ptr<Entry>&) {}
asio::awaitable<void> V3AccountBrowserRuntime::checkLoginHealth(std::shared_ptr<Entry>, bool) { co_return; }

asio::awaitable<bool> V3AccountBrowserRuntime::recoverSession(std::shared_ptr<Entry>, bool, bool, bool) {
  co_return false;
}
asio::awaitable<bool> V3AccountBrowserRuntime::attemptLoginRecovery(foundation::UserID, kit::Uuid) { co_return false; }
asio::awaitable<bool> V3AccountBrowserRuntime::presentManualLogin(foundation::UserID, kit::Uuid) { co_return false; }

}  // namespace orv::platform
