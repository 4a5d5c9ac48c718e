#include "executor/V3LoginSignIn.h"

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <utility>

#include "hub/HubAccountAPI.h"
#include "kit/Text.h"
#include "platform/ConfigurationFolderSteps.h"

namespace orv::executor {

namespace {

using hub::HubAccountError;
using hub::HubSession;

bool isCancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

// The hub's refusal in `error`, if it is one.
std::optional<HubAccountError> hubErrorOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HubAccountError& e) {
    return e;
  } catch (...) {
    return std::nullopt;
  }
}

// Whether the hub user name may name the user's folder under "HubUsers/": one path component, valid
// UTF-8 without control characters (a NUL would cut the path short), never "", "." or "..".
bool isSafeFolderName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos) return false;
  if (!kit::text::isValidUtf8(name)) return false;
  return !kit::text::containsCc(name);
}

class SessionFilesAndAccountService final : public V3LoginHubPort {
 public:
  SessionFilesAndAccountService(std::filesystem::path root, kit::SecretItemStore& secrets,
                                asio::any_io_executor executor, asio::any_io_executor blockingPool, kit::FileSystem& fs)
      : root_(std::move(root)),
        secrets_(secrets),
        executor_(std::move(executor)),
        blockingPool_(std::move(blockingPool)),
        fs_(fs) {}

  std::optional<HubSession> loadSession() override { return HubSession::load(root_, secrets_, fs_); }
  std::optional<HubSession> loadSession(const std::string& username) override {
    return HubSession::load(root_, username, secrets_, fs_);
  }
  void saveSession(const HubSession& session) override { session.save(root_, secrets_, fs_); }
  void clearSession() override { HubSession::clear(root_, secrets_, fs_); }
  void clearSession(const std::string& username) override { HubSession::clear(root_, username, secrets_, fs_); }

  bool hasAccountService() override { return hub::HubServerDirectory::shared().has_value(); }

  asio::awaitable<HubSession> refresh(std::string username, std::string token) override {
    return refreshWith(client(), std::move(username), std::move(token));
  }
  asio::awaitable<HubSession> loginPassword(std::string username, std::string password) override {
    return loginWith(client(), std::move(username), std::move(password));
  }

 private:
  std::shared_ptr<hub::HubAccountAPI> client() const { return hub::HubAccountAPI::fromShared(executor_, blockingPool_); }

  static void requireClient(const std::shared_ptr<hub::HubAccountAPI>& api) {
    if (!api) throw HubAccountError("no_server", "没有可用的服务器");
  }
  static asio::awaitable<HubSession> refreshWith(std::shared_ptr<hub::HubAccountAPI> api, std::string username,
                                                 std::string token) {
    requireClient(api);
    co_return co_await api->refresh(std::move(username), std::move(token));
  }
  static asio::awaitable<HubSession> loginWith(std::shared_ptr<hub::HubAccountAPI> api, std::string username,
                                               std::string password) {
    requireClient(api);
    co_return co_await api->loginPassword(std::move(username), std::move(password));
  }

  std::filesystem::path root_;
  kit::SecretItemStore& secrets_;
  asio::any_io_executor executor_;
  asio::any_io_executor blockingPool_;
  kit::FileSystem& fs_;
};

}  // namespace

std::shared_ptr<V3LoginHubPort> V3LoginHubPort::create(std::filesystem::path dataRoot, kit::SecretItemStore& secrets,
                                                       asio::any_io_executor executor,
                                                       asio::any_io_executor blockingPool, kit::FileSystem& fs) {
  return std::make_shared<SessionFilesAndAccountService>(std::move(dataRoot), secrets, std::move(executor),
                                                         std::move(blockingPool), fs);
}

std::shared_ptr<V3LoginSignIn> V3LoginSignIn::create(std::shared_ptr<V3LoginUserStore> store,
                                                     std::shared_ptr<V3LoginHubPort> hub,
                                                     std::filesystem::path dataRoot, bool requireAdmin,
                                                     kit::FileSystem& fs) {
  return std::shared_ptr<V3LoginSignIn>(
      new V3LoginSignIn(std::move(store), std::move(hub), std::move(dataRoot), requireAdmin, fs));
}

