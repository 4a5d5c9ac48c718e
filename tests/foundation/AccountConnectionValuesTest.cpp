#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccountFixtures.h"
#include "VocabularyFixtures.h"
#include "foundation/AccountConnectionConfiguration.h"
#include "foundation/AccountConnectionConfigurationError.h"
#include "foundation/AccountPlatformBetNumber.h"
#include "kit/Text.h"
#include "kit/VirtualClock.h"

namespace orv::foundation {
namespace {

using fixtures::jsonDecodeError;
using fixtures::thrown;
using ConnectionError = AccountConnectionConfigurationError;

constexpr std::string_view kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(AccountProxyHostTest, NormalisesOrRefusesTheTable) {
  const std::string label63 = repeated("a", 63);
  // 253 bytes of valid labels: 63 + "." + 63 + "." + 63 + "." + 61.
  const std::string host253 = label63 + "." + label63 + "." + label63 + "." + repeated("b", 61);
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Proxy.Example.COM", "proxy.example.com"},
      {"localhost", "localhost"},
      {"a-b.example.com", "a-b.example.com"},
      {"192.168.1.10", "192.168.1.10"},
      {"0.0.0.0", "0.0.0.0"},
      {"1.2.3.a", "1.2.3.a"},
      {label63 + ".com", label63 + ".com"},
      {host253, host253},
      {"192.168.01.10", std::nullopt},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {"123", std::nullopt},
      {"\u0661\u0669\u0662.1.1.1", std::nullopt},  // other scripts' digits choose the dotted form
      {"example.com.", std::nullopt},
      {"-a.example.com", std::nullopt},
      {"a-.example.com", std::nullopt},
      {"my_host", std::nullopt},
      {repeated("a", 64) + ".com", std::nullopt},
      {host253 + "b", std::nullopt},
      {"::1", std::nullopt},
      {"[::1]", std::nullopt},
      {"host:8080", std::nullopt},
      {"http://host", std::nullopt},
      {"user@host", std::nullopt},
      {"host/path", std::nullopt},
      {"host?x", std::nullopt},
      {"host#x", std::nullopt},
      {"ho\\st", std::nullopt},
      {" host", std::nullopt},
      {"host ", std::nullopt},
      {"ho\u200bst", std::nullopt},  // a format character
      {"", std::nullopt},
      {"b\u00fccher.de", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto host = AccountProxyHost::make(c.input);
    EXPECT_EQ(host ? std::optional(host->rawValue()) : std::nullopt, c.expected) << c.input;
  }
  EXPECT_TRUE(thrown<ConnectionError>([] { AccountProxyHost::validating("my_host"); })->is<ConnectionError::InvalidProxyHost>());
}

TEST(AccountProxyHostTest, PortBoundsAndJson) {
  EXPECT_FALSE(AccountProxyPort::make(0));
  EXPECT_EQ(AccountProxyPort::validating(1).rawValue(), 1);
  EXPECT_EQ(AccountProxyPort::validating(65535).rawValue(), 65535);
  for (const std::int64_t bad : {std::int64_t{0}, std::int64_t{65536}, std::int64_t{-1}}) {
    const auto error = thrown<ConnectionError>([&] { AccountProxyPort::validating(bad); });
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(error->as<ConnectionError::InvalidProxyPort>()->value, bad);
  }
  EXPECT_LT(AccountProxyPort::validating(80), AccountProxyPort::validating(8080));

  EXPECT_EQ(kit::json::encodeText(AccountProxyPort::validating(1080)), "1080");
  EXPECT_EQ(kit::json::decodeText<AccountProxyPort>("1080").rawValue(), 1080);
  EXPECT_EQ(jsonDecodeError<AccountProxyPort>("0")->detail(), "代理端口必须在 1...65535");
  EXPECT_EQ(jsonDecodeError<AccountProxyPort>("70000")->detail(), "代理端口必须在 1...65535");
  // The integer read's own errors pass through.
  EXPECT_EQ(jsonDecodeError<AccountProxyPort>("\"1080\"")->errorCode(), kit::json::ErrorCode::typeMismatch);
  EXPECT_EQ(jsonDecodeError<AccountProxyPort>("1.5")->detail() == "代理端口必须在 1...65535", false);

  EXPECT_EQ(kit::json::decodeText<AccountProxyHost>("\"Proxy.Example.COM\"").rawValue(), "proxy.example.com");
  EXPECT_EQ(std::hash<AccountProxyHost>{}(AccountProxyHost::validating("Proxy.Example.COM")),
            std::hash<AccountProxyHost>{}(AccountProxyHost::validating("proxy.example.com")));
  EXPECT_EQ(jsonDecodeError<AccountProxyHost>("\"my_host\"")->detail(), "代理主机无效");
  EXPECT_EQ(jsonDecodeError<AccountProxyHost>("12")->detail(), "代理主机无效");
}

TEST(AccountHomeURLTest, NormalisesOrRefusesTheTable) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"HTTPS://Example.COM/login", "https://example.com/login"},
      {"https://example.com", "https://example.com"},
      {"https://example.com:8443/app", "https://example.com:8443/app"},
      {"https://192.168.1.10/", "https://192.168.1.10/"},
      {"https://ex%61mple.com/", "https://example.com/"},
      {"http://example.com/", std::nullopt},
      {"example.com/login", std::nullopt},
      {"https://example.com:0/", std::nullopt},
      {"https://example.com:/", std::nullopt},
      {"https://example.com/?a=1", std::nullopt},
      {"https://example.com/?", std::nullopt},
      {"https://example.com/#top", std::nullopt},
      {"https://example.com/#", std::nullopt},
      {"https://user@host/", std::nullopt},
      {"https://user:secret@host/", std::nullopt},
      {"https://@host/", std::nullopt},
      {"https://192.168.01.10/", std::nullopt},
      {"https://[::1]/", std::nullopt},
      {"https:///path", std::nullopt},
      {" https://example.com/", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {"https://example.com/\u00e9", std::nullopt},
      {"https://example.com/" + repeated("a", 2049 - 20), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = AccountHomeURL::make(c.input);
    EXPECT_EQ(url ? std::optional(url->rawValue()) : std::nullopt, c.expected) << c.input;
  }
  const std::string longest = "https://example.com/" + repeated("a", 2048 - 20);
  ASSERT_EQ(longest.size(), 2048u);
  EXPECT_TRUE(AccountHomeURL::make(longest));

  const auto url = AccountHomeURL::validating("HTTPS://Example.COM:8443/login");
  EXPECT_EQ(url.url().host, "example.com");
  EXPECT_EQ(url.url().port, 8443);
  EXPECT_TRUE(thrown<ConnectionError>([] { AccountHomeURL::validating("http://x.com"); })->is<ConnectionError::InvalidHomeURL>());
  EXPECT_EQ(kit::json::decodeText<AccountHomeURL>("\"HTTPS://Example.COM\"").rawValue(),
            "https://example.com");
  EXPECT_EQ(jsonDecodeError<AccountHomeURL>("\"http://example.com\"")->detail(),
            "账号主页必须是可信 HTTPS 地址");
  EXPECT_EQ(jsonDecodeError<AccountHomeURL>("null")->detail(), "账号主页必须是可信 HTTPS 地址");
}

TEST(RedactedPlatformAccountDisplayValueTest, AcceptsOnlyTheThreeShapes) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a•••b", "a•••b"},
      {"  a•••b\n", "a•••b"},
      {"a***b", "a***b"},
      {"a·…*b", "a·…*b"},
      {"•••", "•••"},
      {"******", "******"},
      {"guest", "guest"},
      {"张三李四", "张三李四"},
      {"••", std::nullopt},
      {"a••b", std::nullopt},
      {"a•b•c", std::nullopt},
      {"ab•••c", std::nullopt},
      {"•••ab", std::nullopt},
      {"ab•••", std::nullopt},
      {"a•••\u0301b", std::nullopt},  // a combining mark joins the last mask character
      {"gu est", std::nullopt},
      {"gu\u200best", std::nullopt},
      {"gu\xff" "st", std::nullopt},  // ill-formed UTF-8 could never be written back as JSON
      {"", std::nullopt},
      {"   ", std::nullopt},
      {repeated("x", 121), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = RedactedPlatformAccountDisplayValue::make(c.input);
    EXPECT_EQ(value ? std::optional(value->rawValue()) : std::nullopt, c.expected) << c.input;
  }
  EXPECT_TRUE(RedactedPlatformAccountDisplayValue::make(repeated("x", 120)));
  EXPECT_TRUE(RedactedPlatformAccountDisplayValue::make(repeated("字", 120)));
  EXPECT_EQ(jsonDecodeError<RedactedPlatformAccountDisplayValue>("\"a••b\"")->detail(),
            "平台账号展示值必须已脱敏");
  EXPECT_EQ(kit::json::decodeText<RedactedPlatformAccountDisplayValue>("\" a•••b \"").rawValue(), "a•••b");
}

