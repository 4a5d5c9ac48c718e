#include <gtest/gtest.h>

#include <string>

#include "ConfigurationFixtures.h"
#include "config/V3LocalProxyRecord.h"
#include "config/V3ProxySecret.h"
#include "kit/Json.h"

namespace orv::test::config {
namespace {

V3LocalProxyRecord proxyFields() {
  return V3LocalProxyRecord{.userID = kUser,
                            .proxyID = kProxyP,
                            .displayName = " 香港节点 ",
                            .kind = V3ProxyKind::httpConnect,
                            .host = " Proxy.EXAMPLE.com ",
                            .port = 8080};
}

// 253 characters in labels of at most 63.
const std::string kLongestHost = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                 std::string(61, 'd');

TEST(LocalProxyRecordTest, NameAndHostAreNormalised) {
  const auto record = V3LocalProxyRecord::make(proxyFields());
  EXPECT_EQ(record.displayName, "香港节点");
  EXPECT_EQ(record.host, "proxy.example.com");
  EXPECT_EQ(record.revision, 1u);
  EXPECT_EQ(record.lifecycle, V3ConfiguredAccountLifecycle::active);
}

TEST(LocalProxyRecordTest, RulesOfConstruction) {
  struct Case {
    const char* what;
    std::function<void(V3LocalProxyRecord&)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"blank name", [](auto& r) { r.displayName = " \t"; }, false},
      {"name of 81", [](auto& r) { r.displayName = std::string(81, 'n'); }, false},
      {"host of 253", [](auto& r) { r.host = kLongestHost; }, true},
      {"host of 254", [](auto& r) { r.host = kLongestHost + "d"; }, false},
      {"blank host", [](auto& r) { r.host = "  "; }, false},
      {"user in host", [](auto& r) { r.host = "user@proxy.example.com"; }, false},
      {"port in host", [](auto& r) { r.host = "h:8080"; }, false},
      {"underscore", [](auto& r) { r.host = "my_host"; }, false},
      {"inner blank", [](auto& r) { r.host = "proxy example.com"; }, false},
      {"path", [](auto& r) { r.host = "proxy.example.com/x"; }, false},
      {"IPv6 literal", [](auto& r) { r.host = "[::1]"; }, false},
      {"IPv4", [](auto& r) { r.host = "10.0.0.1"; }, true},
      {"port 0", [](auto& r) { r.port = 0; }, false},
      {"port 1", [](auto& r) { r.port = 1; }, true},
      {"port 65535", [](auto& r) { r.port = 65535; }, true},
      {"revision 0", [](auto& r) { r.revision = 0; }, false},
      {"platform reference", [](auto& r) { r.credentialReference = V3SecretReference::make(kPlatformReference); }, false},
      {"proxy reference", [](auto& r) { r.credentialReference = V3SecretReference::make(kProxyReference); }, true},
      {"socks5 without credentials", [](auto& r) { r.kind = V3ProxyKind::socks5; }, true},
      {"blank check text", [](auto& r) { r.checkedText = "  "; }, true},
      {"check text not UTF-8", [](auto& r) { r.checkedText = "\x80"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fields = proxyFields();
    c.change(fields);
    const auto error = errorOf([&] { V3LocalProxyRecord::make(fields); });
    if (c.accepted) {
      EXPECT_FALSE(error);
    } else {
      EXPECT_EQ(error, V3LocalConfigurationError::invalidValue);
    }
  }
  auto blankCheck = proxyFields();
  blankCheck.checkedText = "  ";
  EXPECT_EQ(V3LocalProxyRecord::make(blankCheck).checkedText, "  ");
}

TEST(LocalProxyRecordTest, JsonKeyOrderAndOptionalKeys) {
  const auto record = V3LocalProxyRecord::make(proxyFields());
  EXPECT_EQ(kit::json::encodeText(record),
            R"({"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},)"
            R"("proxyID":"99999999-9999-4999-8999-999999999999","displayName":"香港节点","kind":"httpConnect",)"
            R"("host":"proxy.example.com","port":8080,"revision":1,"lifecycle":"active","historyDedicated":false})");

