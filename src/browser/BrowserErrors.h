#pragma once

// The error enumerations of the account browser. They carry no text: callers word them for the user.
// Each is an enum class; `EnumError<E>` is the exception that carries one case, its code the case's
// name.

#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::browser {

template <class E>
class EnumError : public kit::Error {
 public:
  explicit EnumError(E errorCase) : kit::Error(std::string(toString(errorCase))), case_(errorCase) {}
  E errorCase() const noexcept { return case_; }

 private:
  E case_;
};

enum class AccountWebSessionControllerError {
  hostUnavailable,
  accountNotOpen,
  unmanagedOpenSession,
  configurationRevisionMismatch,
  configurationChangedRequiresClose,
  staleBrowserGeneration,
  untrustedHome,
  browserUnavailable,
};
std::string_view toString(AccountWebSessionControllerError e);

enum class AccountBrowserProfileError { invalidProxy, invalidDirectConfiguration, proxyCredentialUnavailable };
std::string_view toString(AccountBrowserProfileError e);

enum class AccountProxyCredentialStoreError {
  notFound,
  unavailable,
  invalidPayload,
  readOnlyStore,
  writeFailed,
  deleteFailed,
};
std::string_view toString(AccountProxyCredentialStoreError e);

enum class AccountSecretVaultError {
  invalidCredential,
  invalidReference,
  unavailable,
  writeFailed,
  deleteFailed,
  ownerMismatch,
};
std::string_view toString(AccountSecretVaultError e);

// Why a controlled write of the page did not give the page's answer.
enum class AccountControlledWriteError {
  captureNotRunning,
  untrustedMainDocument,
  boundaryNotObserved,
  boundaryRejected,
  boundaryTimedOut,
};
std::string_view toString(AccountControlledWriteError e);

// A web view's failure to run a page script: WebKit's own error, or a loading error of the network
// layer under the numbering the platform's receivers know (-1001 timed out, -1005 connection lost).
class WebViewScriptError : public kit::Error {
 public:
  enum class Domain { webKit, urlLoading };
  WebViewScriptError(Domain domain, int code);
  Domain domain() const noexcept { return domain_; }
  int code() const noexcept { return code_; }

  static constexpr int urlTimedOut = -1001;
  static constexpr int urlNetworkConnectionLost = -1005;

 private:
  Domain domain_;
  int code_;
};

using WebSessionControllerError = EnumError<AccountWebSessionControllerError>;
using ControlledWriteError = EnumError<AccountControlledWriteError>;
using BrowserProfileError = EnumError<AccountBrowserProfileError>;
using ProxyCredentialStoreError = EnumError<AccountProxyCredentialStoreError>;
using SecretVaultError = EnumError<AccountSecretVaultError>;

}  // namespace orv::browser
