#pragma once

// A scripted account settings port for tests: answers from its fields, records every call under the
// operation's name ("verifyTemplate", "loginAccount", "openWeb", …, as the port names them), fails or
// holds operations through `script`. Drafts saved are kept by id, so that recovery and discarding
// behave as the application's backend does; the callbacks handed in are kept for the test to call.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/system/system_error.hpp>

#include "config/V3LocalConfigurationError.h"
#include "executor/V3AccountSettingsBackend.h"
#include "kit/LatestValueStream.h"
#include "support/FakePortScript.h"

namespace orv::test {

class FakeAccountSettingsBackend : public ::orv::executor::V3AccountSettingsBackend {
 public:
  using Command = platform::V3AccountFormCommand;

  FakePortScript script;
  std::shared_ptr<platform::V3AccountConfigurationFiles> files;
  std::vector<::orv::executor::V3AccountInfoSnapshot> accounts;     // listAccounts()
  std::vector<::orv::executor::V3AccountInfoSnapshot> webAccounts;  // existingWebAccounts()
  std::vector<::orv::executor::V3ProxyNodeSnapshot> accountProxies;  // listAccountProxies()
  std::map<kit::Uuid, platform::V3AccountDraftRecovery> drafts;  // saved drafts by command id
  std::map<kit::Uuid, std::optional<std::string>> passwords;     // readPlatformPassword()
  std::vector<Command> savedAccounts;  // every command of saveAccount, in order
  std::shared_ptr<kit::LatestValueStream<std::vector<::orv::executor::V3AccountInfoSnapshot>>> snapshots =
      std::make_shared<kit::LatestValueStream<std::vector<::orv::executor::V3AccountInfoSnapshot>>>();
  std::vector<std::function<void()>> onVerified;  // kept callbacks, in call order
  std::vector<std::function<void()>> onSave;
  std::vector<std::function<void()>> onTemplate;

  std::shared_ptr<platform::V3AccountConfigurationFiles> configurationFiles() const override { return files; }
  asio::awaitable<void> verifyTemplate(Command command, std::function<void()> callback) override {
    co_await script.enter({"verifyTemplate", command.id, {command.name}, {}});
    onVerified.push_back(std::move(callback));
  }
  asio::awaitable<void> loginAccount(kit::Uuid id) override { co_await script.enter({"loginAccount", id, {}, {}}); }
  asio::awaitable<void> openWeb(kit::Uuid id) override { co_await script.enter({"openWeb", id, {}, {}}); }
  asio::awaitable<void> logoutPlatform(kit::Uuid id) override {
    co_await script.enter({"logoutPlatform", id, {}, {}});
  }
  asio::awaitable<void> restoreWeb(kit::Uuid id) override { co_await script.enter({"restoreWeb", id, {}, {}}); }
  asio::awaitable<std::vector<::orv::executor::V3AccountInfoSnapshot>> existingWebAccounts() override {
    co_await script.enter({"existingWebAccounts", {}, {}, {}});
    co_return webAccounts;
  }
  asio::awaitable<void> saveDraft(Command command) override {
    co_await script.enter({"saveDraft", command.id, {command.name}, {}});
    drafts[command.id] = platform::V3AccountDraftRecovery{command, std::nullopt, kit::Instant{}};
  }
  asio::awaitable<std::vector<platform::V3AccountDraftRecovery>> recoverableDrafts() override {
    co_await script.enter({"recoverableDrafts", {}, {}, {}});
    std::vector<platform::V3AccountDraftRecovery> out;
    for (const auto& [id, draft] : drafts) out.push_back(draft);
    co_return out;
  }
  asio::awaitable<Command> restoreDraft(kit::Uuid id) override {
    co_await script.enter({"restoreDraft", id, {}, {}});
    auto it = drafts.find(id);
    if (it == drafts.end())
      throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::accountNotFound);
    co_return it->second.command;
  }
  asio::awaitable<void> openCapture(Command command, std::function<void()> save,
                                    std::function<void()> makeTemplate) override {
    co_await script.enter({"openCapture", command.id, {command.name}, {}});
    onSave.push_back(std::move(save));
    onTemplate.push_back(std::move(makeTemplate));
  }
  asio::awaitable<::orv::executor::HomepageStream<std::vector<::orv::executor::V3AccountInfoSnapshot>>> accountSnapshots() override {
    co_await script.enter({"accountSnapshots", {}, {}, {}});
    co_return ::orv::executor::HomepageStream<std::vector<::orv::executor::V3AccountInfoSnapshot>>::latest(snapshots);
  }
  asio::awaitable<std::vector<::orv::executor::V3AccountInfoSnapshot>> listAccounts() override {
    co_await script.enter({"listAccounts", {}, {}, {}});
    co_return accounts;
  }
  asio::awaitable<std::vector<::orv::executor::V3ProxyNodeSnapshot>> listAccountProxies() override {
    co_await script.enter({"listAccountProxies", {}, {}, {}});
    co_return accountProxies;
  }
  asio::awaitable<void> stopBrowser(kit::Uuid id) override { co_await script.enter({"stopBrowser", id, {}, {}}); }
  asio::awaitable<void> discardDraft(kit::Uuid id) override {
    co_await script.enter({"discardDraft", id, {}, {}});
    drafts.erase(id);
  }
  asio::awaitable<void> saveAccount(Command command) override {
    co_await script.enter({"saveAccount", command.id, {command.name}, {}});
    savedAccounts.push_back(std::move(command));
  }
  asio::awaitable<void> deleteAccount(kit::Uuid id) override { co_await script.enter({"deleteAccount", id, {}, {}}); }
  asio::awaitable<void> setEnabled(kit::Uuid id, bool enabled) override {
    co_await script.enter({"setEnabled", id, {}, {enabled}});
  }
  asio::awaitable<void> notifyCapture(kit::Uuid id, std::string title, std::string detail) override {
    try {
      co_await script.enter({"notifyCapture", id, {title, detail}, {}});
    } catch (const boost::system::system_error&) {
      throw;  // cancellation of the caller
    } catch (...) {
      // The port's notice cannot fail.
    }
  }
  asio::awaitable<std::optional<std::string>> readPlatformPassword(kit::Uuid id) override {
    co_await script.enter({"readPlatformPassword", id, {}, {}});
    auto it = passwords.find(id);
    co_return it == passwords.end() ? std::nullopt : it->second;
  }
};

}  // namespace orv::test
