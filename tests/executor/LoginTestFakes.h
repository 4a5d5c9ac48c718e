#pragma once

// Fakes of the login stage's ports for the sign-in tests: local users in memory, a scripted hub and a
// stage that records what it was told.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "config/V3LocalConfigurationService.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalFileSecretVault.h"
#include "executor/ExecutorUserAccess.h"
#include "executor/ExecutorUsers.h"
#include "executor/V3LoginSignIn.h"
#include "support/MemorySecretItemStore.h"
#include "hub/HubAccountAPI.h"
#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/Text.h"

namespace orv::test::login {

using ::orv::executor::V3LoginIdentity;
using ::orv::executor::V3LoginUserStore;
using ::orv::executor::V3LoginHubPort;
using ::orv::executor::V3LoginStagePort;
using hub::HubAccountError;
using hub::HubSession;
using namespace std::chrono_literals;

inline const char* const kHubUserID = "7D4D2C1E-2B7A-4F39-9C55-3A1B5E0C9F21";

inline HubSession signInSession(const std::string& username, const std::string& role = "user") {
  HubSession s;
  s.userID = kHubUserID;
  s.username = username;
  s.displayName = username;
  s.role = role;
  s.status = "active";
  s.token = "token-" + username;
  s.expiresAt = 1735689600.0 + 86400;
  return s;
}

// The local users in memory, with the errors a real store throws (by code).
class FakeLoginStore final : public V3LoginUserStore {
 public:
  std::vector<V3LoginIdentity> list;
  std::map<kit::Uuid, std::string> passwords;
  std::map<kit::Uuid, std::string> remembered;
  std::optional<kit::Uuid> preferred;
  bool failRemembering = false;
  bool failReading = false;
  bool failDeleting = false;
  std::vector<std::string> calls;

  kit::Uuid add(const std::string& name, const std::string& password) {
    const auto id = kit::Uuid::random();
    list.push_back({id, name});
    passwords[id] = password;
    return id;
  }
  bool has(const kit::Uuid& id) const {
    for (const auto& u : list) {
      if (u.id == id) return true;
    }
    return false;
  }

  asio::awaitable<std::vector<V3LoginIdentity>> users() override { co_return list; }
  asio::awaitable<V3LoginIdentity> registerUser(std::string displayName, std::string password) override {
    calls.push_back("register:" + displayName);
    if (displayName.empty() || password.empty()) throw kit::Error("invalidValue");
    for (const auto& u : list) {
      if (kit::text::equalsIgnoringCase(u.displayName, displayName)) throw kit::Error("duplicateIdentity");
    }
    const auto id = add(displayName, password);
    co_return V3LoginIdentity{id, displayName};
  }
  asio::awaitable<std::string> authenticate(kit::Uuid userID, std::string password) override {
    calls.push_back("authenticate");
    auto it = passwords.find(userID);
    if (it == passwords.end() || it->second != password) throw kit::Error("authenticationFailed");
    for (const auto& u : list) {
      if (u.id == userID) co_return u.displayName;
    }
    throw kit::Error("authenticationFailed");
  }
  std::optional<kit::Uuid> preferredUserID() const override { return preferred; }
  asio::awaitable<std::optional<std::string>> rememberedPassword(kit::Uuid userID) override {
    if (failReading) throw kit::Error("vault");
    auto it = remembered.find(userID);
    if (it == remembered.end()) co_return std::nullopt;
    co_return it->second;
  }
  asio::awaitable<void> setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) override {
    calls.push_back("remember:" + password + (remembers ? ":yes" : ":no"));
    if (failRemembering) throw kit::Error("vault");
    preferred = userID;
    if (remembers) {
      remembered[userID] = password;
    } else {
      remembered.erase(userID);
    }
    co_return;
  }
  std::string message(std::exception_ptr error, const std::string& action) const override {
    try {
      std::rethrow_exception(error);
    } catch (const kit::Error& e) {
      if (e.code() == "authenticationFailed") return "用户或密码不正确。";
    } catch (...) {
    }
    return action + "未完成，请检查本地数据是否可读写。";
  }
  asio::awaitable<void> deleteLocalUser(kit::Uuid userID) override {
    calls.push_back("delete");
    if (failDeleting) throw kit::Error("storage");
    std::erase_if(list, [&](const V3LoginIdentity& u) { return u.id == userID; });
    passwords.erase(userID);
    remembered.erase(userID);
    if (preferred == userID) preferred.reset();
    co_return;
  }
};

