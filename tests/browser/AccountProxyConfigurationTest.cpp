#include "browser/AccountProxyConfiguration.h"

#include <gtest/gtest.h>

#include "kit/Json.h"

namespace orv::browser {
namespace {

using Kind = AccountProxyConfiguration::Kind;

std::optional<std::string> normalized(std::string_view text) {
  return AccountProxyConfiguration::normalizedProxyHost(text);
}

TEST(ProxyHost, NormalisationTable) {
  std::string label63(63, 'a');
  std::string host253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(host253.size(), 253u);
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Proxy.Example.COM", "proxy.example.com"},
      {"10.0.0.1", "10.0.0.1"},
      {"[2001:DB8::1]", "2001:db8::1"},
      {"2001:DB8::1", "2001:db8::1"},
      {host253, host253},
      {host253 + "b", std::nullopt},
      {" proxy.test", std::nullopt},
      {"proxy.test ", std::nullopt},
      {"pro\txy.test", std::nullopt},
      {"proxy\n.test", std::nullopt},
      {"[2001:db8::1", std::nullopt},
      {"2001:db8::1]", std::nullopt},
      {"[proxy.test]", std::nullopt},
      {"proxy.test:8080", std::nullopt},
      {"user@proxy.test", std::nullopt},
      {"proxy.test/x", std::nullopt},
      {"proxy\\test", std::nullopt},
      {"proxy.test?", std::nullopt},
      {"proxy.test#", std::nullopt},
      {"socks5://proxy.test", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"proxy.test.", std::nullopt},
      {".proxy.test", std::nullopt},
      {"a..b", std::nullopt},
      {"-a.test", std::nullopt},
      {"a-.test", std::nullopt},
      {"under_score.test", std::nullopt},
      {"bücher.test", std::nullopt},
      {std::string(64, 'a') + ".test", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized(c.input), c.expected) << c.input;
}

TEST(AccountProxyConfiguration, ValidationOfEndpointsAndDirectRecords) {
  auto reference = AccountProxyCredentialReference::make("proxy-credentials.v1.abc");
  EXPECT_EQ(AccountProxyConfiguration(Kind::socks5, "[::1]", 1080).host(), "::1");
  EXPECT_EQ(AccountProxyConfiguration(Kind::httpConnect, "Proxy.Test", 3128).validatedEndpointHost(), "proxy.test");
  auto codeOf = [](const AccountProxyConfiguration& record) -> std::string {
    try {
      record.validateForPersistence();
      return "ok";
    } catch (const BrowserProfileError& e) {
      return e.code();
    }
  };
  EXPECT_EQ(codeOf(AccountProxyConfiguration(Kind::httpConnect, "proxy.test", 0)), "invalidProxy");
  EXPECT_EQ(codeOf(AccountProxyConfiguration(Kind::socks5, " proxy.test", 1080)), "invalidProxy");
  EXPECT_EQ(codeOf(AccountProxyConfiguration(Kind::direct, "", 8080)), "invalidDirectConfiguration");
  EXPECT_EQ(codeOf(AccountProxyConfiguration(Kind::direct, "h.test", 0)), "invalidDirectConfiguration");
  EXPECT_EQ(codeOf(AccountProxyConfiguration(Kind::direct, "", 0, reference)), "invalidDirectConfiguration");
  EXPECT_EQ(codeOf(AccountProxyConfiguration(Kind::direct)), "ok");
  EXPECT_THROW((void)AccountProxyConfiguration(Kind::direct).validatedEndpointHost(), BrowserProfileError);
}

TEST(AccountProxyConfiguration, JsonRoundTripAndRefusals) {
  AccountProxyConfiguration record(Kind::socks5, "Proxy.Test", 1080,
                                   AccountProxyCredentialReference::make("  proxy-credentials.v1.x1  "));
  std::string text = kit::json::encodeText(record);
  EXPECT_EQ(text, R"({"kind":"socks5","host":"proxy.test","port":1080,"credentialReference":"proxy-credentials.v1.x1"})");
  EXPECT_EQ(kit::json::decodeText<AccountProxyConfiguration>(text), record);
  EXPECT_EQ(kit::json::decodeText<AccountProxyConfiguration>(R"({"kind":"direct","host":"","port":0,"credentialReference":null})"),
            AccountProxyConfiguration(Kind::direct));
  for (const char* bad : {R"({"kind":"direct","host":"","port":8080})", R"({"kind":"socks5","host":"a b","port":1})",
                          R"({"kind":"socks5","host":"p.test","port":70000})", R"({"kind":"ftp","host":"","port":0})",
                          R"({"kind":"socks5","host":"p.test","port":1,"credentialReference":"bad/ref!"})",
                          R"({"kind":"socks5","port":1})"}) {
    EXPECT_THROW((void)kit::json::decodeText<AccountProxyConfiguration>(bad), kit::Error) << bad;
  }
  EXPECT_THROW((void)kit::json::encodeText(AccountProxyConfiguration(Kind::httpConnect, "p.test", 0)),
               BrowserProfileError);
}

TEST(AccountProxyCredentialReference, TrimmedAndLimited) {
  EXPECT_EQ(AccountProxyCredentialReference::make("  abcdefgh \n")->rawValue(), "abcdefgh");
  EXPECT_FALSE(AccountProxyCredentialReference::make("abcdefg"));
  EXPECT_TRUE(AccountProxyCredentialReference::make(std::string(200, 'a')));
  EXPECT_FALSE(AccountProxyCredentialReference::make(std::string(201, 'a')));
  EXPECT_FALSE(AccountProxyCredentialReference::make("abcd/efgh"));
  EXPECT_FALSE(AccountProxyCredentialReference::make("abcd efgh"));
}

TEST(StoredProxyCredential, PayloadNeedsBothMembers) {
  AccountProxyCredential credential{"用户 a", "p@ss:w/rd"};
  EXPECT_EQ(decodeStoredProxyCredential(encodeStoredProxyCredential(credential)), credential);
  EXPECT_EQ(decodeStoredProxyCredential(R"({"username":"","password":"","extra":1})"), (AccountProxyCredential{}));
  EXPECT_FALSE(decodeStoredProxyCredential(R"({"username":"u"})"));
  EXPECT_FALSE(decodeStoredProxyCredential("not json"));
}

TEST(DataStoreIdentifiers, KnownVectorsAndCaseInsensitiveAccount) {
  auto user = *kit::Uuid::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  auto upper = foundation::AccountInstanceID::validating("5C0D6B9E-2F44-4E0B-9D51-7A1B2C3D4E5F");
  auto lower = foundation::AccountInstanceID::validating("5c0d6b9e-2f44-4e0b-9d51-7a1b2c3d4e5f");
  EXPECT_EQ(AccountWebsiteDataStoreIdentifier::make(user, upper).lowerString(), "6de93977-b198-5ee6-b5aa-0161778b762f");
  EXPECT_EQ(AccountWebsiteDataStoreIdentifier::make(user, lower), AccountWebsiteDataStoreIdentifier::make(user, upper));

  foundation::UserID userID(user);
  foundation::AccountID accountID(*kit::Uuid::parse("5C0D6B9E-2F44-4E0B-9D51-7A1B2C3D4E5F"));
  auto id = AccountWebKitProfileIdentifier::make(userID, accountID);
  EXPECT_EQ(id.lowerString(), "803ae592-3eab-55e8-9ca2-90a6d68249a2");
  EXPECT_NE(AccountWebKitProfileIdentifier::make(foundation::UserID(accountID.rawValue()), foundation::AccountID(user)), id);
  EXPECT_EQ(id.version(), 5);
  EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
}

}  // namespace
}  // namespace orv::browser
