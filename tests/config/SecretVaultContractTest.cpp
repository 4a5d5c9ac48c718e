#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "config/V3LocalSecretVault.h"
#include "config/V3UserPasswordVerifier.h"
#include "kit/Crypto.h"

namespace orv::test::config {
namespace {

using E = V3LocalConfigurationError;
using V = V3UserPasswordVerifier;

TEST(PasswordVerifierTest, DerivationIsPbkdf2HmacSha256) {
  const std::string salt = "salt";
  const std::vector<std::uint8_t> saltBytes(salt.begin(), salt.end());
  EXPECT_EQ(kit::crypto::hexLower(V::derive("password", saltBytes, 4096)),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(PasswordVerifierTest, OnlyAcceptableVerifiersAcceptTheirPassword) {
  const V good = V::make("密码", kUser, 10'000);
  EXPECT_TRUE(good.matches("密码", kUser));
  EXPECT_FALSE(good.matches("密码 ", kUser));
  EXPECT_EQ(kit::json::decode<V>(kit::json::encode(good)), good);

  const struct {
    const char* name;
    std::function<void(V&)> change;
  } broken[] = {
      {"9,999 rounds", [](V& v) { v.iterations = 9'999; }},
      {"2,000,001 rounds", [](V& v) { v.iterations = 2'000'001; }},
      {"a 31-byte salt", [](V& v) { v.salt.pop_back(); }},
      {"another user", [](V& v) { v.userID = kOtherUser.rawValue(); }},
      {"schema 2", [](V& v) { v.schema = 2; }},
      {"a 31-byte digest", [](V& v) { v.verifier.pop_back(); }},
  };
  for (const auto& c : broken) {
    V v = good;
    c.change(v);
    EXPECT_FALSE(v.matches("密码", kUser)) << c.name;
  }
  const std::vector<std::uint8_t> a{1, 2, 3}, b{1, 2, 4}, shorter{1, 2};
  EXPECT_TRUE(V::constantTimeEqual(a, a));
  EXPECT_FALSE(V::constantTimeEqual(a, b));
  EXPECT_FALSE(V::constantTimeEqual(a, shorter));
}

TEST(ProxySecretResolutionTest, WhatAnEditDoesToStoredCredentials) {
  boost::asio::io_context io;
  VaultDouble vault;
  const auto stored = await(io, vault.stageProxySecret(V3ProxySecret::make("u", "p"), kUser, kProxyP));
  const auto unreadable = *V3SecretReference::make(kProxyReference);
  using R = V3ResolvedProxySecret;
  const R unchanged = V3ResolvedProxySecretUnchanged{};
  const R anonymous = V3ResolvedProxySecretBecomeAnonymous{};
  auto replace = [](const char* u, const char* p) { return R(V3ResolvedProxySecretReplace{V3ProxySecret::make(u, p)}); };
  const struct {
    const char* name;
    std::optional<V3SecretReference> reference;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<R> expected;  // none: the read's error
  } cases[] = {
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, unchanged},
      {"new credentials", std::nullopt, "a", "b", replace("a", "b")},
      {"a reference, no updates", stored, std::nullopt, std::nullopt, unchanged},
      {"the same values typed again", stored, "u", "p", unchanged},
      {"two empty updates", stored, "", "", anonymous},
      {"only an empty password", stored, std::nullopt, "", replace("u", "")},
      {"unreadable, both given", unreadable, "a", "b", replace("a", "b")},
      {"unreadable, one missing", unreadable, "a", std::nullopt, std::nullopt},
      {"unreadable, one empty", unreadable, "a", "", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<R> result;
    const auto error = errorOf([&] {
      result = await(io, vault.resolvedProxySecret(c.reference, c.username, c.password, kUser, kProxyP));
    });
    if (c.expected) {
      EXPECT_EQ(result, c.expected) << c.name;
    } else {
      EXPECT_EQ(error, E::userScopeMismatch) << c.name;
    }
  }
  EXPECT_EQ(errorOf([&] {
              await(io, vault.resolvedProxySecret(std::nullopt, "a\tb", "p", kUser, kProxyP));
            }),
            E::invalidValue);
}

}  // namespace
}  // namespace orv::test::config
