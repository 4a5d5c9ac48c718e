#include "browser/SystemAccountSecretVault.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/Json.h"
#include "support/MemorySecretItemStore.h"

namespace orv::browser {
namespace {

using foundation::AccountInstanceID;
using foundation::PlatformPasswordKeychainReference;
using Store = test::MemorySecretItemStore;

constexpr const char* kPlatform = SystemAccountSecretVault::kPlatformService;
constexpr const char* kProxy = SystemAccountProxyCredentialStore::kDefaultService;

template <class F>
std::string codeOf(F&& call) {
  try {
    call();
    return "ok";
  } catch (const kit::Error& e) {
    return e.code();
  }
}

class SecretVaultTest : public ::testing::Test {
 protected:
  std::shared_ptr<Store> items = std::make_shared<Store>();
  kit::Uuid owner = *kit::Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  SystemAccountSecretVault vault{owner, items};
  AccountInstanceID account = AccountInstanceID::validating("account-0001-aa");
  AccountInstanceID sibling = AccountInstanceID::validating("account-0002-bb");
};

TEST_F(SecretVaultTest, StagingMintsBoundItemsAndKeepsTheReferenceForEqualValues) {
  auto first = vault.stagePlatformCredential(std::nullopt, account, "玩家一", "pw 1");
  EXPECT_EQ(first.rawValue().size(), 57u);
  auto stored = kit::json::parse(*items->copy(kPlatform, first.rawValue()));
  EXPECT_EQ(stored.at("ownerUserID").asString(), "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  EXPECT_EQ(stored.at("ownerAccountInstanceID").asString(), "account-0001-aa");
  EXPECT_EQ(vault.readPlatformCredential(first, account), AccountPlatformLoginCredential("玩家一", "pw 1"));

  EXPECT_EQ(vault.stagePlatformCredential(first, account, "玩家一", "pw 1"), first);
  EXPECT_EQ(items->size(), 1u);
  auto second = vault.stagePlatformCredential(first, account, std::nullopt, "pw 2");
  EXPECT_NE(second, first);
  EXPECT_EQ(vault.readPlatformAccount(second, account), "玩家一");
  EXPECT_EQ(items->size(), 2u);  // the old item stays until it is removed

  vault.removePlatformCredential(first);
  EXPECT_EQ(codeOf([&] { vault.removePlatformCredential(first); }), "unavailable");
}

TEST_F(SecretVaultTest, FieldRules) {
  std::string exactly1024(1024, 'a');
  std::string tooLong = std::string(1023, 'a') + "é";  // 1025 bytes
  struct Case {
    std::optional<std::string> account;
    std::optional<std::string> password;
    std::string expected;
  };
  const Case cases[] = {
      {exactly1024, exactly1024, "ok"},   {tooLong, "pw", "invalidCredential"},
      {"a\tb", "pw", "invalidCredential"}, {"ab", "p\nw", "invalidCredential"},
      {std::nullopt, "pw", "invalidCredential"}, {"ab", std::nullopt, "invalidCredential"},
      {"", "pw", "invalidCredential"},     {"ab", "p\u200Bw", "invalidCredential"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codeOf([&] { vault.stagePlatformCredential(std::nullopt, account, c.account, c.password); }), c.expected)
        << c.account.value_or("<none>").size();
  }
  EXPECT_EQ(codeOf([] { AccountPlatformLoginCredential("a", ""); }), "invalidCredential");
}

TEST_F(SecretVaultTest, AnUnboundItemIsBoundOnItsFirstRead) {
  auto reference = PlatformPasswordKeychainReference::generate();
  items->put(kPlatform, reference.rawValue(), R"({"account":"old","password":"pw"})");
  EXPECT_EQ(vault.readPlatformAccount(reference, account), "old");
  auto bound = kit::json::parse(*items->copy(kPlatform, reference.rawValue()));
  EXPECT_EQ(bound.at("ownerAccountInstanceID").asString(), "account-0001-aa");
  items->failNext(Store::Call::update);  // a second read writes nothing
  EXPECT_EQ(vault.readPlatformAccount(reference, account), "old");
  EXPECT_EQ(codeOf([&] { vault.readPlatformAccount(reference, sibling); }), "ownerMismatch");

  auto unbound = PlatformPasswordKeychainReference::generate();
  items->put(kPlatform, unbound.rawValue(), R"({"account":"x","password":"y"})");
  items->failNext(Store::Call::update);
  EXPECT_EQ(codeOf([&] { vault.readPlatformAccount(unbound, account); }), "writeFailed");
}

TEST_F(SecretVaultTest, OwnersAreChecked) {
  auto reference = vault.stagePlatformCredential(std::nullopt, account, "a", "b");
  SystemAccountSecretVault stranger(kit::Uuid::random(), items);
  EXPECT_EQ(codeOf([&] { stranger.readPlatformCredential(reference, account); }), "ownerMismatch");
  EXPECT_EQ(codeOf([&] { stranger.stagePlatformCredential(reference, account, "c", std::nullopt); }), "ownerMismatch");
  EXPECT_EQ(codeOf([&] { stranger.removePlatformCredential(reference); }), "ownerMismatch");
  EXPECT_EQ(codeOf([&] { vault.stagePlatformCredential(reference, sibling, "c", std::nullopt); }), "ownerMismatch");

  SystemAccountSecretVault ownerless(std::nullopt, items);
  EXPECT_EQ(codeOf([&] { ownerless.readPlatformAccount(reference, account); }), "ownerMismatch");
  EXPECT_EQ(codeOf([&] { ownerless.stagePlatformCredential(std::nullopt, account, "a", "b"); }), "ownerMismatch");
  EXPECT_EQ(codeOf([&] { ownerless.removePlatformCredential(reference); }), "ownerMismatch");
  auto proxy = ownerless.stageProxyCredential(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(ownerless.proxyStore().credential(proxy), AccountProxyCredential{});
  ownerless.removeProxyCredential(proxy.rawValue());

  // Another account of the same user may remove it.
  vault.removePlatformCredential(reference);
  EXPECT_EQ(items->size(), 0u);
}

TEST_F(SecretVaultTest, ProxyStaging) {
  auto first = vault.stageProxyCredential(std::nullopt, "user", "p@ss");
  EXPECT_TRUE(first.rawValue().starts_with("proxy-credentials.v1."));
  EXPECT_EQ(vault.stageProxyCredential(first.rawValue(), std::nullopt, "p@ss"), first);
  auto second = vault.stageProxyCredential(first.rawValue(), std::nullopt, "new");
  EXPECT_EQ(vault.proxyStore().credential(second), (AccountProxyCredential{"user", "new"}));
  EXPECT_EQ(vault.proxyStore().credential(first), (AccountProxyCredential{"user", "p@ss"}));
  EXPECT_EQ(codeOf([&] { vault.stageProxyCredential("bad ref/", "u", "p"); }), "invalidReference");
  EXPECT_EQ(codeOf([&] { vault.stageProxyCredential("proxy-credentials.v1.gone", "u", "p"); }), "notFound");
  EXPECT_EQ(codeOf([&] { vault.stageProxyCredential(std::nullopt, "u\t", "p"); }), "invalidCredential");
  EXPECT_EQ(codeOf([&] { vault.removeProxyCredential("x"); }), "invalidReference");
}

TEST(SystemAccountProxyCredentialStore, KeychainOutcomesMapToStoreErrors) {
  auto items = std::make_shared<Store>();
  SystemAccountProxyCredentialStore store(kProxy, items);
  auto reference = *AccountProxyCredentialReference::make("proxy-credentials.v1.one");
  EXPECT_EQ(codeOf([&] { store.credential(reference); }), "notFound");
  store.removeCredential(reference);
  store.store({"a", "1"}, reference);
  store.store({"a", "2"}, reference);
  EXPECT_EQ(items->size(), 1u);
  EXPECT_EQ(store.credential(reference), (AccountProxyCredential{"a", "2"}));
  items->put(kProxy, reference.rawValue(), R"({"username":"a"})");
  EXPECT_EQ(codeOf([&] { store.credential(reference); }), "invalidPayload");
  items->failNext(Store::Call::copy);
  EXPECT_EQ(codeOf([&] { store.credential(reference); }), "unavailable");
  items->failNext(Store::Call::update);
  EXPECT_EQ(codeOf([&] { store.store({"a", "3"}, reference); }), "writeFailed");
  items->failNext(Store::Call::remove);
  EXPECT_EQ(codeOf([&] { store.removeCredential(reference); }), "deleteFailed");
  SingleAccountProxyCredentialStore readOnly(reference, {"u", "p"});
  EXPECT_EQ(codeOf([&] { readOnly.store({}, reference); }), "readOnlyStore");
  EXPECT_EQ(codeOf([&] { readOnly.removeCredential(reference); }), "readOnlyStore");
}

}  // namespace
}  // namespace orv::browser
