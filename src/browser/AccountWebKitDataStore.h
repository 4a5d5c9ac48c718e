#pragma once

// Each account's web data store: one WebKitNetworkSession per identifier, its data and cache folders
// under <root>/<identifier>/ (0700), cookies kept in SQLite. Main thread only.

#include <filesystem>
#include <functional>
#include <map>

#include "kit/Asio.h"
#include "kit/Uuid.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace orv::browser {

// Keeps one session per identifier for the life of the process, so that every browser, probe and
// cleaner of an account reaches the same store. Never WebKit's default session.
class AccountWebKitDataStoreRegistry {
 public:
  static AccountWebKitDataStoreRegistry& shared();

  // The session of the identifier, made on first use under `root` (which the creator chooses).
  // Throws kit::Error "data_store_unavailable" when the folders cannot be made.
  WebKitNetworkSession* session(const std::filesystem::path& root, const kit::Uuid& identifier);
  bool contains(const kit::Uuid& identifier) const;
  // Forgets the session of the identifier (views that still use it keep their own reference).
  void drop(const kit::Uuid& identifier);
  // <root>/<identifier in lower case>
  static std::filesystem::path folder(const std::filesystem::path& root, const kit::Uuid& identifier);

  // A seam for tests: runs on every session made from now on (to trust a test certificate).
  void setSessionPreparer(std::function<void(WebKitNetworkSession*)> preparer);

  // The number of proxy configurations set on a session: 0 for a direct connection, 1 for a proxy.
  static int proxyConfigurationCount(WebKitNetworkSession* session);
  static void setProxyConfigurationCount(WebKitNetworkSession* session, int count);

 private:
  AccountWebKitDataStoreRegistry() = default;
  struct Entry {
    WebKitNetworkSession* session;
    std::filesystem::path folder;
  };
  std::map<kit::Uuid, Entry> sessions_;
  std::function<void(WebKitNetworkSession*)> preparer_;
};

// Removes every kind of website data of the session and lists what is left: true when nothing is.
// Runs on the main thread (await it from a coroutine on kit::mainthread::executor()).
asio::awaitable<bool> clearAllWebsiteDataAndVerify(WebKitNetworkSession* session);

// What the web-session runtime assumes about WebKit's caches.
namespace AccountWebKitCacheContract {
inline constexpr bool singleLongLivedWebViewMemoryReuseOnly = true;
inline constexpr bool survivesWebViewRebuild = false;
inline constexpr bool sharedAcrossDataStores = false;
inline constexpr bool diskPersistenceGuaranteed = false;
inline constexpr bool networkProcessPersistenceGuaranteed = false;
}  // namespace AccountWebKitCacheContract

// The seam through which the web-session runtime obtains and removes an account's store.
class AccountWebKitDataStoreProviding {
 public:
  virtual ~AccountWebKitDataStoreProviding() = default;
  virtual WebKitNetworkSession* makeDataStore(const kit::Uuid& identifier) = 0;
  virtual asio::awaitable<void> removeDataStore(const kit::Uuid& identifier, WebKitNetworkSession* dataStore) = 0;
};

// The registry's stores under one root. Removal wipes all data, drops the session and deletes the
// store's folder; a folder that cannot be deleted throws kit::Error "data_store_removal_failed".
class PersistentAccountWebKitDataStoreProvider final : public AccountWebKitDataStoreProviding {
 public:
  explicit PersistentAccountWebKitDataStoreProvider(std::filesystem::path root) : root_(std::move(root)) {}
  WebKitNetworkSession* makeDataStore(const kit::Uuid& identifier) override;
  asio::awaitable<void> removeDataStore(const kit::Uuid& identifier, WebKitNetworkSession* dataStore) override;

 private:
  std::filesystem::path root_;
};

}  // namespace orv::browser
