#include <gtest/gtest.h>

#include <string>

#include "browser/SystemAccountSecretVault.h"
#include "support/SecretServiceSession.h"

namespace orv::browser {
namespace {

// The vault on a real gnome-keyring: a login and a proxy credential staged, read back by a vault of
// the same user, restaged under a new reference and removed; a missing item tells apart from others.
TEST(AccountSecretVaultNetTest, StagesReadsAndRemovesOnTheDesktopKeyring) {
  test::SecretServiceSession session;
  const std::string verdict = session.runInChild([]() -> std::string {
    auto owner = kit::Uuid::random();
    auto account = foundation::AccountInstanceID::validating("account-keyring-01");
    SystemAccountSecretVault vault(owner);
    auto login = vault.stagePlatformCredential(std::nullopt, account, "玩家", "pass word");
    SystemAccountSecretVault again(owner);
    if (again.readPlatformCredential(login, account) != AccountPlatformLoginCredential("玩家", "pass word")) {
      return "login did not round-trip";
    }
    auto proxy = vault.stageProxyCredential(std::nullopt, "alice", "p@ss:w/rd%");
    if (again.proxyStore().credential(proxy) != AccountProxyCredential{"alice", "p@ss:w/rd%"}) return "proxy lost";
    auto changed = vault.stageProxyCredential(proxy.rawValue(), std::nullopt, "new");
    if (changed == proxy) return "a changed proxy password kept its reference";
    vault.removeProxyCredential(proxy.rawValue());
    try {
      (void)again.proxyStore().credential(proxy);
      return "removed proxy credential still readable";
    } catch (const ProxyCredentialStoreError& e) {
      if (e.errorCase() != AccountProxyCredentialStoreError::notFound) return "missing item: " + e.code();
    }
    vault.removePlatformCredential(login);
    try {
      vault.removePlatformCredential(login);
      return "second removal succeeded";
    } catch (const SecretVaultError& e) {
      if (e.errorCase() != AccountSecretVaultError::unavailable) return "second removal: " + e.code();
    }
    return "";
  });
  EXPECT_EQ(verdict, "");
}

TEST(AccountSecretVaultNetTest, ALockedKeyringIsUnavailableNotMissing) {
  test::SecretServiceSession session(test::SecretServiceSession::Keyring::notUnlocked);
  const std::string verdict = session.runInChild([]() -> std::string {
    SystemAccountProxyCredentialStore store;
    auto reference = *AccountProxyCredentialReference::make("proxy-credentials.v1.locked");
    try {
      store.store({"u", "p"}, reference);
      return "stored into a keyring that is not unlocked";
    } catch (const ProxyCredentialStoreError& e) {
      if (e.errorCase() != AccountProxyCredentialStoreError::writeFailed) return "store: " + e.code();
    }
    return "";
  });
  EXPECT_EQ(verdict, "");
}

}  // namespace
}  // namespace orv::browser
