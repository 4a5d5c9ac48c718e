#include <gtest/gtest.h>

#include <fstream>

#include "StoreTestSupport.h"
#include "config/V3LocalFileSecretVault.h"
#include "support/MemorySecretItemStore.h"

namespace orv::test::config {
namespace {

bool anyFileHolds(const std::filesystem::path& root, const std::string& text) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

// A user, an account with a platform password, a proxy with credentials, a new platform password and
// the proxy's deletion: after reopening the store and the vault, the document is at revision 9, the
// user signs in, the new password reads back, nothing is pending, and the first password is nowhere
// on disk.
TEST(LocalConfigurationScenarioTest, ALifeOfOneUserSurvivesReopening) {
  StoreFixture f;
  auto keys = std::make_shared<MemorySecretItemStore>();  // the desktop keyring, which outlives the program
  auto openVault = [&] {
    return std::make_shared<V3LocalFileSecretVault>(f.directory() / "local-secrets.v1.json", keys,
                                                    f.io.get_executor(),
                                                    V3LocalFileSecretVault::Options{.iterations = 10'000});
  };
  {
    auto store = f.open();
    auto vault = openVault();
    V3LocalConfigurationService service(store, vault);
    f.run(service.createUser(kUser, "小明", "user-password"));
    f.run(service.createAccount(kUser, kAccountA, "主账号", "orvane28", "canary-7f3a", std::nullopt, std::nullopt));
    f.run(service.createProxy(kUser, kProxyP, "节点", V3ProxyKind::socks5, "127.0.0.1", 1080,
                              V3ProxySecret::make("proxy-user", "proxy-pass"), false));
    auto edit = *f.run(store->account(kUser, kAccountA));
    edit.revision += 1;
    f.run(service.updateAccount(edit, edit.revision - 1, "new-platform-pw"));
    f.run(service.deleteProxy(kUser, kProxyP, [](std::vector<AccountID>) -> asio::awaitable<void> { co_return; }));
  }
  auto store = f.open();
  auto vault = openVault();
  V3LocalConfigurationService service(store, vault);
  const auto s = f.run(store->snapshot());
  EXPECT_EQ(s.revision, 9u);
  EXPECT_EQ(f.run(service.authenticateUser(kUser, "user-password")).displayName, "小明");
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_EQ(f.run(vault->readPlatformPassword(*s.accounts[0].platformCredentialReference, kUser, kAccountA)),
            "new-platform-pw");
  EXPECT_TRUE(s.pendingSecretCleanups.empty());
  EXPECT_TRUE(s.proxies.empty());
  for (const char* secret : {"canary-7f3a", "new-platform-pw", "proxy-pass", "user-password"}) {
    EXPECT_FALSE(anyFileHolds(f.root.path(), secret)) << secret;
    EXPECT_FALSE(keys->contains(secret)) << secret;
  }
}

}  // namespace
}  // namespace orv::test::config
