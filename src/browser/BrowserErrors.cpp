#include "browser/BrowserErrors.h"

namespace orv::browser {

std::string_view toString(AccountWebSessionControllerError e) {
  switch (e) {
    case AccountWebSessionControllerError::hostUnavailable: return "hostUnavailable";
    case AccountWebSessionControllerError::accountNotOpen: return "accountNotOpen";
    case AccountWebSessionControllerError::unmanagedOpenSession: return "unmanagedOpenSession";
    case AccountWebSessionControllerError::configurationRevisionMismatch: return "configurationRevisionMismatch";
    case AccountWebSessionControllerError::configurationChangedRequiresClose:
      return "configurationChangedRequiresClose";
    case AccountWebSessionControllerError::staleBrowserGeneration: return "staleBrowserGeneration";
    case AccountWebSessionControllerError::untrustedHome: return "untrustedHome";
    case AccountWebSessionControllerError::browserUnavailable: return "browserUnavailable";
  }
  return "unknown";
}

std::string_view toString(AccountControlledWriteError e) {
  switch (e) {
    case AccountControlledWriteError::captureNotRunning: return "captureNotRunning";
    case AccountControlledWriteError::untrustedMainDocument: return "untrustedMainDocument";
    case AccountControlledWriteError::boundaryNotObserved: return "boundaryNotObserved";
    case AccountControlledWriteError::boundaryRejected: return "boundaryRejected";
    case AccountControlledWriteError::boundaryTimedOut: return "boundaryTimedOut";
  }
  return "unknown";
}

WebViewScriptError::WebViewScriptError(Domain domain, int code)
    : kit::Error(std::string(domain == Domain::webKit ? "webkit_error " : "url_error ") + std::to_string(code)),
      domain_(domain),
      code_(code) {}

std::string_view toString(AccountBrowserProfileError e) {
  switch (e) {
    case AccountBrowserProfileError::invalidProxy: return "invalidProxy";
    case AccountBrowserProfileError::invalidDirectConfiguration: return "invalidDirectConfiguration";
    case AccountBrowserProfileError::proxyCredentialUnavailable: return "proxyCredentialUnavailable";
  }
  return "unknown";
}

std::string_view toString(AccountProxyCredentialStoreError e) {
  switch (e) {
    case AccountProxyCredentialStoreError::notFound: return "notFound";
    case AccountProxyCredentialStoreError::unavailable: return "unavailable";
    case AccountProxyCredentialStoreError::invalidPayload: return "invalidPayload";
    case AccountProxyCredentialStoreError::readOnlyStore: return "readOnlyStore";
    case AccountProxyCredentialStoreError::writeFailed: return "writeFailed";
    case AccountProxyCredentialStoreError::deleteFailed: return "deleteFailed";
  }
  return "unknown";
}

std::string_view toString(AccountSecretVaultError e) {
  switch (e) {
    case AccountSecretVaultError::invalidCredential: return "invalidCredential";
    case AccountSecretVaultError::invalidReference: return "invalidReference";
    case AccountSecretVaultError::unavailable: return "unavailable";
    case AccountSecretVaultError::writeFailed: return "writeFailed";
    case AccountSecretVaultError::deleteFailed: return "deleteFailed";
    case AccountSecretVaultError::ownerMismatch: return "ownerMismatch";
  }
  return "unknown";
}

}  // namespace orv::browser
