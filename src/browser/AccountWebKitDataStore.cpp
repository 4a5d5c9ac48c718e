#include "browser/AccountWebKitDataStore.h"

#include <sys/stat.h>
#include <webkit/webkit.h>

#include <system_error>

#include "kit/Error.h"
#include "kit/GioCall.h"

namespace orv::browser {

namespace {

constexpr const char* kProxyCountKey = "orv-proxy-configuration-count";

void makePrivateFolder(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error || ::chmod(path.c_str(), 0700) != 0) throw kit::Error("data_store_unavailable");
}

}  // namespace

AccountWebKitDataStoreRegistry& AccountWebKitDataStoreRegistry::shared() {
  static AccountWebKitDataStoreRegistry registry;
  return registry;
}

std::filesystem::path AccountWebKitDataStoreRegistry::folder(const std::filesystem::path& root,
                                                             const kit::Uuid& identifier) {
  return root / identifier.lowerString();
}

WebKitNetworkSession* AccountWebKitDataStoreRegistry::session(const std::filesystem::path& root,
                                                              const kit::Uuid& identifier) {
  if (auto it = sessions_.find(identifier); it != sessions_.end()) return it->second.session;
  auto base = folder(root, identifier);
  makePrivateFolder(root);
  makePrivateFolder(base);
  makePrivateFolder(base / "data");
  makePrivateFolder(base / "cache");
  WebKitNetworkSession* session =
      webkit_network_session_new((base / "data").c_str(), (base / "cache").c_str());
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session);
  webkit_cookie_manager_set_persistent_storage(cookies, (base / "data" / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  // Never the environment's proxy: until a proxy is applied the store connects directly.
  webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  setProxyConfigurationCount(session, 0);
  if (preparer_) preparer_(session);
  sessions_.emplace(identifier, Entry{session, base});
  return session;
}

bool AccountWebKitDataStoreRegistry::contains(const kit::Uuid& identifier) const {
  return sessions_.contains(identifier);
}

void AccountWebKitDataStoreRegistry::drop(const kit::Uuid& identifier) {
  auto it = sessions_.find(identifier);
  if (it == sessions_.end()) return;
  g_object_unref(it->second.session);
  sessions_.erase(it);
}

void AccountWebKitDataStoreRegistry::setSessionPreparer(std::function<void(WebKitNetworkSession*)> preparer) {
  preparer_ = std::move(preparer);
}

int AccountWebKitDataStoreRegistry::proxyConfigurationCount(WebKitNetworkSession* session) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(session), kProxyCountKey));
}

void AccountWebKitDataStoreRegistry::setProxyConfigurationCount(WebKitNetworkSession* session, int count) {
  g_object_set_data(G_OBJECT(session), kProxyCountKey, GINT_TO_POINTER(count));
}

asio::awaitable<bool> clearAllWebsiteDataAndVerify(WebKitNetworkSession* session) {
  g_object_ref(session);
  WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
  auto cleared = co_await kit::mainthread::gioCall([manager](GAsyncReadyCallback callback, gpointer data) {
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, callback, data);
  });
  GError* error = nullptr;
  bool ok = webkit_website_data_manager_clear_finish(manager, cleared.get(), &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  auto fetched = co_await kit::mainthread::gioCall([manager](GAsyncReadyCallback callback, gpointer data) {
    webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_ALL, nullptr, callback, data);
  });
  GList* records = webkit_website_data_manager_fetch_finish(manager, fetched.get(), &error);
  if (error != nullptr) {
    g_error_free(error);
    ok = false;
  }
  bool empty = records == nullptr;
  g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  g_object_unref(session);
  co_return ok && empty;
}

WebKitNetworkSession* PersistentAccountWebKitDataStoreProvider::makeDataStore(const kit::Uuid& identifier) {
  return AccountWebKitDataStoreRegistry::shared().session(root_, identifier);
}

asio::awaitable<void> PersistentAccountWebKitDataStoreProvider::removeDataStore(const kit::Uuid& identifier,
                                                                              WebKitNetworkSession* dataStore) {
  (void)co_await clearAllWebsiteDataAndVerify(dataStore);
  AccountWebKitDataStoreRegistry::shared().drop(identifier);
  std::error_code error;
  std::filesystem::remove_all(AccountWebKitDataStoreRegistry::folder(root_, identifier), error);
  if (error) throw kit::Error("data_store_removal_failed");
}

}  // namespace orv::browser
