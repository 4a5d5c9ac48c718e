#include "config/V3SystemLocalSecretVault.h"

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "kit/SecretItemStore.h"
#include "support/SecretServiceSession.h"

namespace orv::test::config {
namespace {

constexpr const char* kSchema = "com.velk.orvane28.split.scheduler.item";

// The keychain vault on a real gnome-keyring: every kind of secret round-trips, and a second process
// on the same keyring sees what the first stored.
TEST(SystemSecretVaultNetTest, RoundTripsOnGnomeKeyring) {
  SecretServiceSession session;
  EXPECT_EQ(session.runInChild([&]() -> std::string {
              boost::asio::io_context io;
              V3SystemLocalSecretVault vault(kit::makeSecretServiceItemStore(kSchema), io.get_executor(), 10'000);
              await(io, vault.enrollUserPassword("登录密码", kUser));
              if (awaitError(io, vault.enrollUserPassword("again", kUser)) != V3LocalConfigurationError::duplicateIdentity) {
                return "a second enrolment was not refused";
              }
              await(io, vault.verifyUserPassword("登录密码", kUser));
              await(io, vault.saveRememberedPassword("remember", kUser));
              await(io, vault.saveRememberedPassword("remember-2", kUser));
              const auto a = await(io, vault.stagePlatformPassword("canary-7f3a", kUser, kAccountA));
              const auto p = await(io, vault.stageProxySecret(V3ProxySecret::make("u", "p"), kUser, kProxyP));
              if (await(io, vault.readProxySecret(p, kUser, kProxyP)) != V3ProxySecret::make("u", "p")) {
                return "proxy credentials did not round-trip";
              }
              await(io, vault.removeSecret(p, V3SecretOwnerProxy{kUser, kProxyP}));
              if (awaitError(io, vault.readProxySecret(p, kUser, kProxyP)) !=
                  V3LocalConfigurationError::credentialUnavailable) {
                return "a removed secret was still read";
              }
              return a.rawValue().size() == 57 ? "" : "a reference of another form";
            }),
            "");
  EXPECT_EQ(session.runInChild([&]() -> std::string {
              boost::asio::io_context io;
              V3SystemLocalSecretVault vault(kit::makeSecretServiceItemStore(kSchema), io.get_executor(), 10'000);
              if (awaitError(io, vault.verifyUserPassword("登录密码", kUser))) return "the verifier did not persist";
              if (await(io, vault.rememberedPassword(kUser)) != std::optional<std::string>("remember-2")) {
                return "the remembered password was not replaced";
              }
              await(io, vault.removeUserPassword(kUser));
              if (!awaitError(io, vault.verifyUserPassword("登录密码", kUser))) return "removal kept the verifier";
              return "";
            }),
            "");
}

TEST(SystemSecretVaultNetTest, AKeyringThatIsNotUnlockedIsCredentialUnavailable) {
  SecretServiceSession session(SecretServiceSession::Keyring::notUnlocked);
  EXPECT_EQ(session.runInChild([]() -> std::string {
              boost::asio::io_context io;
              V3SystemLocalSecretVault vault(kit::makeSecretServiceItemStore(kSchema), io.get_executor(), 10'000);
              const auto error = awaitError(io, vault.stagePlatformPassword("pw", kUser, kAccountA));
              return error == V3LocalConfigurationError::credentialUnavailable ? "" : "no credentialUnavailable";
            }),
            "");
}

}  // namespace
}  // namespace orv::test::config