// The hub: saved sessions in memory and a scripted account service.
class FakeLoginHub final : public V3LoginHubPort {
 public:
  struct Answer {
    std::optional<HubSession> session;
    std::optional<HubAccountError> error;
    bool hangs = false;  // sleeps an hour on the clock (until cancelled)
  };

  explicit FakeLoginHub(kit::Clock& clock) : clock_(clock) {}

  std::map<std::string, HubSession> saved;
  bool servers = true;
  bool failSaving = false;
  Answer refreshAnswer{std::nullopt, HubAccountError("no_server", "服务器连不上（已试 1 台）")};
  Answer passwordAnswer{std::nullopt, HubAccountError("no_server", "服务器连不上（已试 1 台）")};
  std::vector<std::string> calls;

  std::optional<HubSession> loadSession() override { return std::nullopt; }
  std::optional<HubSession> loadSession(const std::string& username) override {
    for (const auto& [name, session] : saved) {
      if (kit::text::equalsIgnoringCase(name, username)) return session;
    }
    return std::nullopt;
  }
  void saveSession(const HubSession& session) override {
    calls.push_back("save:" + session.username);
    if (failSaving) throw kit::Error("file");
    saved[session.username] = session;
  }
  void clearSession() override {}
  void clearSession(const std::string& username) override {
    calls.push_back("clear:" + username);
    saved.erase(username);
  }
  bool hasAccountService() override { return servers; }
  asio::awaitable<HubSession> refresh(std::string username, std::string token) override {
    calls.push_back("refresh:" + username + ":" + token);
    return answer(refreshAnswer);
  }
  asio::awaitable<HubSession> loginPassword(std::string username, std::string password) override {
    calls.push_back("password:" + username + ":" + password);
    return answer(passwordAnswer);
  }

 private:
  asio::awaitable<HubSession> answer(Answer a) {
    if (a.hangs) co_await clock_.sleepFor(1h);
    if (a.error) throw *a.error;
    co_return *a.session;
  }
  kit::Clock& clock_;
};

class FakeLoginStage final : public V3LoginStagePort {
 public:
  std::vector<std::string> shown;
  std::vector<V3LoginIdentity> lastList;
  void showLoginError(const std::string& text) override { shown.push_back("error:" + text); }
  void showNotice(const std::string& text, bool error) override {
    shown.push_back(std::string(error ? "notice!:" : "notice:") + text);
  }
  void showUserRemoved(const std::vector<V3LoginIdentity>& users) override {
    lastList = users;
    shown.push_back("removed");
  }
  void clearSensitiveInputBeforeHiding() override { shown.push_back("clear"); }
  void setLoginBusy(bool busy) override { shown.push_back(busy ? "busy" : "idle"); }
  void hideProgress() override { shown.push_back("hide"); }
};

// The application's store (ExecutorUsers over the executor's user access) on a data root, its
// configuration and vault on `io`.
struct LocalLoginUsers {
  LocalLoginUsers(boost::asio::io_context& io, const std::filesystem::path& root) {
    config::V3LocalConfigurationStore::Options storeOptions;
    storeOptions.applicationSupportRoot = root;
    storeOptions.blockingPool = io.get_executor();
    auto store = std::make_shared<config::V3LocalConfigurationStore>(io.get_executor(), std::move(storeOptions));
    config::V3LocalFileSecretVault::Options vaultOptions;
    vaultOptions.iterations = 10'000;
    auto vault = std::make_shared<config::V3LocalFileSecretVault>(
        root / "Orvane28SplitScheduler" / "LocalConfiguration" / "local-secrets.v1.json",
        std::make_shared<MemorySecretItemStore>(), io.get_executor(), vaultOptions);
    auto service = std::make_shared<config::V3LocalConfigurationService>(store, vault);
    access = std::make_shared<::orv::executor::ExecutorUserAccess>(store, vault, service, root);
    users = std::make_shared<::orv::executor::ExecutorUsers>(access);
  }
  std::shared_ptr<::orv::executor::ExecutorUserAccess> access;
  std::shared_ptr<::orv::executor::ExecutorUsers> users;
};

}  // namespace orv::test::login
