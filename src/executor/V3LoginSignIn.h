#pragma once

// The sign-in behind the login stage's login button, and the removal of a local user whose hub account
// is gone. Free of GTK: the stage, the hub and the local users are ports, so that the login stage's
// controller drives it and tests drive it with fakes.
//
// One sign-in tries three ways in, in this order, and stops at the first that succeeds or at the first
// outcome it must report on the stage:
//   1. the hub session saved for the user name, refreshed at the hub;
//   2. the user name and password checked at the hub;
//   3. the password of a picked local user checked by the local user store (only when no hub is
//      configured, none answered, it answered a bare 4xx, or the failure was not the hub's).
// A sign-in through the hub saves the session, makes sure a local user of that name exists and records
// the remembered login.
//
// Main thread only. Every coroutine here holds what it uses (the sign-in, the store, the hub port, the
// stage port) for as long as it runs; a stage port whose view has gone does nothing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "executor/V3LoginUserStore.h"
#include "hub/HubSession.h"
#include "kit/Asio.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::kit {
class SecretItemStore;
}

namespace orv::executor {

// What a sign-in shows on the login stage; the stage view implements it.
class V3LoginStagePort {
 public:
  virtual ~V3LoginStagePort() = default;
  virtual void showLoginError(const std::string& text) = 0;
  virtual void showNotice(const std::string& text, bool error) = 0;
  // The user list after a removal, with the stage's notice that the picked user was deleted.
  virtual void showUserRemoved(const std::vector<V3LoginIdentity>& users) = 0;
  virtual void clearSensitiveInputBeforeHiding() = 0;
  virtual void setLoginBusy(bool busy) = 0;
  virtual void hideProgress() = 0;
};

// The hub as the login stage uses it: the sessions saved under the data root ("hub-session.json",
// "hub-sessions.json"; their tokens in the secret item store) and the hub's account service.
class V3LoginHubPort {
 public:
  virtual ~V3LoginHubPort() = default;

  // The current saved session; none when missing or unreadable.
  virtual std::optional<hub::HubSession> loadSession() = 0;
  // The session saved for a user name (letter case ignored); none when none is.
  virtual std::optional<hub::HubSession> loadSession(const std::string& username) = 0;
  // Saves the session as the current one and under its user name. Throws when it cannot.
  virtual void saveSession(const hub::HubSession& session) = 0;
  // Forgets the current session. Reports nothing.
  virtual void clearSession() = 0;
  // Forgets the session saved under exactly this user name. Reports nothing.
  virtual void clearSession(const std::string& username) = 0;

  // Whether a hub server list is installed; without one there is no account service.
  virtual bool hasAccountService() = 0;
  // The account service's calls. They throw hub::HubAccountError (code "no_server" when no server
  // answered, or when no server list is installed), system_error(operation_aborted) when the calling
  // coroutine is cancelled, and kit::json::Error for an incomplete answer.
  virtual asio::awaitable<hub::HubSession> refresh(std::string username, std::string token) = 0;
  virtual asio::awaitable<hub::HubSession> loginPassword(std::string username, std::string password) = 0;

  // Over the session files under `dataRoot`, `secrets` (which must outlive the port) and
  // hub::HubAccountAPI::fromShared(executor, blockingPool), a fresh client for each call.
  static std::shared_ptr<V3LoginHubPort> create(std::filesystem::path dataRoot, kit::SecretItemStore& secrets,
                                                asio::any_io_executor executor, asio::any_io_executor blockingPool,
                                                kit::FileSystem& fs = kit::FileSystem::real());
};

// A successful sign-in: the four values the shell's onLoggedIn receives. After a hub sign-in
// `password` is the hub session token and `hubToken` the hub user id; after the local check
// `password` is the typed password and `hubToken` is none.
struct V3LoginEntry {
  kit::Uuid userID;
  std::string username;
  std::string password;
  std::optional<std::string> hubToken;

  friend bool operator==(const V3LoginEntry&, const V3LoginEntry&) = default;
};

class V3LoginSignIn : public std::enable_shared_from_this<V3LoginSignIn> {
 public:
  // The stage's texts.
  static constexpr const char* kAdminRequired = "请使用管理用户登录";
  static constexpr const char* kSessionExpired = "登录已过期，请重新用 Google 登录";
  static constexpr const char* kHubUnreachable = "服务器连不上，请检查网络后重试";
  static constexpr const char* kPasswordMissing = "请输入密码，或用 Google 登录";
  static constexpr const char* kNoLocalUser = "本机没有这个用户，且服务器连不上";
  static constexpr const char* kHubUserMissing = "用户不存在";

