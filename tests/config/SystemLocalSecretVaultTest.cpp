#include "config/V3SystemLocalSecretVault.h"

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "config/V3LocalConfigurationIdentity.h"
#include "config/V3UserPasswordVerifier.h"
#include "support/MemorySecretItemStore.h"

namespace orv::test::config {
namespace {

using E = V3LocalConfigurationError;
const std::string kUserService(V3LocalConfigurationIdentity::userCredentialService);
const std::string kRememberService(V3LocalConfigurationIdentity::rememberedLoginService);
const std::string kPlatformService(V3LocalConfigurationIdentity::platformCredentialService);

class SystemSecretVaultTest : public ::testing::Test {
 protected:
  V3SystemLocalSecretVault vault(std::int64_t iterations = 10'000) {
    return V3SystemLocalSecretVault(items_, io_.get_executor(), iterations);
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    return await(io_, std::move(op));
  }
  template <class T>
  std::optional<E> error(asio::awaitable<T> op) {
    return awaitError(io_, std::move(op));
  }
  std::string userAccount(UserID id = kUser) const { return id.rawValue().upperString(); }

  std::shared_ptr<MemorySecretItemStore> items_ = std::make_shared<MemorySecretItemStore>();
  boost::asio::io_context io_;
};

TEST_F(SystemSecretVaultTest, UserPasswordsAreVerifierItems) {
  auto v = vault(1);
  EXPECT_EQ(v.iterations(), 10'000);
  EXPECT_EQ(vault(50'000).iterations(), 50'000);
  EXPECT_EQ(error(v.enrollUserPassword("", kUser)), E::invalidValue);
  EXPECT_EQ(error(v.enrollUserPassword(std::string(1025, 'x'), kUser)), E::invalidValue);
  std::string wide;
  for (int i = 0; i < 1024; ++i) wide += "😀";  // four bytes each
  run(v.enrollUserPassword(wide, kUser));
  EXPECT_EQ(error(v.enrollUserPassword("other", kUser)), E::duplicateIdentity);
  EXPECT_EQ(error(v.verifyUserPassword(wide, kUser)), std::nullopt);
  EXPECT_EQ(error(v.verifyUserPassword("", kOtherUser)), E::authenticationFailed);
  EXPECT_EQ(error(v.replaceUserPassword("new", kOtherUser)), E::credentialUnavailable);
  run(v.replaceUserPassword("new", kUser));
  EXPECT_EQ(error(v.verifyUserPassword(wide, kUser)), E::authenticationFailed);
  EXPECT_EQ(error(v.verifyUserPassword("new", kUser)), std::nullopt);
  run(v.removeUserPassword(kUser));
  run(v.removeUserPassword(kUser));
  EXPECT_EQ(error(v.verifyUserPassword("new", kUser)), E::authenticationFailed);
}

TEST_F(SystemSecretVaultTest, UnacceptableVerifierItemsRefuseEveryPassword) {
  auto v = vault();
  auto good = V3UserPasswordVerifier::make("pw", kUser, 10'000);
  const struct {
    const char* name;
    std::function<std::string()> item;
  } cases[] = {
      {"schema 2", [&] { auto x = good; x.schema = 2; return kit::json::write(kit::json::encode(x)); }},
      {"a 16-byte salt", [&] { auto x = good; x.salt.resize(16); return kit::json::write(kit::json::encode(x)); }},
      {"5,000 rounds", [&] { auto x = good; x.iterations = 5'000; return kit::json::write(kit::json::encode(x)); }},
      {"3,000,000 rounds", [&] { auto x = good; x.iterations = 3'000'000; return kit::json::write(kit::json::encode(x)); }},
      {"another user", [&] { auto x = good; x.userID = kOtherUser.rawValue(); return kit::json::write(kit::json::encode(x)); }},
      {"not JSON", [] { return std::string("pw"); }},
  };
  for (const auto& c : cases) {
    items_->put(kUserService, userAccount(), c.item());
    EXPECT_EQ(error(v.verifyUserPassword("pw", kUser)), E::authenticationFailed) << c.name;
  }
  items_->put(kUserService, userAccount(), kit::json::write(kit::json::encode(good)));
  EXPECT_EQ(error(v.verifyUserPassword("pw", kUser)), std::nullopt);
}

TEST_F(SystemSecretVaultTest, RememberedPasswords) {
  auto v = vault();
  EXPECT_EQ(run(v.rememberedPassword(kUser)), std::nullopt);
  run(v.saveRememberedPassword("one", kUser));
  run(v.saveRememberedPassword("two", kUser));
  EXPECT_EQ(run(v.rememberedPassword(kUser)), std::optional<std::string>("two"));
  items_->put(kRememberService, userAccount(), "");
  EXPECT_EQ(error(v.rememberedPassword(kUser)), E::credentialUnavailable);
  run(v.removeRememberedPassword(kUser));
  EXPECT_EQ(run(v.rememberedPassword(kUser)), std::nullopt);
}

TEST_F(SystemSecretVaultTest, ReferencedSecretsAreOwnerScopedPayloads) {
  auto v = vault();
  const auto a = run(v.stagePlatformPassword("canary", kUser, kAccountA));
  EXPECT_EQ(run(v.readPlatformPassword(a, kUser, kAccountA)), "canary");
  EXPECT_EQ(error(v.readPlatformPassword(a, kUser, kAccountB)), E::userScopeMismatch);
  EXPECT_EQ(error(v.readPlatformPassword(*V3SecretReference::make(kPlatformReference), kUser, kAccountA)),
            E::credentialUnavailable);
  EXPECT_EQ(error(v.stagePlatformPassword("", kUser, kAccountA)), E::invalidValue);

  const auto p = run(v.stageProxySecret(V3ProxySecret::make("", ""), kUser, kProxyP));
  EXPECT_EQ(run(v.readProxySecret(p, kUser, kProxyP)), V3ProxySecret::make("", ""));

  EXPECT_EQ(error(v.removeSecret(a, V3SecretOwnerProxy{kUser, kProxyP})), E::userScopeMismatch);
  EXPECT_EQ(error(v.removeSecret(a, V3SecretOwnerAccount{kOtherUser, kAccountA})), E::userScopeMismatch);
  EXPECT_EQ(run(v.readPlatformPassword(a, kUser, kAccountA)), "canary") << "a refused removal keeps the item";
  run(v.removeSecret(a, V3SecretOwnerAccount{kUser, kAccountA}));
  run(v.removeSecret(a, V3SecretOwnerAccount{kUser, kAccountA}));
  EXPECT_EQ(error(v.readPlatformPassword(a, kUser, kAccountA)), E::credentialUnavailable);

  items_->put(kPlatformService, a.rawValue(), R"({"schema":2,"userID":"x","ownerID":"y","password":"p"})");
  EXPECT_EQ(error(v.readPlatformPassword(a, kUser, kAccountA)), E::credentialUnavailable);
}

// Any failure of the secret service (no session bus, a locked keyring) is credentialUnavailable, and
// an operation that fails stores nothing.
TEST_F(SystemSecretVaultTest, AnUnavailableServiceIsCredentialUnavailable) {
  auto v = vault();
  items_->setUnavailable(true);
  EXPECT_EQ(error(v.enrollUserPassword("pw", kUser)), E::credentialUnavailable);
  EXPECT_EQ(error(v.stagePlatformPassword("pw", kUser, kAccountA)), E::credentialUnavailable);
  EXPECT_EQ(error(v.rememberedPassword(kUser)), E::credentialUnavailable);
  items_->setUnavailable(false);
  items_->failNext(MemorySecretItemStore::Call::add);
  EXPECT_EQ(error(v.enrollUserPassword("pw", kUser)), E::credentialUnavailable);
  EXPECT_EQ(items_->size(), 0u);
  run(v.enrollUserPassword("pw", kUser));
  items_->failNext(MemorySecretItemStore::Call::update);
  EXPECT_EQ(error(v.replaceUserPassword("new", kUser)), E::credentialUnavailable);
  EXPECT_EQ(error(v.verifyUserPassword("pw", kUser)), std::nullopt) << "the old verifier stays";
}

}  // namespace
}  // namespace orv::test::config
