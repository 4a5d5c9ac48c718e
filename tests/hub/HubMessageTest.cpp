#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "hub/HubMessage.h"
#include "hub/HubTypes.h"
#include "kit/Json.h"

namespace orv::hub {
namespace {

TEST(HubMessageTest, ReadsTheEnvelopeWithDefaultsAndLenientPeriod) {
  HubMessage ping = HubMessage::fromLine(R"({"type":"ping"})");
  EXPECT_EQ(ping.v, 1);
  EXPECT_EQ(ping.type, "ping");
  EXPECT_FALSE(ping.group || ping.role || ping.node || ping.id || ping.ts || ping.period);
  EXPECT_TRUE(ping.data.empty());

  HubMessage other = HubMessage::fromLine(R"({"v":2,"type":"x","data":null,"extra":[1,{"a":null}],"id":9007199254740993})");
  EXPECT_EQ(other.v, 2);
  EXPECT_TRUE(other.data.empty());
  EXPECT_EQ(other.id, 9007199254740993);  // a true 64-bit integer, not a double

  struct Case {
    const char* period;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{"3001", "3001"}, Case{"true", "true"}, Case{"\"20261217\"", "20261217"},
                        Case{"[1]", std::nullopt}, Case{"{}", std::nullopt}, Case{"null", std::nullopt}}) {
    auto message = HubMessage::fromLine(std::string(R"({"type":"plan","period":)") + c.period + "}");
    EXPECT_EQ(message.period, c.expected) << c.period;
  }
}

TEST(HubMessageTest, RejectsMalformedEnvelopes) {
  for (const char* line : {R"({"type":"x","data":[]})", R"({"type":"x","id":"7"})", R"({"type":5})", R"({"v":1})",
                           R"({"type":"x","v":1.5})", R"({"type":"x","group":1})", R"({"type":"x","ts":true})",
                           R"([{"type":"x"}])", "not json", R"({"type":"x","id":1.25})", ""}) {
    EXPECT_THROW(HubMessage::fromLine(line), HubDecodingError) << line;
  }
}

TEST(HubMessageTest, WritesOnlyPresentMembersCompactWithSlashUnescaped) {
  EXPECT_EQ(kit::json::parse(HubMessage("hello").toLine()),
            kit::json::parse(R"({"v":1,"type":"hello","data":{}})"));
  HubMessage full("plan", "3001", JSONObject{{"url", "a/b"}, {"n", JSONValue::number(2.5)}});
  full.id = 7;
  full.node = "n/1";
  std::string line = full.toLine();
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("\"a/b\""), std::string::npos);
  EXPECT_NE(line.find("\"period\":\"3001\""), std::string::npos);
  EXPECT_EQ(HubMessage::fromLine(line), full);

  HubMessage broken("x", std::nullopt, JSONObject{{"n", JSONValue::number(std::nan(""))}});
  EXPECT_THROW((void)broken.toLine(), HubDecodingError);
}

TEST(JSONValueTest, ReadsEveryKindInOrder) {
  auto message = HubMessage::fromLine(R"({"type":"t","data":{"a":1,"b":1.5,"c":true,"d":"1","e":null,"f":[],"g":{}}})");
  using K = JSONValue::Kind;
  const std::vector<std::pair<std::string, K>> expected{{"a", K::number}, {"b", K::number}, {"c", K::boolean},
                                                        {"d", K::string}, {"e", K::null},   {"f", K::array},
                                                        {"g", K::object}};
  for (const auto& [key, kind] : expected) EXPECT_EQ(message.data.at(key).kind(), kind) << key;
}

TEST(JSONValueTest, TextAndIntegerForms) {
  struct TextCase {
    JSONValue value;
    std::optional<std::string> text;
  };
  const std::vector<TextCase> texts{
      {JSONValue(3), "3"},
      {JSONValue::number(2.5), "2.5"},
      {JSONValue::number(-0.0), "0"},
      {JSONValue::number(-42), "-42"},
      {JSONValue::number(0.1), "0.1"},
      {JSONValue::number(999999999999999.0), "999999999999999"},
      {JSONValue::number(1e15), "1e+15"},
      {JSONValue(true), "true"},
      {JSONValue("x"), "x"},
      {JSONValue(JSONValue::Array{}), std::nullopt},
      {JSONValue::null(), std::nullopt},
  };
  for (const auto& c : texts) EXPECT_EQ(c.value.string(), c.text) << c.text.value_or("none");

  struct IntCase {
    JSONValue value;
    std::optional<std::int64_t> integer;
  };
  const std::vector<IntCase> integers{
      {JSONValue("-7"), -7},
      {JSONValue("+12"), 12},
      {JSONValue("9223372036854775807"), INT64_MAX},
      {JSONValue("-9223372036854775808"), INT64_MIN},
      {JSONValue("9223372036854775808"), std::nullopt},
      {JSONValue(" 1"), std::nullopt},
      {JSONValue("1.0"), std::nullopt},
      {JSONValue("0x1"), std::nullopt},
      {JSONValue(""), std::nullopt},
      {JSONValue("-"), std::nullopt},
      {JSONValue::number(7.99), 7},
      {JSONValue::number(-12.9), -12},
      {JSONValue::number(1e300), std::nullopt},
      {JSONValue::number(INFINITY), std::nullopt},
      {JSONValue(true), std::nullopt},
  };
  for (const auto& c : integers) EXPECT_EQ(c.value.integer(), c.integer) << c.value.string().value_or("?");
}

