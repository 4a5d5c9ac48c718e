#include "browser/AccountBrowserProfile.h"

#include <webkit/webkit.h>

#include "browser/AccountWebKitDataStore.h"
#include "kit/Url.h"

namespace orv::browser {

namespace {

std::string hostForUri(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

std::string BrowserUserAgentIdentity::applicationNameForUserAgent() { return "Version/18.5 Safari/605.1.15"; }

std::string BrowserUserAgentIdentity::userAgent() {
  return "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) " +
         applicationNameForUserAgent();
}

AccountBrowserProfile::AccountBrowserProfile(const kit::Uuid& userID, foundation::AccountInstanceID accountInstanceID,
                                             AccountProxyConfiguration proxy,
                                             std::optional<kit::Uuid> dataStoreIdentifier,
                                             const AccountProxyCredentialStoring& credentialStore,
                                             const std::filesystem::path& dataStoreRoot)
    : userID_(userID),
      accountInstanceID_(std::move(accountInstanceID)),
      dataStoreIdentifier_(dataStoreIdentifier.value_or(AccountWebsiteDataStoreIdentifier::make(userID, accountInstanceID_))),
      dataStore_(AccountWebKitDataStoreRegistry::shared().session(dataStoreRoot, dataStoreIdentifier_)),
      proxy_(std::move(proxy)) {
  configure(dataStore_, proxy_, credentialStore);
}

void AccountBrowserProfile::configure(WebKitNetworkSession* dataStore, const AccountProxyConfiguration& proxy,
                                      const AccountProxyCredentialStoring& credentialStore) {
  using Kind = AccountProxyConfiguration::Kind;
  if (proxy.kind() == Kind::direct) {
    if (!proxy.host().empty() || proxy.port() != 0 || proxy.credentialReference()) {
      throw BrowserProfileError(AccountBrowserProfileError::invalidDirectConfiguration);
    }
    webkit_network_session_set_proxy_settings(dataStore, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    AccountWebKitDataStoreRegistry::setProxyConfigurationCount(dataStore, 0);
    return;
  }
  std::string host = proxy.validatedEndpointHost();
  std::optional<AccountProxyCredential> credential;
  if (proxy.credentialReference()) {
    try {
      credential = credentialStore.credential(*proxy.credentialReference());
    } catch (...) {
      throw BrowserProfileError(AccountBrowserProfileError::proxyCredentialUnavailable);
    }
  }
  std::string uri;
  if (proxy.kind() == Kind::httpConnect) {
    // Userinfo in an HTTP proxy URI breaks plain-http pages: the credential is given when the proxy asks.
    uri = "http://" + hostForUri(host) + ":" + std::to_string(proxy.port());
  } else {
    uri = "socks5://";
    if (credential && (!credential->username.empty() || !credential->password.empty())) {
      uri += kit::percentEncode(credential->username) + ":" + kit::percentEncode(credential->password) + "@";
    }
    uri += hostForUri(host) + ":" + std::to_string(proxy.port());
  }
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(uri.c_str(), nullptr);
  // The URI may hold the password: overwrite our copy before it goes.
  std::fill(uri.begin(), uri.end(), '\0');
  webkit_network_session_set_proxy_settings(dataStore, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  AccountWebKitDataStoreRegistry::setProxyConfigurationCount(dataStore, 1);
}

int AccountBrowserProfile::effectiveProxyConfigurationCount(WebKitNetworkSession* dataStore) {
  return AccountWebKitDataStoreRegistry::proxyConfigurationCount(dataStore);
}

WebKitWebView* AccountBrowserProfile::makeWebView(WebKitUserContentManager* contentManager) const {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_user_agent(settings, BrowserUserAgentIdentity::userAgent().c_str());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", dataStore_,
                                            "user-content-manager", contentManager, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view);
  return view;
}

asio::awaitable<bool> AccountBrowserProfile::removeAllWebsiteDataAndVerify() {
  try {
    co_return co_await clearAllWebsiteDataAndVerify(dataStore_);
  } catch (...) {
    co_return false;
  }
}

}  // namespace orv::browser