V3LoginSignIn::V3LoginSignIn(std::shared_ptr<V3LoginUserStore> store, std::shared_ptr<V3LoginHubPort> hub,
                             std::filesystem::path dataRoot, bool requireAdmin, kit::FileSystem& fs)
    : store_(std::move(store)),
      hub_(std::move(hub)),
      dataRoot_(std::move(dataRoot)),
      requireAdmin_(requireAdmin),
      fs_(fs) {}

std::string V3LoginSignIn::mirroredUserPassword() { return kit::Uuid::random().upperString(); }

bool V3LoginSignIn::isRealPassword(std::string_view password) {
  return !password.empty() && !kit::Uuid::parse(password);
}

asio::awaitable<std::optional<V3LoginEntry>> V3LoginSignIn::performLogin(std::shared_ptr<V3LoginStagePort> gate,
                                                                         std::optional<kit::Uuid> userID,
                                                                         std::string username, std::string password,
                                                                         bool remembersPassword) {
  return run(shared_from_this(), std::move(gate), userID, std::move(username), std::move(password),
             remembersPassword);
}

void V3LoginSignIn::clearStageAfterEntering(V3LoginStagePort& gate) {
  gate.clearSensitiveInputBeforeHiding();
  gate.setLoginBusy(false);
  gate.hideProgress();
}

asio::awaitable<std::string> V3LoginSignIn::keptCredential(kit::Uuid userID, std::string fallback) {
  return kept(shared_from_this(), userID, std::move(fallback));
}

asio::awaitable<void> V3LoginSignIn::purgeLocalUser(kit::Uuid userID, std::string username) {
  return purge(shared_from_this(), userID, std::move(username));
}

asio::awaitable<std::string> V3LoginSignIn::kept(std::shared_ptr<V3LoginSignIn> self, kit::Uuid userID,
                                                 std::string fallback) {
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  std::optional<std::string> remembered;
  std::exception_ptr failure;
  try {
    remembered = co_await self->store_->rememberedPassword(userID);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && isCancelled(cancellation)) std::rethrow_exception(failure);
  if (remembered && !remembered->empty()) co_return std::move(*remembered);
  co_return fallback;
}

asio::awaitable<void> V3LoginSignIn::purge(std::shared_ptr<V3LoginSignIn> self, kit::Uuid userID,
                                           std::string username) {
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  // Each step's failure is ignored. A cancelled removal stops before the files, so that a user the
  // store still holds never loses its folders.
  try {
    co_await self->store_->setRememberedLogin(userID, "", false);
  } catch (...) {
  }
  if (isCancelled(cancellation)) co_return;
  try {
    co_await self->store_->deleteLocalUser(userID);
  } catch (...) {
  }
  if (isCancelled(cancellation)) co_return;
  std::vector<std::filesystem::path> folders{self->dataRoot_ / "Users" / userID.lowerString(),
                                             self->dataRoot_ / "Users" / userID.upperString()};
  if (isSafeFolderName(username)) folders.push_back(self->dataRoot_ / "HubUsers" / username);
  for (const auto& folder : folders) {
    try {
      platform::folder_steps::removeTree(folder, self->fs_);
    } catch (...) {
    }
  }
  try {
    self->hub_->clearSession(username);
  } catch (...) {
  }
}

