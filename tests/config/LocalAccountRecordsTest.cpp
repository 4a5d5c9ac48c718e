#include <gtest/gtest.h>

#include <string>

#include "ConfigurationFixtures.h"
#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalAccountSettings.h"
#include "config/V3LocalUserRecord.h"
#include "kit/Json.h"

namespace orv::test::config {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// User-perceived characters of several code points each: an emoji with a skin-tone modifier, a
// letter with a combining accent.
const std::string kThumbsUp = "\U0001F44D\U0001F3FD";
const std::string kAccented = "e\u0301";

struct NameCase {
  std::string name;
  std::optional<std::string> stored;  // none: refused with invalidValue
};

const NameCase kNameCases[] = {
    {"  张  ", "张"},
    {"\t\n Alice \u3000\r\n", "Alice"},
    {"   ", std::nullopt},
    {"", std::nullopt},
    {repeated("张", 80), repeated("张", 80)},
    {repeated("张", 81), std::nullopt},
    {repeated(kThumbsUp, 40) + repeated(kAccented, 40), repeated(kThumbsUp, 40) + repeated(kAccented, 40)},
    {repeated(kThumbsUp, 81), std::nullopt},
    {" " + repeated("a", 80) + " ", repeated("a", 80)},
    {"ab\xff", std::nullopt},  // not UTF-8
};

TEST(LocalUserRecordTest, NamesAreTrimmedAndCountedInCharacters) {
  for (const auto& [name, stored] : kNameCases) {
    SCOPED_TRACE(name);
    std::optional<V3LocalUserRecord> record;
    const auto error = errorOf([&] { record = V3LocalUserRecord::make({.userID = kUser, .displayName = name}); });
    if (stored) {
      ASSERT_FALSE(error);
      EXPECT_EQ(record->displayName, *stored);
      EXPECT_EQ(record->revision, 1u);
      EXPECT_EQ(record->lifecycle, V3ConfiguredAccountLifecycle::active);
    } else {
      EXPECT_EQ(error, V3LocalConfigurationError::invalidValue);
    }
  }
  EXPECT_EQ(errorOf([] { V3LocalUserRecord::make({.userID = kUser, .displayName = "A", .revision = 0}); }),
            V3LocalConfigurationError::invalidValue);
}

TEST(LocalUserRecordTest, JsonRunsTheChecksAgainOnReading) {
  const auto record = V3LocalUserRecord::make({.userID = kUser, .displayName = "甲", .revision = 3});
  const auto json = kit::json::encode(record);
  EXPECT_EQ(kit::json::write(json),
            R"({"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},"displayName":"甲","revision":3,)"
            R"("lifecycle":"active"})");
  EXPECT_EQ(kit::json::decode<V3LocalUserRecord>(json), record);

  const auto withoutLifecycle = kit::json::decodeText<V3LocalUserRecord>(
      R"({"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},"displayName":"  乙 ","revision":1})");
  EXPECT_EQ(withoutLifecycle.lifecycle, V3ConfiguredAccountLifecycle::active);
  EXPECT_EQ(withoutLifecycle.displayName, "乙");
  EXPECT_EQ(errorOf([] {
              kit::json::decodeText<V3LocalUserRecord>(
                  R"({"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},"displayName":"  ","revision":1})");
            }),
            V3LocalConfigurationError::invalidValue);
  EXPECT_THROW(kit::json::decodeText<V3LocalUserRecord>(
                   R"({"userID":{"rawValue":"11111111-1111-4111-8111-111111111111"},"displayName":"x"})"),
               kit::json::Error);
}

V3LocalAccountRecord accountFields() {
  return V3LocalAccountRecord{.userID = kUser, .accountID = kAccountA, .displayName = " 主号 ", .platformIdentifier = " orvane28 "};
}

