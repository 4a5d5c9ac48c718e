#include "config/V3LocalConfigurationValidation.h"

#include <gtest/gtest.h>

#include <functional>

#include "ConfigurationFixtures.h"
#include "foundation/AccountSessionIdentity.h"

namespace orv::test::config {
namespace {

using Lifecycle = V3ConfiguredAccountLifecycle;
using Reason = V3SecretCleanupReason;
using Kind = V3SecretCleanupKind;

V3SecretReference platformRef(int n = 1) {
  return *V3SecretReference::make("platform-password.v1.3f2504e0-4f89-41d3-9a0c-0305e82c330" + std::to_string(n));
}
V3SecretReference proxyRef(int n = 1) {
  return *V3SecretReference::make("proxy-credentials.v1.3f2504e0-4f89-41d3-9a0c-0305e82c330" + std::to_string(n));
}

V3LocalUserRecord user(UserID id = kUser) { return V3LocalUserRecord::make({.userID = id, .displayName = "用户"}); }

// One user with account A bound to proxy P (all active).
V3LocalConfigurationSnapshot base() {
  V3LocalConfigurationSnapshot s;
  s.users = {user()};
  s.proxies = {proxy(kProxyP)};
  s.accounts = {account(kAccountA, kProxyP)};
  return s;
}

V3PendingSecretCleanup cleanup(std::optional<AccountID> account, std::optional<kit::Uuid> proxy, Kind kind,
                               std::optional<V3SecretReference> reference, Reason reason, UserID userID = kUser) {
  return V3PendingSecretCleanup{kit::Uuid::random(), userID, account, proxy, kind, reference, reason};
}

V3PendingSessionRevocation revocation(AccountID account, std::uint64_t generation = 1,
                                      kit::Uuid attempt = uuid("A77E0000-0000-4000-8000-000000000001")) {
  foundation::AccountSessionIdentity identity{kUser, account, generation,
                                              foundation::SessionInstanceID(uuid("5E550000-0000-4000-8000-000000000001"))};
  return V3PendingSessionRevocation{kUser, account, identity, attempt, V3SessionRevocationOutcome::failed};
}

void revokeAccountA(V3LocalConfigurationSnapshot& s, Lifecycle lifecycle) {
  s.accounts[0].lifecycle = lifecycle;
  s.accounts[0].userDisabled = true;
  s.accounts[0].proxyID.reset();
}

// Adds `count` active accounts of kUser, each with a platform reference of its own.
void addAccounts(V3LocalConfigurationSnapshot& s, int count) {
  for (int i = 0; i < count; ++i) {
    auto a = account(AccountID(kit::Uuid::random()));
    a.platformCredentialReference = *V3SecretReference::make("platform-password.v1." + kit::Uuid::random().lowerString());
    s.accounts.push_back(std::move(a));
  }
}

struct Case {
  const char* name;
  std::function<void(V3LocalConfigurationSnapshot&)> change;
  bool valid;
};

// Each case changes the valid base document in one way; the check accepts it or refuses it with
// corruptStorage, never anything else.
TEST(ConfigurationValidationTest, DocumentRules) {
  const std::string name80(80, 'n');
  std::string emoji80;
  for (int i = 0; i < 80; ++i) emoji80 += "👨‍👩‍👧";
  const Case cases[] = {
      {"the base document", [](auto&) {}, true},
      {"the empty document", [](auto& s) { s = V3LocalConfigurationSnapshot{}; }, true},
      {"revision 0", [](auto& s) { s = V3LocalConfigurationSnapshot{.revision = 0}; }, false},
      {"two users of one name", [](auto& s) { s.users.push_back(user(kOtherUser)); }, true},
      {"two accounts of one platform", [](auto& s) { s.accounts.push_back(account(kAccountB)); }, true},
      {"one account ID under two users", [](auto& s) {
         s.users.push_back(user(kOtherUser));
         s.accounts.push_back(account(kAccountA, std::nullopt, kOtherUser));
       }, false},
      {"one proxy ID twice", [](auto& s) { s.proxies.push_back(proxy(kProxyP)); }, false},
      {"one reference on two accounts", [](auto& s) {
         s.accounts[0].platformCredentialReference = platformRef();
         s.accounts.push_back(account(kAccountB));
         s.accounts[1].platformCredentialReference = platformRef();
       }, false},
      {"a reference on a record and a clean-up", [](auto& s) {
         s.accounts[0].platformCredentialReference = platformRef();
         s.pendingSecretCleanups.push_back(
             cleanup(kAccountA, std::nullopt, Kind::secretReference, platformRef(), Reason::rotatedAccountSecret));
       }, true},
      {"a name of 80 characters", [&](auto& s) { s.accounts[0].displayName = name80; }, true},
      {"a name of 81 characters", [&](auto& s) { s.accounts[0].displayName = name80 + "n"; }, false},
      {"a name of 80 family emoji", [&](auto& s) { s.users[0].displayName = emoji80; }, true},
      {"an account name ending in a space", [](auto& s) { s.accounts[0].displayName = "a "; }, false},
      {"a platform identifier of 65 characters", [](auto& s) { s.accounts[0].platformIdentifier = std::string(65, 'p'); }, false},
      {"a proxy reference on an account", [](auto& s) { s.accounts[0].platformCredentialReference = proxyRef(); }, false},
      {"a host in capitals", [](auto& s) { s.proxies[0].host = "Proxy.example.com"; }, false},
      {"a host with @", [](auto& s) { s.proxies[0].host = "u@proxy"; }, false},
      {"a host with :", [](auto& s) { s.proxies[0].host = "::1"; }, true},
      {"port 0", [](auto& s) { s.proxies[0].port = 0; }, false},
      {"port 65535", [](auto& s) { s.proxies[0].port = 65535; }, true},
      {"a host of 254 characters", [](auto& s) { s.proxies[0].host = std::string(254, 'h'); }, false},
      {"a revoking account still enabled", [](auto& s) {
         revokeAccountA(s, Lifecycle::revoking);
         s.accounts[0].userDisabled = false;
       }, false},
      {"a quarantined account disabled and unbound", [](auto& s) { revokeAccountA(s, Lifecycle::quarantined); }, true},
      {"a revoking proxy still bound", [](auto& s) { s.proxies[0].lifecycle = Lifecycle::revoking; }, false},
      {"an account bound to another user's proxy", [](auto& s) {
         s.users.push_back(user(kOtherUser));
         s.proxies[0].userID = kOtherUser;
       }, false},
      {"an account of an unknown user", [](auto& s) { s.accounts.push_back(account(kAccountB, std::nullopt, kOtherUser)); }, false},
      {"a revoking user with a quarantined account", [](auto& s) {
         s.users[0].lifecycle = Lifecycle::revoking;
         s.proxies[0].lifecycle = Lifecycle::revoking;
         revokeAccountA(s, Lifecycle::quarantined);
       }, false},
      {"a revoking user with nothing", [](auto& s) {
         s = V3LocalConfigurationSnapshot{};
         s.users = {user()};
         s.users[0].lifecycle = Lifecycle::revoking;
       }, true},
      {"a revocation of an active account", [](auto& s) { s.pendingSessionRevocations.push_back(revocation(kAccountA)); }, false},
      {"a revocation of a quarantined account", [](auto& s) {
         revokeAccountA(s, Lifecycle::quarantined);
         s.pendingSessionRevocations.push_back(revocation(kAccountA));
       }, true},
      {"two revocations differing only in generation", [](auto& s) {
         revokeAccountA(s, Lifecycle::revoking);
         s.pendingSessionRevocations = {revocation(kAccountA, 1), revocation(kAccountA, 2)};
       }, false},
      {"two revocations of two attempts", [](auto& s) {
         revokeAccountA(s, Lifecycle::revoking);
         s.pendingSessionRevocations = {revocation(kAccountA), revocation(kAccountA, 1, kit::Uuid::random())};
       }, true},
      {"a revocation whose identity names another account", [](auto& s) {
         revokeAccountA(s, Lifecycle::revoking);
         auto r = revocation(kAccountA);
         r.identity.accountID = kAccountB;
         s.pendingSessionRevocations = {r};
       }, false},
      {"an abandoned enrolment of an unknown user", [](auto& s) {
         s.pendingSecretCleanups.push_back(cleanup(std::nullopt, std::nullopt, Kind::userPassword, std::nullopt,
                                                   Reason::abandonedUserEnrollment, kOtherUser));
       }, true},
      {"a deleteAccount clean-up of a revoking account", [](auto& s) {
         revokeAccountA(s, Lifecycle::revoking);
         s.pendingSecretCleanups.push_back(
             cleanup(kAccountA, std::nullopt, Kind::secretReference, platformRef(), Reason::deleteAccount));
       }, true},
      {"a deleteAccount clean-up of a removed account", [](auto& s) {
         s.accounts.clear();
         s.pendingSecretCleanups.push_back(
             cleanup(kAccountA, std::nullopt, Kind::secretReference, platformRef(), Reason::deleteAccount));
       }, false},
      {"a rotated account clean-up of a proxy reference", [](auto& s) {
         s.pendingSecretCleanups.push_back(
             cleanup(kAccountA, std::nullopt, Kind::secretReference, proxyRef(), Reason::rotatedAccountSecret));
       }, true},
      {"a clean-up naming an account and a proxy", [](auto& s) {
         s.pendingSecretCleanups.push_back(
             cleanup(kAccountA, kProxyP, Kind::secretReference, platformRef(), Reason::rotatedAccountSecret));
       }, true},
      {"an abandoned account secret of the proxy kind", [](auto& s) {
         s.pendingSecretCleanups.push_back(
             cleanup(kAccountB, std::nullopt, Kind::secretReference, proxyRef(), Reason::abandonedAccountSecret));
       }, false},
      {"a user password clean-up with a reference", [](auto& s) {
         s.pendingSecretCleanups.push_back(
             cleanup(std::nullopt, std::nullopt, Kind::userPassword, platformRef(), Reason::abandonedUserEnrollment));
       }, false},
      {"a deleteUser clean-up of an active user", [](auto& s) {
         s.pendingSecretCleanups.push_back(
             cleanup(std::nullopt, std::nullopt, Kind::userPassword, std::nullopt, Reason::deleteUser));
       }, false},
      {"two clean-ups of one identifier", [](auto& s) {
         auto c = cleanup(std::nullopt, std::nullopt, Kind::userPassword, std::nullopt, Reason::abandonedUserEnrollment);
         s.pendingSecretCleanups = {c, c};
       }, false},
      // Large documents: the look-up tables hold thousands of keys, some of which share a slot.
      {"three thousand accounts with their own references", [](auto& s) { addAccounts(s, 3000); }, true},
      {"three thousand accounts, the last one's ID repeated", [](auto& s) {
         addAccounts(s, 3000);
         s.accounts.back().accountID = s.accounts[1500].accountID;
       }, false},
      {"three thousand accounts, the last one's reference repeated", [](auto& s) {
         addAccounts(s, 3000);
         s.accounts.back().platformCredentialReference = s.accounts[1].platformCredentialReference;
       }, false},
      // More than 4,096 accounts and references: they are spread into buckets in two passes.
      {"ten thousand accounts with their own references", [](auto& s) { addAccounts(s, 10000); }, true},
      {"ten thousand accounts, one ID repeated far apart", [](auto& s) {
         addAccounts(s, 10000);
         s.accounts[9000].accountID = s.accounts[7].accountID;
       }, false},
      {"ten thousand accounts, one reference repeated far apart", [](auto& s) {
         addAccounts(s, 10000);
         s.accounts[9000].platformCredentialReference = s.accounts[7].platformCredentialReference;
       }, false},
      {"three thousand accounts bound to proxies nobody has", [](auto& s) {
         addAccounts(s, 3000);
         for (auto& a : s.accounts) a.proxyID = kit::Uuid::random();
       }, false},
  };
  for (const auto& c : cases) {
    auto s = base();
    c.change(s);
    const auto error = errorOf([&] { validateConfiguration(s); });
    if (c.valid) {
      EXPECT_EQ(error, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(error, V3LocalConfigurationError::corruptStorage) << c.name;
    }
  }
}

}  // namespace
}  // namespace orv::test::config