TEST(RedactedPlatformAccountDisplayValueTest, RedactsClearNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"guest", "g•••t"},
      {"northwind", "n••••••d"},
      {"abcdefg", "a•••••g"},
      {"abc", "a•••c"},
      {"a", "•••"},
      {"ab", "•••"},
      {"张三丰", "张•••丰"},
      {"e\u0301mile", "e\u0301•••e"},
      {"👍🏽xyz🇨🇳", "👍🏽•••🇨🇳"},
  };
  for (const auto& [clear, masked] : cases) {
    EXPECT_EQ(RedactedPlatformAccountDisplayValue::redacting(clear).rawValue(), masked) << clear;
  }
  // A zero-width joiner is a format character, so an emoji family is refused as well.
  for (const std::string& bad : std::vector<std::string>{"•bc", "ab*", "", " guest", "gu est",
                                                         "👨‍👩‍👧x", repeated("x", 121), "\xffguest"}) {
    const auto error = thrown<ConnectionError>([&] { RedactedPlatformAccountDisplayValue::redacting(bad); });
    ASSERT_TRUE(error) << bad;
    EXPECT_TRUE(error->is<ConnectionError::InvalidPlatformAccountDisplayValue>());
  }
}

TEST(KeychainReferenceTest, AcceptsOnlyTheCanonicalForm) {
  const std::string password = std::string(PlatformPasswordKeychainReference::kPrefix) + std::string(kUuid);
  const std::string proxy = std::string(ProxyCredentialsKeychainReference::kPrefix) + std::string(kUuid);
  ASSERT_EQ(password.size(), 57u);
  EXPECT_EQ(PlatformPasswordKeychainReference::validating(password).rawValue(), password);
  EXPECT_EQ(ProxyCredentialsKeychainReference::validating(proxy).rawValue(), proxy);

  std::string hyphenless(kUuid);
  std::erase(hyphenless, '-');
  const std::vector<std::string> refused = {
      std::string(PlatformPasswordKeychainReference::kPrefix) + kit::text::asciiUpper(kUuid),
      std::string(PlatformPasswordKeychainReference::kPrefix) + hyphenless,
      password + "0",
      password + " ",
      " " + password,
      std::string(PlatformPasswordKeychainReference::kPrefix),
      "PLATFORM-PASSWORD.V1." + std::string(kUuid),
      std::string(PlatformPasswordKeychainReference::kPrefix) + "{" + std::string(kUuid) + "}",
      proxy,
  };
  for (const auto& text : refused) {
    const auto error = thrown<ConnectionError>([&] { PlatformPasswordKeychainReference::validating(text); });
    ASSERT_TRUE(error) << text;
    EXPECT_TRUE(error->is<ConnectionError::InvalidPlatformPasswordKeychainReference>());
  }
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                ProxyCredentialsKeychainReference::validating(password);
              })->is<ConnectionError::InvalidProxyCredentialsKeychainReference>());

  const auto generated = PlatformPasswordKeychainReference::generate();
  EXPECT_TRUE(PlatformPasswordKeychainReference::make(generated.rawValue()));
  EXPECT_NE(generated, PlatformPasswordKeychainReference::generate());

  EXPECT_EQ(kit::json::decodeText<PlatformPasswordKeychainReference>("\"" + password + "\"").rawValue(),
            password);
  EXPECT_EQ(jsonDecodeError<PlatformPasswordKeychainReference>("\"" + proxy + "\"")->detail(),
            "平台密码 Keychain 引用无效");
  EXPECT_EQ(jsonDecodeError<ProxyCredentialsKeychainReference>("\"" + password + "\"")->detail(),
            "代理凭据 Keychain 引用无效");
  EXPECT_EQ(jsonDecodeError<ProxyCredentialsKeychainReference>("7")->detail(), "代理凭据 Keychain 引用无效");
}

