#include "executor/V3AccountSettingsBackend.h"

#include <gtest/gtest.h>

#include "config/V3LocalConfigurationError.h"
#include "executor/ExecutorTestSupport.h"
#include "support/FakeAccountSettingsBackend.h"

namespace orv::executor {
namespace {

using orv::test::executor::failureOf;
using orv::test::executor::runAlone;
using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;

// Implements only the twelve operations without a default and records the calls of openWeb.
class FactsMinimalAccountBackend : public V3AccountSettingsBackend {
 public:
  std::vector<kit::Uuid> opened;

  std::shared_ptr<platform::V3AccountConfigurationFiles> configurationFiles() const override { return nullptr; }
  asio::awaitable<void> verifyTemplate(platform::V3AccountFormCommand, std::function<void()>) override { co_return; }
  asio::awaitable<void> openWeb(kit::Uuid id) override {
    opened.push_back(id);
    co_return;
  }
  asio::awaitable<void> openCapture(platform::V3AccountFormCommand, std::function<void()>,
                                    std::function<void()>) override {
    co_return;
  }
  asio::awaitable<HomepageStream<std::vector<V3AccountInfoSnapshot>>> accountSnapshots() override {
    co_return HomepageStream<std::vector<V3AccountInfoSnapshot>>::finished();
  }
  asio::awaitable<std::vector<V3AccountInfoSnapshot>> listAccounts() override { co_return std::vector<V3AccountInfoSnapshot>{}; }
  asio::awaitable<std::vector<V3ProxyNodeSnapshot>> listAccountProxies() override { co_return std::vector<V3ProxyNodeSnapshot>{}; }
  asio::awaitable<void> stopBrowser(kit::Uuid) override { co_return; }
  asio::awaitable<void> discardDraft(kit::Uuid) override { co_return; }
  asio::awaitable<void> saveAccount(platform::V3AccountFormCommand) override { co_return; }
  asio::awaitable<void> deleteAccount(kit::Uuid) override { co_return; }
  asio::awaitable<void> setEnabled(kit::Uuid, bool) override { co_return; }
};

TEST(V3AccountSettingsBackendTest, MinimalConformerGetsTheNineDefaults) {
  FactsMinimalAccountBackend backend;
  V3AccountSettingsBackend& port = backend;
  const auto a = kit::Uuid::random();
  const auto b = kit::Uuid::random();

  runAlone(port.loginAccount(a));
  runAlone(port.restoreWeb(b));
  EXPECT_EQ(backend.opened, (std::vector<kit::Uuid>{a, b}));

  auto logout = failureOf<V3LocalConfigurationException>(port.logoutPlatform(a));
  EXPECT_EQ(logout.error(), V3LocalConfigurationError::sessionUnavailable);
  EXPECT_EQ(logout.message(), "登录会话不可用，请重新登录账号");
  auto restore = failureOf<V3LocalConfigurationException>(port.restoreDraft(a));
  EXPECT_EQ(restore.error(), V3LocalConfigurationError::accountNotFound);
  EXPECT_EQ(restore.message(), "找不到这个账号，可能已被删除");

  EXPECT_TRUE(runAlone(port.existingWebAccounts()).empty());
  platform::V3AccountFormCommand command;
  command.id = a;
  runAlone(port.saveDraft(command));
  EXPECT_TRUE(runAlone(port.recoverableDrafts()).empty());
  runAlone(port.notifyCapture(a, "API 已保存", "detail"));
  EXPECT_EQ(runAlone(port.readPlatformPassword(a)), std::nullopt);
  EXPECT_EQ(backend.opened.size(), 2u);
}

TEST(V3AccountSettingsBackendTest, FakeKeepsDraftsByIdAndDiscardingAnUnknownIdChangesNothing) {
  orv::test::FakeAccountSettingsBackend backend;
  platform::V3AccountFormCommand command;
  command.id = kit::Uuid::random();
  command.name = "主号";
  runAlone(backend.saveDraft(command));
  command.name = "主号2";
  runAlone(backend.saveDraft(command));
  auto drafts = runAlone(backend.recoverableDrafts());
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].command.name, "主号2");
  runAlone(backend.discardDraft(kit::Uuid::random()));
  EXPECT_EQ(runAlone(backend.restoreDraft(command.id)).name, "主号2");
  runAlone(backend.discardDraft(command.id));
  EXPECT_EQ(failureOf<V3LocalConfigurationException>(backend.restoreDraft(command.id)).error(),
            V3LocalConfigurationError::accountNotFound);
  backend.script.failWith("saveDraft", V3LocalConfigurationException(V3LocalConfigurationError::revisionConflict));
  EXPECT_EQ(failureOf<V3LocalConfigurationException>(backend.saveDraft(command)).error(),
            V3LocalConfigurationError::revisionConflict);
  EXPECT_EQ(backend.script.count("saveDraft"), 3u);
}

}  // namespace
}  // namespace orv::executor
