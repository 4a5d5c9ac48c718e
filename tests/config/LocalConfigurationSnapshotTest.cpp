#include <gtest/gtest.h>

#include <string>

#include "ConfigurationFixtures.h"
#include "config/V3LocalConfigurationSnapshot.h"
#include "config/V3LocalEvent.h"
#include "kit/Json.h"

namespace orv::test::config {
namespace {

foundation::AccountSessionIdentity identityOf(UserID user, AccountID account, std::uint64_t generation = 1) {
  return {user, account, generation, foundation::SessionInstanceID(uuid("55555555-5555-4555-8555-555555555555"))};
}

const kit::Uuid kAttempt = uuid("66666666-6666-4666-8666-666666666666");

TEST(LocalConfigurationSnapshotTest, EmptySnapshotWritesAllSixKeys) {
  const V3LocalConfigurationSnapshot snapshot;
  EXPECT_EQ(kit::json::encodeText(snapshot),
            R"({"revision":1,"users":[],"accounts":[],"proxies":[],"pendingSecretCleanups":[],"pendingSessionRevocations":[]})");
  EXPECT_EQ(kit::json::decodeText<V3LocalConfigurationSnapshot>(R"({"revision":4,"users":[],"accounts":[],"proxies":[]})"),
            V3LocalConfigurationSnapshot{.revision = 4});
  EXPECT_THROW(kit::json::decodeText<V3LocalConfigurationSnapshot>(R"({"revision":1,"users":[],"accounts":[]})"),
               kit::json::Error);
}

TEST(LocalConfigurationSnapshotTest, RecordsRoundTripAndProxiesAreCheckedWhileReading) {
  V3LocalConfigurationSnapshot snapshot{.revision = 9};
  snapshot.users.push_back(V3LocalUserRecord::make({.userID = kUser, .displayName = "甲"}));
  snapshot.accounts.push_back(account(kAccountA, kProxyP));
  snapshot.proxies.push_back(proxy(kProxyP));
  snapshot.pendingSecretCleanups.push_back(V3PendingSecretCleanup::make(
      kAttempt, kUser, kAccountA, std::nullopt, V3SecretCleanupKind::secretReference,
      V3SecretReference::make(kPlatformReference), V3SecretCleanupReason::deleteAccount));
  snapshot.pendingSessionRevocations.push_back(V3PendingSessionRevocation::make(
      kUser, kAccountA, identityOf(kUser, kAccountA), kAttempt, V3SessionRevocationOutcome::failed));
  const auto json = kit::json::encode(snapshot);
  EXPECT_EQ(kit::json::decode<V3LocalConfigurationSnapshot>(json), snapshot);

  auto badProxy = json;
  badProxy.find("proxies")->asArray()[0].set("port", 0);
  EXPECT_EQ(errorOf([&] { kit::json::decode<V3LocalConfigurationSnapshot>(badProxy); }),
            V3LocalConfigurationError::invalidValue);
}

TEST(PendingSessionRevocationTest, IdentityMustBelongToTheRecordOnlyWhenBuilt) {
  EXPECT_EQ(errorOf([] {
              V3PendingSessionRevocation::make(kUser, kAccountA, identityOf(kOtherUser, kAccountA), kAttempt,
                                               V3SessionRevocationOutcome::pending);
            }),
            V3LocalConfigurationError::userScopeMismatch);
  EXPECT_EQ(errorOf([] {
              V3PendingSessionRevocation::make(kUser, kAccountA, identityOf(kUser, kAccountB), kAttempt,
                                               V3SessionRevocationOutcome::pending);
            }),
            V3LocalConfigurationError::userScopeMismatch);

  const V3PendingSessionRevocation mismatched{kUser, kAccountA, identityOf(kUser, kAccountB), kAttempt,
                                              V3SessionRevocationOutcome::completed};
  const auto json = kit::json::encode(mismatched);
  EXPECT_EQ(json.asObject().size(), 5u);
  EXPECT_EQ(json.at("authorizationAttemptID").asString(), "66666666-6666-4666-8666-666666666666");
  EXPECT_EQ(kit::json::decode<V3PendingSessionRevocation>(json), mismatched);
  auto unknownOutcome = json;
  unknownOutcome.set("outcome", "Completed");
  EXPECT_THROW(kit::json::decode<V3PendingSessionRevocation>(unknownOutcome), kit::json::Error);
}

TEST(PendingSecretCleanupTest, AcceptedShapes) {
  using K = V3SecretCleanupKind;
  using R = V3SecretCleanupReason;
  const auto reference = V3SecretReference::make(kProxyReference);
  struct Case {
    const char* what;
    K kind;
    bool withReference;
    bool withAccount;
    bool withProxy;
    R reason;
    bool accepted;
  };
  const Case cases[] = {
      {"user password, no scope, deleteUser", K::userPassword, false, false, false, R::deleteUser, true},
      {"user password, no scope, enrolment", K::userPassword, false, false, false, R::abandonedUserEnrollment, true},
      {"user password, no scope, deleteAccount", K::userPassword, false, false, false, R::deleteAccount, false},
      {"user password with a reference", K::userPassword, true, false, false, R::deleteUser, false},
      {"user password of an account, deleteUser", K::userPassword, false, true, false, R::deleteUser, true},
      {"user password of a proxy, enrolment", K::userPassword, false, false, true, R::abandonedUserEnrollment, true},
      {"reference missing", K::secretReference, false, true, false, R::deleteAccount, false},
      {"reference, account and proxy", K::secretReference, true, true, true, R::deleteAccount, false},
      {"reference, no scope, deleteProxy", K::secretReference, true, false, false, R::deleteProxy, false},
      {"reference, no scope, deleteUser", K::secretReference, true, false, false, R::deleteUser, true},
      {"reference of an account, rotated proxy secret", K::secretReference, true, true, false, R::rotatedProxySecret, true},
      {"reference of a proxy, deleteAccount", K::secretReference, true, false, true, R::deleteAccount, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto error = errorOf([&] {
      V3PendingSecretCleanup::make(std::nullopt, kUser, c.withAccount ? std::optional(kAccountA) : std::nullopt,
                                   c.withProxy ? std::optional(kProxyP) : std::nullopt, c.kind,
                                   c.withReference ? reference : std::nullopt, c.reason);
    });
    if (c.accepted) {
      EXPECT_FALSE(error);
    } else {
      EXPECT_EQ(error, V3LocalConfigurationError::invalidValue);
    }
  }
}

TEST(PendingSecretCleanupTest, IdentifiersAndJson) {
  const auto make = [] {
    return V3PendingSecretCleanup::make(std::nullopt, kUser, std::nullopt, std::nullopt, V3SecretCleanupKind::userPassword,
                                        std::nullopt, V3SecretCleanupReason::deleteUser);
  };
  const auto first = make();
  EXPECT_NE(first.cleanupID, make().cleanupID);
  const auto json = kit::json::encode(first);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.asObject()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cleanupID", "userID", "kind", "reason"}));
  EXPECT_EQ(json.at("cleanupID").asString(), first.cleanupID.upperString());
  EXPECT_EQ(kit::json::decode<V3PendingSecretCleanup>(json), first);

  // Reading does not check the shape.
  auto unchecked = json;
  unchecked.set("reason", "deleteProxy");
  EXPECT_EQ(kit::json::decode<V3PendingSecretCleanup>(unchecked).reason, V3SecretCleanupReason::deleteProxy);
  unchecked.set("cleanupID", kit::json::Value(first.cleanupID.lowerString()));
  EXPECT_EQ(kit::json::decode<V3PendingSecretCleanup>(unchecked).cleanupID, first.cleanupID);
}

TEST(LocalEventTest, CodesAndJson) {
  EXPECT_EQ(toString(V3LocalEventCode::proxyHistoryDedicatedUnbound), "proxy_history_dedicated_unbound");
  EXPECT_EQ(toString(V3LocalEventCode::storageOpenedStopped), "storage_opened_stopped");
  EXPECT_EQ(toString(V3LocalEventCode::sessionRevocationRecovered), "session_revocation_recovered");
  EXPECT_EQ(kit::json::decodeText<V3LocalEventCode>("\"storage_opened_stopped\""), V3LocalEventCode::storageOpenedStopped);
  EXPECT_EQ(static_cast<int>(V3LocalEventCode::sessionRevocationRecovered), 21);

  EXPECT_EQ(kit::json::encodeText(V3LocalEvent{.code = V3LocalEventCode::userAdded}), R"({"code":"user_added"})");
  const V3LocalEvent failed{.code = V3LocalEventCode::loginFailed,
                            .userID = kUser,
                            .accountID = kAccountA,
                            .proxyID = kProxyP,
                            .generation = 18446744073709551615ull,
                            .reason = V3LocalConfigurationError::sessionUnavailable};
  const auto text = kit::json::encodeText(failed);
  EXPECT_NE(text.find(R"("reason":"session_unavailable")"), std::string::npos);
  EXPECT_EQ(kit::json::decodeText<V3LocalEvent>(text), failed);
  EXPECT_THROW(kit::json::decodeText<V3LocalEvent>(R"({"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"}})"),
               kit::json::Error);
}

TEST(ProxyDeletionPlanTest, BlockedByBoundAccountsInTheirOrder) {
  EXPECT_EQ(planProxyDeletion(kProxyP, {}), V3ProxyDeletionDecision(V3ProxyDeletionClearToDelete{}));
  const std::vector<AccountID> bound{kAccountB, kAccountA, kAccountB};
  EXPECT_EQ(planProxyDeletion(kProxyQ, bound), V3ProxyDeletionDecision(V3ProxyDeletionBlockedPendingRevocation{bound}));
}

}  // namespace
}  // namespace orv::test::config
