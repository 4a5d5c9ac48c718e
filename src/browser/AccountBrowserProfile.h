#pragma once

// The browser profile of one account: its persistent web data store with the account's proxy applied,
// and the web views made on it. Main thread only.

#include <filesystem>
#include <optional>
#include <string>

#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountProxyCredential.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace orv::browser {

// The application name that ends every account view's user agent (a fixed Safari-like token).
struct BrowserUserAgentIdentity {
  static std::string applicationNameForUserAgent();
  static std::string userAgent();
};

class AccountBrowserProfile {
 public:
  // Opens the store of `dataStoreIdentifier` (derived from user and account when none) under
  // `dataStoreRoot` and applies the proxy; throws BrowserProfileError.
  AccountBrowserProfile(const kit::Uuid& userID, foundation::AccountInstanceID accountInstanceID,
                        AccountProxyConfiguration proxy, std::optional<kit::Uuid> dataStoreIdentifier,
                        const AccountProxyCredentialStoring& credentialStore, const std::filesystem::path& dataStoreRoot);

  // Applies a proxy record to a store, replacing its proxy; on any error the store keeps its proxy.
  // SOCKS5 credentials go into the proxy URI (percent-encoded); an HTTP CONNECT proxy's are answered
  // through the view's authentication request. Throws BrowserProfileError.
  static void configure(WebKitNetworkSession* dataStore, const AccountProxyConfiguration& proxy,
                        const AccountProxyCredentialStoring& credentialStore);
  static int effectiveProxyConfigurationCount(WebKitNetworkSession* dataStore);

  // A new web view on the store with the given content manager, JavaScript on, the fixed user agent.
  // The caller owns the returned reference (already sunk).
  WebKitWebView* makeWebView(WebKitUserContentManager* contentManager) const;

  // Removes all website data of the store; true when nothing remains. Never throws.
  asio::awaitable<bool> removeAllWebsiteDataAndVerify();

  const kit::Uuid& userID() const { return userID_; }
  const foundation::AccountInstanceID& accountInstanceID() const { return accountInstanceID_; }
  const kit::Uuid& dataStoreIdentifier() const { return dataStoreIdentifier_; }
  WebKitNetworkSession* dataStore() const { return dataStore_; }
  const AccountProxyConfiguration& proxyConfiguration() const { return proxy_; }

 private:
  kit::Uuid userID_;
  foundation::AccountInstanceID accountInstanceID_;
  kit::Uuid dataStoreIdentifier_;
  WebKitNetworkSession* dataStore_;
  AccountProxyConfiguration proxy_;
};

}  // namespace orv::browser