class ConnectionConfigurationTest : public ::testing::Test {
 protected:
  AccountHomeURL home = AccountHomeURL::validating("https://example.com/");
  RedactedPlatformAccountDisplayValue display = RedactedPlatformAccountDisplayValue::redacting("northwind");
  PlatformPasswordKeychainReference password = PlatformPasswordKeychainReference::validating(
      std::string(PlatformPasswordKeychainReference::kPrefix) + std::string(kUuid));
  ProxyCredentialsKeychainReference credentials = ProxyCredentialsKeychainReference::validating(
      std::string(ProxyCredentialsKeychainReference::kPrefix) + std::string(kUuid));
  AccountProxyHost host = AccountProxyHost::validating("proxy.example.com");
  AccountProxyPort port = AccountProxyPort::validating(1080);
};

TEST_F(ConnectionConfigurationTest, ProxyNeedsAllPartsOrNone) {
  using K = AccountConnectionProxyKind;
  EXPECT_EQ(AccountConnectionProxyConfiguration::make(K::direct, std::nullopt, std::nullopt, std::nullopt),
            AccountConnectionProxyConfiguration::direct());
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                AccountConnectionProxyConfiguration::make(K::direct, host, std::nullopt, std::nullopt);
              })->is<ConnectionError::IncoherentDirectProxy>());
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                AccountConnectionProxyConfiguration::make(K::direct, std::nullopt, port, std::nullopt);
              })->is<ConnectionError::IncoherentDirectProxy>());
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                AccountConnectionProxyConfiguration::make(K::direct, std::nullopt, std::nullopt, credentials);
              })->is<ConnectionError::IncoherentDirectProxy>());
  for (const K kind : {K::httpConnect, K::socks5}) {
    EXPECT_TRUE(thrown<ConnectionError>([&] {
                  AccountConnectionProxyConfiguration::make(kind, host, port, std::nullopt);
                })->is<ConnectionError::IncompleteProxy>());
    EXPECT_TRUE(thrown<ConnectionError>([&] {
                  AccountConnectionProxyConfiguration::make(kind, std::nullopt, port, credentials);
                })->is<ConnectionError::IncompleteProxy>());
    EXPECT_TRUE(thrown<ConnectionError>([&] {
                  AccountConnectionProxyConfiguration::make(kind, host, std::nullopt, credentials);
                })->is<ConnectionError::IncompleteProxy>());
    const auto proxy = AccountConnectionProxyConfiguration::make(kind, host, port, credentials);
    EXPECT_EQ(proxy.kind(), kind);
    EXPECT_EQ(proxy.credentialsKeychainReference(), credentials);
  }
  EXPECT_EQ(kit::json::decodeText<AccountConnectionProxyKind>("\"httpConnect\""), K::httpConnect);
  EXPECT_TRUE(jsonDecodeError<AccountConnectionProxyKind>("\"HTTPConnect\""));
  EXPECT_EQ(kit::json::encodeText(K::socks5), "\"socks5\"");
}