TEST(JSONValueTest, AccessorsLiteralsAndEquality) {
  EXPECT_EQ(JSONValue(5), JSONValue::number(5.0));
  EXPECT_NE(JSONValue(1), JSONValue(true));
  EXPECT_EQ(JSONValue::object({{"k", 1}, {"k", 2}})["k"], JSONValue(2));
  EXPECT_FALSE(JSONValue(3)["k"]);
  EXPECT_FALSE(JSONValue("s")["k"]);
  EXPECT_FALSE(JSONValue(JSONValue::Array{JSONValue(1)})["k"]);
  EXPECT_FALSE(JSONValue::object({})["k"]);
  EXPECT_EQ(JSONValue(1).boolean(), std::nullopt);
  EXPECT_EQ(JSONValue("true").boolean(), std::nullopt);
}

TEST(HubRoleTest, OnlyTheThreeExactNames) {
  EXPECT_EQ(hubRoleFromString("scheduler"), HubRole::scheduler);
  EXPECT_EQ(hubRoleFromString("Scheduler"), std::nullopt);
  EXPECT_EQ(toString(HubRole::distributor), "distributor");
  EXPECT_EQ(HubProtocol::systemTypes().size(), 9u);
}

TEST(HubReadinessTest, ReadsPartsDetailsAndRefusesIncompleteReports) {
  auto ready = HubReadiness::from(JSONValue::object({
      {"scheduler", JSONValue::object({{"ok", true}, {"online", false}})},
      {"distribution", JSONValue::object({{"ok", true},
                                          {"total", 2},
                                          {"ready", "1"},
                                          {"details", JSONValue::Array{JSONValue::object({{"user", "a"}, {"ok", false}}),
                                                                       JSONValue::object({{"ok", true}})}}})},
      {"strategy", JSONValue::object({{"ok", true}, {"reason", "r"}})},
  }));
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->allReady());
  EXPECT_FALSE(ready->scheduler.online);
  EXPECT_TRUE(ready->strategy.online);  // online follows ok when missing
  EXPECT_EQ(ready->distribution.ready, 1);
  ASSERT_EQ(ready->distribution.details.size(), 1u);
  EXPECT_EQ(ready->distribution.details[0].user, "a");

  EXPECT_FALSE(HubReadiness::from(JSONValue::object({{"distribution", JSONValue::object({{"ok", true}})},
                                                     {"strategy", JSONValue::object({{"ok", true}})}})));
  EXPECT_FALSE(HubReadiness::from(JSONValue::object({{"scheduler", JSONValue::object({{"ok", 1}})},
                                                     {"distribution", JSONValue::object({{"ok", true}})},
                                                     {"strategy", JSONValue::object({{"ok", true}})}})));
}

TEST(HubDisconnectTest, CauseTextsAndLogLine) {
  EXPECT_EQ(hubDisconnectCauseFromString("已停止"), HubDisconnectCause::stopped);
  EXPECT_EQ(hubDisconnectCauseFromString("stopped"), std::nullopt);
  EXPECT_EQ(toString(HubDisconnectCause::replaced), "同一用户在别处登录，被顶替");
  HubDisconnectEvent event{HubDisconnectCause::handshakeTimeout, "连接握手超时", std::nullopt, false, {}};
  EXPECT_EQ(event.logLine(), "中转连接断开［握手超时］?：连接握手超时（握手阶段）");
  event.server = "i1 h:1";
  event.wasConnected = true;
  EXPECT_EQ(event.logLine(), "中转连接断开［握手超时］i1 h:1：连接握手超时");
}

}  // namespace
}  // namespace orv::hub
