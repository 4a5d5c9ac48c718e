#include <gtest/gtest.h>

#include "RuntimeEntryFixture.h"
#include "browser/V3CaptureCredentials.h"
#include "config/StoreTestSupport.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"

namespace orv::platform {
namespace {

namespace cfg = orv::test::config;
using Runtime = V3AccountBrowserRuntime;
using ProxyKind = browser::AccountProxyConfiguration::Kind;

// The vault of the tests, counting its proxy reads and running a step inside each.
class CountingVault : public cfg::VaultDouble {
 public:
  int proxyReads = 0;
  std::function<asio::awaitable<void>()> duringRead;
  asio::awaitable<config::V3ProxySecret> readProxySecret(config::V3SecretReference reference, foundation::UserID userID,
                                                         kit::Uuid proxyID) override {
    ++proxyReads;
    if (duringRead) co_await duringRead();
    co_return co_await cfg::VaultDouble::readProxySecret(std::move(reference), userID, proxyID);
  }
};

struct Applied {
  ProxyKind kind;
  std::string host;
  std::uint16_t port;
  std::optional<std::string> reference;
  std::optional<browser::AccountProxyCredential> credential;
  std::string platformAccount;
};

// Live updates of an open entry against the real configuration store of a temporary data root.
class ProxyUpdateTest : public ::testing::Test {
 protected:
  ProxyUpdateTest() {
    store_ = f_.open();
    f_.run(store_->addUser(config::V3LocalUserRecord::make({.userID = cfg::kUser, .displayName = "用户"})));
    f_.run(store_->addProxy(cfg::proxy(cfg::kProxyP)));
    auto withSecret = cfg::proxy(cfg::kProxyQ);
    withSecret.host = "proxy.q.example.com";
    withSecret.displayName = "节点二";
    withSecret.kind = config::V3ProxyKind::httpConnect;
    withSecret.credentialReference = f_.run(vault_->stageProxySecret(config::V3ProxySecret::make("u", "p"), cfg::kUser, cfg::kProxyQ));
    f_.run(store_->addProxy(withSecret));

    Runtime::Options options;
    options.executor = f_.io.get_executor();
    options.store = store_;
    options.secrets = vault_;
    runtime_ = std::make_unique<Runtime>(clock_, options);
    runtime_->suppressWindowPresentation();
    runtime_->authorize(cfg::kUser, nullptr, [] { return true; });
    entry_ = fixture::makeEntry(cfg::kUser, cfg::kAccountA.rawValue(), nullptr, nullptr, [this] { return current_; });
    runtime_->registerEntry(entry_);
    runtime_->proxyApplied = [this](Runtime::Entry& entry, const browser::AccountProxyConfiguration& configuration,
                                    const browser::AccountProxyCredentialStoring& store) {
      Applied seen{configuration.kind(), configuration.host(), configuration.port(), std::nullopt, std::nullopt, ""};
      if (const auto& reference = configuration.credentialReference()) {
        seen.reference = reference->rawValue();
        seen.credential = store.credential(*reference);
      }
      auto& credentials = dynamic_cast<const browser::V3CaptureCredentials&>(store);
      seen.platformAccount = const_cast<browser::V3CaptureCredentials&>(credentials).readPlatformAccount(
          foundation::PlatformPasswordKeychainReference::validating("platform-password.v1." +
                                                                    entry.command.id.lowerString()),
          foundation::AccountInstanceID::validating(entry.command.id.upperString()));
      applied_.push_back(seen);
    };
  }

  config::V3LocalAccountRecord record(std::optional<kit::Uuid> proxyID, std::string name = "新名字") {
    auto out = cfg::account(cfg::kAccountA, proxyID);
    out.displayName = std::move(name);
    out.revision = 4;
    config::V3LocalAccountSettings settings;
    settings.loginURL = "https://site.test/login";
    settings.loginAccount = "member01";
    out.settings = settings;
    return out;
  }
  std::optional<config::V3LocalConfigurationError> update(config::V3LocalAccountRecord account) {
    return f_.error(runtime_->updateAccountConfiguration(cfg::kUser, std::move(account)));
  }