  auto full = proxyFields();
  full.credentialReference = V3SecretReference::make(kProxyReference);
  full.checkedText = "可用 120ms";
  full.historyDedicated = true;
  const auto json = kit::json::encode(V3LocalProxyRecord::make(full));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.asObject()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"userID", "proxyID", "displayName", "kind", "host", "port",
                                            "credentialReference", "revision", "lifecycle", "historyDedicated",
                                            "checkedText"}));
  EXPECT_EQ(kit::json::decode<V3LocalProxyRecord>(json), V3LocalProxyRecord::make(full));
}

TEST(LocalProxyRecordTest, ReadingNormalisesAndChecksAgain) {
  auto json = kit::json::encode(V3LocalProxyRecord::make(proxyFields()));
  json.erase("lifecycle");
  json.erase("historyDedicated");
  json.set("host", "PROXY.Example.COM");
  const auto decoded = kit::json::decode<V3LocalProxyRecord>(json);
  EXPECT_EQ(decoded.lifecycle, V3ConfiguredAccountLifecycle::active);
  EXPECT_FALSE(decoded.historyDedicated);
  EXPECT_EQ(decoded.host, "proxy.example.com");

  auto zeroPort = json;
  zeroPort.set("port", 0);
  EXPECT_EQ(errorOf([&] { kit::json::decode<V3LocalProxyRecord>(zeroPort); }), V3LocalConfigurationError::invalidValue);
  auto blankName = json;
  blankName.set("displayName", " ");
  EXPECT_EQ(errorOf([&] { kit::json::decode<V3LocalProxyRecord>(blankName); }), V3LocalConfigurationError::invalidValue);
  auto badKind = json;
  badKind.set("kind", "socks4");
  EXPECT_THROW(kit::json::decode<V3LocalProxyRecord>(badKind), kit::json::Error);
  auto bigPort = json;
  bigPort.set("port", 70000);
  EXPECT_THROW(kit::json::decode<V3LocalProxyRecord>(bigPort), kit::json::Error);
  auto missingHost = json;
  missingHost.erase("host");
  EXPECT_THROW(kit::json::decode<V3LocalProxyRecord>(missingHost), kit::json::Error);
}

TEST(LocalProxyRecordTest, HistoryDedicatedFiltersPartitionTheList) {
  EXPECT_TRUE(excludingHistoryDedicated({}).empty());
  EXPECT_TRUE(onlyHistoryDedicated({}).empty());
  auto a = proxy(kProxyP);
  auto b = proxy(kProxyQ);
  b.historyDedicated = true;
  auto c = proxy(uuid("77777777-7777-4777-8777-777777777777"));
  const std::vector<V3LocalProxyRecord> all{a, b, c};
  EXPECT_EQ(excludingHistoryDedicated(all), (std::vector<V3LocalProxyRecord>{a, c}));
  EXPECT_EQ(onlyHistoryDedicated(all), (std::vector<V3LocalProxyRecord>{b}));
}

TEST(ProxySecretTest, TextsOfAtMost1024BytesWithoutControlCharacters) {
  EXPECT_NO_THROW(V3ProxySecret::make("", ""));
  EXPECT_NO_THROW(V3ProxySecret::make(std::string(1024, 'u'), std::string(1024, 'p')));
  EXPECT_EQ(V3ProxySecret::make("user", "p w"), V3ProxySecret::make("user", "p w"));
  EXPECT_NE(V3ProxySecret::make("user", "a"), V3ProxySecret::make("user", "b"));
  for (const auto& [username, password] : std::vector<std::pair<std::string, std::string>>{
           {std::string(1025, 'u'), ""},
           {"", std::string(1022, 'p') + "码"},  // 1025 bytes
           {"user\n", "x"},
           {"user", "p\u200Bw"},  // a format character
           {"user", "\xff"},
       }) {
    EXPECT_EQ(errorOf([&] { V3ProxySecret::make(username, password); }), V3LocalConfigurationError::invalidValue);
  }
}

}  // namespace
}  // namespace orv::test::config