TEST_F(ConnectionConfigurationTest, ConnectionNeedsAllThreeOrNone) {
  using Connection = AccountConnectionConfiguration;
  const auto direct = AccountConnectionProxyConfiguration::direct();
  const auto socks =
      AccountConnectionProxyConfiguration::make(AccountConnectionProxyKind::socks5, host, port, credentials);

  const auto none = Connection::make(std::nullopt, std::nullopt, std::nullopt, direct);
  EXPECT_EQ(none, Connection::unconfigured());
  EXPECT_FALSE(none.isConfigured());
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                Connection::make(std::nullopt, std::nullopt, std::nullopt, socks);
              })->is<ConnectionError::IncompleteConnection>());
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                Connection::make(home, std::nullopt, std::nullopt, direct);
              })->is<ConnectionError::IncompleteConnection>());
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                Connection::make(home, display, std::nullopt, direct);
              })->is<ConnectionError::IncompleteConnection>());
  EXPECT_TRUE(thrown<ConnectionError>([&] {
                Connection::make(std::nullopt, display, password, socks);
              })->is<ConnectionError::IncompleteConnection>());

  const auto configured = Connection::make(home, display, password, direct);
  EXPECT_TRUE(configured.isConfigured());
  EXPECT_NE(configured, Connection::make(home, display, password, socks));
}