TEST(LocalAccountRecordTest, ConstructionChecksItsRulesInOrder) {
  const auto record = V3LocalAccountRecord::make(accountFields());
  EXPECT_EQ(record.displayName, "主号");
  EXPECT_EQ(record.platformIdentifier, "orvane28");
  EXPECT_FALSE(record.userDisabled);
  EXPECT_EQ(record.revision, 1u);

  struct Case {
    const char* what;
    std::function<void(V3LocalAccountRecord&)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"names of 80 characters", [](auto& r) { r.displayName = repeated("张", 80); }, true},
      {"blank name", [](auto& r) { r.displayName = " \n"; }, false},
      {"81 characters", [](auto& r) { r.displayName = repeated("张", 81); }, false},
      {"identifier of 64", [](auto& r) { r.platformIdentifier = repeated("p", 64); }, true},
      {"identifier of 65", [](auto& r) { r.platformIdentifier = repeated("p", 65); }, false},
      {"blank identifier", [](auto& r) { r.platformIdentifier = "  "; }, false},
      {"identifier not UTF-8", [](auto& r) { r.platformIdentifier = "\xc3"; }, false},
      {"revision 0", [](auto& r) { r.revision = 0; }, false},
      {"platform reference", [](auto& r) { r.platformCredentialReference = V3SecretReference::make(kPlatformReference); }, true},
      {"proxy reference", [](auto& r) { r.platformCredentialReference = V3SecretReference::make(kProxyReference); }, false},
      {"revoking and enabled",
       [](auto& r) { r.lifecycle = V3ConfiguredAccountLifecycle::revoking; }, false},
      {"revoking, disabled, with proxy",
       [](auto& r) {
         r.lifecycle = V3ConfiguredAccountLifecycle::revoking;
         r.userDisabled = true;
         r.proxyID = kProxyP;
       },
       false},
      {"revoking, disabled, no proxy",
       [](auto& r) {
         r.lifecycle = V3ConfiguredAccountLifecycle::revoking;
         r.userDisabled = true;
       },
       true},
      {"quarantined and enabled", [](auto& r) { r.lifecycle = V3ConfiguredAccountLifecycle::quarantined; }, false},
      {"invalid settings are not checked here", [](auto& r) { r.settings = V3LocalAccountSettings{.share = "99"}; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fields = accountFields();
    c.change(fields);
    const auto error = errorOf([&] { V3LocalAccountRecord::make(fields); });
    if (c.accepted) {
      EXPECT_FALSE(error);
    } else {
      EXPECT_EQ(error, V3LocalConfigurationError::invalidValue);
    }
  }
}

TEST(LocalAccountRecordTest, BareAccountEncodesSevenKeysAndAbsentOptionalsAreNeverWritten) {
  const auto bare = V3LocalAccountRecord::make(accountFields());
  const auto json = kit::json::encode(bare);
  const auto& members = json.asObject();
  ASSERT_EQ(members.size(), 7u);
  const char* keys[] = {"userID", "accountID", "displayName", "platformIdentifier", "userDisabled", "lifecycle", "revision"};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(members[i].first, keys[i]);
  EXPECT_EQ(kit::json::decode<V3LocalAccountRecord>(json), bare);

  auto full = bare;
  full.proxyID = kProxyP;
  full.platformCredentialReference = V3SecretReference::make(kPlatformReference);
  full.proxyBindingCleared = false;
  full.settings = V3LocalAccountSettings{.loginAccount = "user01"};
  const auto fullJson = kit::json::encode(full);
  EXPECT_EQ(fullJson.asObject().size(), 11u);
  EXPECT_EQ(fullJson.at("proxyID").asString(), "99999999-9999-4999-8999-999999999999");
  EXPECT_EQ(kit::json::decode<V3LocalAccountRecord>(fullJson), full);
}

TEST(LocalAccountRecordTest, ReadingAssignsFieldsWithoutChecks) {
  auto json = kit::json::encode(V3LocalAccountRecord::make(accountFields()));
  json.set("displayName", repeated("长", 100));
  json.set("proxyID", "99999999-9999-4999-8999-99999999999a");  // lower case reads too
  json.set("settings", kit::json::Value());                      // null reads as absent
  const auto decoded = kit::json::decode<V3LocalAccountRecord>(json);
  EXPECT_EQ(decoded.displayName, repeated("长", 100));
  EXPECT_EQ(decoded.proxyID, uuid("99999999-9999-4999-8999-99999999999A"));
  EXPECT_FALSE(decoded.settings);

  for (const char* key : {"userDisabled", "lifecycle", "revision", "platformIdentifier"}) {
    auto missing = json;
    missing.erase(key);
    EXPECT_THROW(kit::json::decode<V3LocalAccountRecord>(missing), kit::json::Error) << key;
  }
  auto badReference = json;
  badReference.set("platformCredentialReference", "platform-password.v1.a");
  EXPECT_THROW(kit::json::decode<V3LocalAccountRecord>(badReference), kit::json::Error);
  auto badProxy = json;
  badProxy.set("proxyID", "not-a-uuid");
  EXPECT_THROW(kit::json::decode<V3LocalAccountRecord>(badProxy), kit::json::Error);
}

TEST(LocalAccountSettingsTest, DefaultsAreWhatTheFormShowsAndPass) {
  const V3LocalAccountSettings settings;
  EXPECT_EQ(settings.share, "10");
  EXPECT_TRUE(settings.showInSidebar);
  EXPECT_EQ(settings.oddsSource, "预设赔率");
  EXPECT_EQ(settings.oddsCheck, "不进行核对");
  EXPECT_EQ(settings.preparation, "封盘准备");
  EXPECT_EQ(settings.minimumActualQuota, "1000");
  EXPECT_EQ(settings.rounding, "向上去整");
  EXPECT_TRUE(settings.loginURL.empty() && settings.loginAccount.empty() && settings.closeBeforeSeconds.empty());
  EXPECT_NO_THROW(settings.validate());
}

TEST(LocalAccountSettingsTest, ShareIsPlainDecimalTextFromHalfToTen) {
  for (const char* share : {"0.5", "10", "10.0", "00.50", "3.25", "10.000000000000000000000000000"}) {
    EXPECT_NO_THROW(V3LocalAccountSettings{.share = share}.validate()) << share;
  }
  for (const char* share : {"0.49", "10.01", "0", "11", "10.000001", ".5", "5.", "+5", "-1", " 5", "5 ", "5,5", "1e1",
                            "１０", "", "٥", "1.2.3", "99999999999999999999999999999999999999999"}) {
    EXPECT_EQ(errorOf([&] { V3LocalAccountSettings{.share = share}.validate(); }), V3LocalConfigurationError::invalidValue)
        << share;
  }
}

TEST(LocalAccountSettingsTest, LoginAccountAndAddress) {
  struct Case {
    std::string loginURL;
    std::string loginAccount;
    bool valid;
  };
  const Case cases[] = {
      {"", repeated("号", 256), true},
      {"", repeated("号", 257), false},
      {"", "  spaced  ", true},
      {"https://bet.example.com/login", "", true},
      {"HTTPS://bet.example.com/login", "", true},
      {"http://bet.example.com/login", "", false},
      {"/login", "", false},
      {"https:///login", "", false},
      {"https://user@bet.example.com/", "", false},
      {"https://user:secret@bet.example.com/", "", false},
      {"https://bet.example.com/" + repeated("a", 4096 - 24), "", true},
      {"https://bet.example.com/" + repeated("a", 4097 - 24), "", false},
      {"not a url", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loginURL.substr(0, 40) + " / " + c.loginAccount.substr(0, 12));
    const V3LocalAccountSettings settings{.loginURL = c.loginURL, .loginAccount = c.loginAccount};
    const auto error = errorOf([&] { settings.validate(); });
    if (c.valid) {
      EXPECT_FALSE(error);
    } else {
      EXPECT_EQ(error, V3LocalConfigurationError::invalidValue);
    }
  }
  EXPECT_NO_THROW((V3LocalAccountSettings{.closeBeforeSeconds = "soon", .minimumActualQuota = "lots"}.validate()));
  EXPECT_EQ(errorOf([] { V3LocalAccountSettings{.oddsSource = "\xfe"}.validate(); }), V3LocalConfigurationError::invalidValue);
}

TEST(LocalAccountSettingsTest, JsonRequiresAllTenKeysAndDoesNotValidate) {
  const V3LocalAccountSettings settings{.loginAccount = " a ", .share = "99", .showInSidebar = false};
  const auto json = kit::json::encode(settings);
  EXPECT_EQ(json.asObject().size(), 10u);
  EXPECT_EQ(kit::json::decode<V3LocalAccountSettings>(json), settings);
  auto missing = json;
  missing.erase("rounding");
  EXPECT_THROW(kit::json::decode<V3LocalAccountSettings>(missing), kit::json::Error);
  auto wrongType = json;
  wrongType.set("showInSidebar", "yes");
  EXPECT_THROW(kit::json::decode<V3LocalAccountSettings>(wrongType), kit::json::Error);
}

}  // namespace
}  // namespace orv::test::config