  // `requireAdmin`: only a hub session of role "admin" or "owner" may enter.
  static std::shared_ptr<V3LoginSignIn> create(std::shared_ptr<V3LoginUserStore> store,
                                               std::shared_ptr<V3LoginHubPort> hub, std::filesystem::path dataRoot,
                                               bool requireAdmin = false,
                                               kit::FileSystem& fs = kit::FileSystem::real());

  const std::shared_ptr<V3LoginUserStore>& store() const { return store_; }
  const std::shared_ptr<V3LoginHubPort>& hub() const { return hub_; }
  const std::filesystem::path& dataRoot() const { return dataRoot_; }
  bool requireAdmin() const { return requireAdmin_; }

  // The local password of a new local user that mirrors a hub user (after a refreshed session, a
  // Google sign-in, the automatic sign-in), and the fallback of its kept credential: a fresh random
  // UUID text that nobody knows. The stage treats a UUID text as no real password (it shows a masked
  // note and sends an empty password), so such a user enters only through the hub.
  static std::string mirroredUserPassword();
  // Not empty and not a UUID text (8-4-4-4-12 hexadecimal digits, either letter case).
  static bool isRealPassword(std::string_view password);

  // Runs one sign-in, reporting on `gate`. Returns the entry when a way in succeeded and the sign-in
  // was not cancelled; the caller then enters: unless its sign-in was ended meanwhile (time-out,
  // reset) or its task cancelled, it ends its busy phase, calls the shell's onLoggedIn with the entry,
  // and then clearStageAfterEntering(gate). None when the sign-in stopped: its message (or the
  // progress text) is on the stage. A cancelled sign-in saves and reports nothing after it notices.
  asio::awaitable<std::optional<V3LoginEntry>> performLogin(std::shared_ptr<V3LoginStagePort> gate,
                                                            std::optional<kit::Uuid> userID, std::string username,
                                                            std::string password, bool remembersPassword);
  // The stage's last steps after onLoggedIn: sensitive input cleared, not busy, no progress text.
  static void clearStageAfterEntering(V3LoginStagePort& gate);

  // The user's remembered password when the store has one that is not empty, else `fallback` (also
  // when the store fails). Never throws, except for cancellation.
  asio::awaitable<std::string> keptCredential(kit::Uuid userID, std::string fallback);

  // Removes a local user whose hub account is gone: forgets its remembered password, deletes it from
  // the store, removes "Users/<uuid>" (lower and upper case) and "HubUsers/<username>" under the data
  // root (links removed, never followed) and forgets the session saved for `username`. Each step's
  // failure is ignored and the next runs. The user name is used only as one path component that is
  // valid UTF-8 without control characters, and neither "", "." nor "..", nor holding "/"; any other
  // name removes no "HubUsers/" folder. Never throws, except for cancellation.
  asio::awaitable<void> purgeLocalUser(kit::Uuid userID, std::string username);

 private:
  V3LoginSignIn(std::shared_ptr<V3LoginUserStore> store, std::shared_ptr<V3LoginHubPort> hub,
                std::filesystem::path dataRoot, bool requireAdmin, kit::FileSystem& fs);

  static asio::awaitable<std::optional<V3LoginEntry>> run(std::shared_ptr<V3LoginSignIn> self,
                                                          std::shared_ptr<V3LoginStagePort> gate,
                                                          std::optional<kit::Uuid> userID, std::string username,
                                                          std::string password, bool remembersPassword);
  static asio::awaitable<std::string> kept(std::shared_ptr<V3LoginSignIn> self, kit::Uuid userID,
                                           std::string fallback);
  static asio::awaitable<void> purge(std::shared_ptr<V3LoginSignIn> self, kit::Uuid userID, std::string username);

  std::shared_ptr<V3LoginUserStore> store_;
  std::shared_ptr<V3LoginHubPort> hub_;
  std::filesystem::path dataRoot_;
  bool requireAdmin_;
  kit::FileSystem& fs_;
};

}  // namespace orv::executor