TEST(AccountPlatformBetNumberTest, TextIsTenThenTheDigits) {
  EXPECT_EQ(AccountPlatformBetNumber::make(0), "100");
  EXPECT_EQ(AccountPlatformBetNumber::make(-5), "100");
  EXPECT_EQ(AccountPlatformBetNumber::make(std::numeric_limits<std::int64_t>::min()), "100");
  EXPECT_EQ(AccountPlatformBetNumber::make(7), "107");
  EXPECT_EQ(AccountPlatformBetNumber::make(1735689600123), "101735689600123");
}

// A ledger kept in memory the way its owner would keep it in a file.
class MemoryLedger : public BetNumberLedger {
 public:
  std::optional<std::int64_t> stored;
  bool failStores = false;
  int loads = 0;

  std::optional<std::int64_t> loadLastNumber() override {
    ++loads;
    return stored;
  }
  void storeLastNumber(std::int64_t number) override {
    if (failStores) throw kit::Error("ledgerUnavailable");
    stored = number;
  }
};

TEST(AccountPlatformBetNumberTest, NumbersIncreaseWhenTheClockGoesBack) {
  kit::VirtualClock clock(kit::Instant::fromUnixMilliseconds(1735689600000));
  AccountPlatformBetNumberIssuer issuer(clock);
  EXPECT_EQ(issuer.next(), "101735689600000");
  EXPECT_EQ(issuer.next(), "101735689600001");  // same millisecond
  clock.setWallTime(kit::Instant::fromUnixMilliseconds(1735689000000));
  EXPECT_EQ(issuer.nextNumber(), 1735689600002);
  clock.setWallTime(kit::Instant::fromUnixMilliseconds(1735689700000));
  EXPECT_EQ(issuer.nextNumber(), 1735689700000);
}

TEST(AccountPlatformBetNumberTest, LedgerKeepsNumbersIncreasingAcrossARestart) {
  kit::VirtualClock clock(kit::Instant::fromUnixMilliseconds(1735689600000));
  MemoryLedger ledger;
  {
    AccountPlatformBetNumberIssuer issuer(clock, &ledger);
    EXPECT_EQ(issuer.nextNumber(), 1735689600000);
    EXPECT_EQ(issuer.nextNumber(), 1735689600001);
  }
  EXPECT_EQ(ledger.stored, 1735689600001);

  // The clock is set back an hour and the program restarts.
  clock.setWallTime(kit::Instant::fromUnixMilliseconds(1735686000000));
  AccountPlatformBetNumberIssuer restarted(clock, &ledger);
  EXPECT_EQ(restarted.nextNumber(), 1735689600002);
  EXPECT_EQ(restarted.nextNumber(), 1735689600003);
  EXPECT_EQ(ledger.loads, 2);  // once per issuer

  // A number that cannot be stored is not issued, and the next one does not reuse a lower number.
  ledger.failStores = true;
  EXPECT_TRUE(thrown<kit::Error>([&] { restarted.next(); }));
  ledger.failStores = false;
  EXPECT_EQ(restarted.nextNumber(), 1735689600004);

  // The same restart without a ledger repeats numbers: the reason for the ledger.
  AccountPlatformBetNumberIssuer forgetful(clock);
  EXPECT_LT(forgetful.nextNumber(), 1735689600000);
}

TEST(AccountPlatformBetNumberTest, ClockBefore1970CountsAsZeroAndTheLastNumberIsFinal) {
  kit::VirtualClock clock(kit::Instant::fromSecondsSince1970(-100));
  MemoryLedger ledger;
  AccountPlatformBetNumberIssuer issuer(clock, &ledger);
  EXPECT_EQ(issuer.next(), "100");
  EXPECT_EQ(issuer.next(), "101");  // not "100" again

  ledger.stored = std::numeric_limits<std::int64_t>::max();
  AccountPlatformBetNumberIssuer exhausted(clock, &ledger);
  EXPECT_EQ(thrown<kit::Error>([&] { exhausted.next(); })->code(), "betNumberExhausted");
}

}  // namespace
}  // namespace orv::foundation