asio::awaitable<std::optional<V3LoginEntry>> V3LoginSignIn::run(std::shared_ptr<V3LoginSignIn> self,
                                                                std::shared_ptr<V3LoginStagePort> gate,
                                                                std::optional<kit::Uuid> userID, std::string username,
                                                                std::string password, bool remembersPassword) {
  const auto cancellation = co_await asio::this_coro::cancellation_state;
  auto& store = self->store_;
  auto& hub = *self->hub_;
  const bool realPassword = isRealPassword(password);

  // The name towards the hub: the picked user's own name.
  std::string name = username;
  if (userID) {
    for (const auto& user : co_await store->users()) {
      if (user.id == *userID) {
        name = user.displayName;
        break;
      }
    }
  }

  // 1. The session saved for the name, refreshed.
  if (auto saved = hub.loadSession(name); saved && hub.hasAccountService()) {
    std::exception_ptr failure;
    try {
      HubSession fresh = co_await hub.refresh(saved->username, saved->token);
      if (isCancelled(cancellation)) co_return std::nullopt;
      try {
        hub.saveSession(fresh);
      } catch (...) {
      }
      if (self->requireAdmin_ && !fresh.isAdmin()) {
        gate->showNotice(kAdminRequired, true);
        co_return std::nullopt;
      }
      // A new local user that mirrors the hub user gets a password nobody knows.
      const std::string mirrored = mirroredUserPassword();
      const V3LoginIdentity identity = co_await ensureLocalUser(store, fresh.username, mirrored);
      const std::string credential =
          password.empty() ? co_await self->keptCredential(identity.id, mirrored) : password;
      try {
        co_await store->setRememberedLogin(identity.id, credential, remembersPassword);
      } catch (...) {
      }
      co_return V3LoginEntry{identity.id, fresh.username, fresh.token, fresh.userID};
    } catch (...) {
      failure = std::current_exception();
    }
    if (auto refused = hubErrorOf(failure); refused && !refused->isUnreachable()) {
      if (!realPassword) {
        gate->showNotice(kSessionExpired, true);
        hub.clearSession(saved->username);
        co_return std::nullopt;
      }
    } else {
      if (isCancelled(cancellation)) co_return std::nullopt;
      if (!realPassword) {
        gate->showLoginError(kHubUnreachable);
        co_return std::nullopt;
      }
    }
  }

  if (isCancelled(cancellation)) co_return std::nullopt;
  if (password.empty()) {
    gate->showLoginError(kPasswordMissing);
    co_return std::nullopt;
  }

  // 2. The password at the hub.
  if (hub.hasAccountService()) {
    std::exception_ptr failure;
    try {
      HubSession session = co_await hub.loginPassword(name, password);
      if (isCancelled(cancellation)) co_return std::nullopt;
      try {
        hub.saveSession(session);
      } catch (...) {
      }
      if (self->requireAdmin_ && !session.isAdmin()) {
        gate->showNotice(kAdminRequired, true);
        co_return std::nullopt;
      }
      const V3LoginIdentity identity = co_await ensureLocalUser(store, session.username, password);
      try {
        co_await store->setRememberedLogin(identity.id, password, remembersPassword);
      } catch (...) {
      }
      co_return V3LoginEntry{identity.id, session.username, session.token, session.userID};
    } catch (...) {
      failure = std::current_exception();
    }
    if (auto refused = hubErrorOf(failure)) {
      if (refused->message() == kHubUserMissing && userID) {
        co_await self->purgeLocalUser(*userID, name);
        if (isCancelled(cancellation)) co_return std::nullopt;
        gate->showUserRemoved(co_await store->users());
        co_return std::nullopt;
      }
      const bool fallsBack = userID && (refused->code().starts_with("http_4") || refused->isUnreachable());
      if (!fallsBack) {
        gate->showLoginError(refused->message());
        co_return std::nullopt;
      }
    }
  }

  // 3. The local password of the picked user.
  if (isCancelled(cancellation)) co_return std::nullopt;
  if (!userID) {
    gate->showLoginError(kNoLocalUser);
    co_return std::nullopt;
  }
  std::string displayName;
  std::exception_ptr refusal;
  try {
    displayName = co_await store->authenticate(*userID, password);
  } catch (...) {
    refusal = std::current_exception();
  }
  if (refusal) {
    if (isCancelled(cancellation)) co_return std::nullopt;
    gate->showLoginError(store->message(refusal, "登录"));
    co_return std::nullopt;
  }
  try {
    co_await store->setRememberedLogin(*userID, password, remembersPassword);
  } catch (...) {
  }
  co_return V3LoginEntry{*userID, displayName, password, std::nullopt};
}

}  // namespace orv::executor