  cfg::StoreFixture f_;
  kit::VirtualClock clock_{f_.io};
  std::shared_ptr<CountingVault> vault_ = std::make_shared<CountingVault>();
  std::shared_ptr<config::V3LocalConfigurationStore> store_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<Runtime::Entry> entry_;
  std::vector<Applied> applied_;
  bool current_ = true;
};

TEST_F(ProxyUpdateTest, AppliesANewProxyWithItsCredentialInMemoryAndReplacesTheCommand) {
  // No credential: host and port only, the vault is not read.
  EXPECT_EQ(update(record(cfg::kProxyP)), std::nullopt);
  ASSERT_EQ(applied_.size(), 1u);
  EXPECT_EQ(applied_[0].kind, ProxyKind::socks5);
  EXPECT_EQ(applied_[0].host, "proxy.example.com");
  EXPECT_EQ(applied_[0].port, 1080);
  EXPECT_EQ(applied_[0].reference, std::nullopt);
  EXPECT_EQ(applied_[0].platformAccount, "member01");
  EXPECT_EQ(vault_->proxyReads, 0);
  EXPECT_EQ(entry_->command.name, "新名字");
  EXPECT_EQ(entry_->command.expectedRevision, 4u);
  EXPECT_EQ(entry_->command.proxyID, cfg::kProxyP);

  // With a credential: the reference names the proxy in upper case, the store answers it.
  EXPECT_EQ(update(record(cfg::kProxyQ)), std::nullopt);
  ASSERT_EQ(applied_.size(), 2u);
  EXPECT_EQ(applied_[1].kind, ProxyKind::httpConnect);
  EXPECT_EQ(applied_[1].reference, "v3.capture." + cfg::kProxyQ.upperString());
  EXPECT_EQ(applied_[1].reference->size(), 47u);
  EXPECT_EQ(applied_[1].credential, (browser::AccountProxyCredential{"u", "p"}));
  EXPECT_EQ(vault_->proxyReads, 1);

  // The same binding touches neither store nor vault; removing it applies the direct configuration.
  EXPECT_EQ(update(record(cfg::kProxyQ, "再改")), std::nullopt);
  EXPECT_EQ(applied_.size(), 2u);
  EXPECT_EQ(entry_->command.name, "再改");
  EXPECT_EQ(update(record(std::nullopt)), std::nullopt);
  ASSERT_EQ(applied_.size(), 3u);
  EXPECT_EQ(applied_[2].kind, ProxyKind::direct);
  EXPECT_EQ(applied_[2].host, "");
  EXPECT_EQ(applied_[2].reference, std::nullopt);
}

TEST_F(ProxyUpdateTest, RefusesAnEditedADedicatedOrAMissingProxyAndKeepsTheOldCommand) {
  const auto before = entry_->command;
  vault_->duringRead = [this]() -> asio::awaitable<void> {
    auto edited = *co_await store_->proxy(cfg::kUser, cfg::kProxyQ);
    edited.port = 3128;
    edited.revision += 1;
    co_await store_->updateProxy(edited, edited.revision - 1);
  };
  EXPECT_EQ(update(record(cfg::kProxyQ)), config::V3LocalConfigurationError::revisionConflict);
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(entry_->command, before);

  auto dedicated = *f_.run(store_->proxy(cfg::kUser, cfg::kProxyP));
  dedicated.historyDedicated = true;
  dedicated.revision = 2;
  f_.run(store_->updateProxy(dedicated, 1));
  EXPECT_EQ(update(record(cfg::kProxyP)), config::V3LocalConfigurationError::proxyNotFound);
  EXPECT_EQ(update(record(kit::Uuid::random())), config::V3LocalConfigurationError::proxyNotFound);
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(entry_->command, before);

  // No settings, another user's entry: nothing changes, nothing is reported.
  auto bare = record(std::nullopt);
  bare.settings.reset();
  EXPECT_EQ(update(bare), std::nullopt);
  EXPECT_EQ(entry_->command, before);
}

TEST_F(ProxyUpdateTest, AnEntryReplacedWhileTheSecretIsReadIsSuperseded) {
  vault_->duringRead = [this]() -> asio::awaitable<void> {
    current_ = false;
    co_return;
  };
  const auto before = entry_->command;
  current_ = true;
  // The entry is current at the start and stops being so during the read.
  EXPECT_EQ(update(record(cfg::kProxyQ)), config::V3LocalConfigurationError::sessionSuperseded);
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(entry_->command, before);
}

}  // namespace
}  // namespace orv::platform
