#include "browser/StrictAccountPlatformReadDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/AccountPlatformReadFailure.h"
#include "kit/Json.h"

namespace orv::browser {
namespace {

using kit::json::Value;

constexpr const char* kMessageUser = "11111111-2222-4333-8444-555555555555";
constexpr const char* kMessageAccount = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr const char* kMessageSession = "0A0A0A0A-0B0B-4C0C-8D0D-0E0E0E0E0E0E";
constexpr const char* kMessageRequest = "99999999-8888-4777-8666-555555555555";

Value play(const char* id, Value odds = Value("1.98")) {
  Value p = Value::object();
  p.set("id", id);
  p.set("singleLimit", "500");
  p.set("periodLimit", "5000");
  p.set("odds", std::move(odds));
  p.set("rebate", Value());
  return p;
}

Value product(const char* id, std::vector<Value> plays) {
  Value p = Value::object();
  p.set("id", id);
  p.set("totalPeriodLimit", "20000");
  p.set("plays", Value::array(std::move(plays)));
  return p;
}

// A message every rule accepts.
Value validMessage() {
  Value account = Value::object();
  account.set("memberAccount", "member01");
  account.set("creditType", "cash");
  account.set("platformQuota", "1000.50");
  account.set("unsettledAmount", "0");
  Value root = Value::object();
  root.set("schemaVersion", Value::number("1"));
  root.set("userID", kMessageUser);
  root.set("accountID", kMessageAccount);
  root.set("generation", Value::number("2"));
  root.set("sessionInstanceID", kMessageSession);
  root.set("requestID", kMessageRequest);
  root.set("period", "3281234");
  root.set("account", std::move(account));
  root.set("products", Value::array({product("orvane20", {play("sum.13"), play("big")}),
                                     product("orvane_disk", {play("sum.13", Value())})}));
  root.set("observedAt", Value::number("1735689600.25"));
  return root;
}

std::string verdictOf(const std::string& text) {
  try {
    (void)StrictAccountPlatformReadDecoder::decode(text);
    return "accepted";
  } catch (const foundation::AccountPlatformReadError& error) {
    return error.code();
  } catch (...) {
    return "other error";
  }
}

std::string verdictOf(const std::function<void(Value&)>& change) {
  Value message = validMessage();
  change(message);
  return verdictOf(kit::json::write(message));
}

TEST(StrictAccountPlatformReadDecoderTest, DecodesTheMessageExactlyAsPosted) {
  const AccountPlatformReadMessage message = StrictAccountPlatformReadDecoder::decode(kit::json::write(validMessage()));
  EXPECT_EQ(message.userID, *kit::Uuid::parse(kMessageUser));
  EXPECT_EQ(message.sessionInstanceID, *kit::Uuid::parse(kMessageSession));
  EXPECT_EQ(message.requestID, *kit::Uuid::parse(kMessageRequest));
  EXPECT_EQ(message.generation, 2u);
  EXPECT_EQ(message.period, "3281234");
  EXPECT_EQ(message.platformQuota, "1000.50");
  EXPECT_DOUBLE_EQ(message.observedAt, 1735689600.25);
  ASSERT_EQ(message.products.size(), 2u);
  EXPECT_EQ(message.products[0].id, "orvane20");
  ASSERT_EQ(message.products[0].plays.size(), 2u);
  EXPECT_EQ(message.products[0].plays[1].id, "big");
  EXPECT_EQ(message.products[0].plays[0].odds, "1.98");
  EXPECT_EQ(message.products[1].plays[0].odds, std::nullopt);
  EXPECT_EQ(message.products[1].plays[0].rebate, std::nullopt);
}

TEST(StrictAccountPlatformReadDecoderTest, RefusesEveryDepartureFromTheShape) {
  struct Row {
    const char* name;
    std::function<void(Value&)> change;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {"schemaVersion 1.0", [](Value& m) { m.set("schemaVersion", Value::number("1.0")); }, false},
      {"schemaVersion 1e0", [](Value& m) { m.set("schemaVersion", Value::number("1e0")); }, false},
      {"schemaVersion 2", [](Value& m) { m.set("schemaVersion", Value::number("2")); }, false},
      {"schemaVersion true", [](Value& m) { m.set("schemaVersion", true); }, false},
      {"schemaVersion \"1\"", [](Value& m) { m.set("schemaVersion", "1"); }, false},
      {"generation 0", [](Value& m) { m.set("generation", Value::number("0")); }, false},
      {"generation -0", [](Value& m) { m.set("generation", Value::number("-0")); }, false},
      {"generation -1", [](Value& m) { m.set("generation", Value::number("-1")); }, false},
      {"generation 1.5", [](Value& m) { m.set("generation", Value::number("1.5")); }, false},
      {"generation \"2\"", [](Value& m) { m.set("generation", "2"); }, false},
      {"generation at the signed limit", [](Value& m) { m.set("generation", Value::number("9223372036854775807")); }, true},
      {"generation past the signed limit", [](Value& m) { m.set("generation", Value::number("9223372036854775808")); }, false},
      {"observedAt -0", [](Value& m) { m.set("observedAt", Value::number("-0")); }, true},
      {"observedAt integer", [](Value& m) { m.set("observedAt", Value::number("1735689600")); }, true},
      {"observedAt text", [](Value& m) { m.set("observedAt", "1735689600"); }, false},
      {"userID not canonical", [](Value& m) { m.set("userID", "111111112222433384445555555555 55"); }, false},
      {"userID in braces", [](Value& m) { m.set("userID", std::string("{") + kMessageUser + "}"); }, false},
      {"userID lower and upper mixed", [](Value& m) { m.set("userID", "11111111-2222-4333-8444-55555555555A"); }, true},
      {"extra root key", [](Value& m) { m.set("extra", 1); }, false},
      {"missing root key", [](Value& m) { m.erase("observedAt"); }, false},
      {"extra account key", [](Value& m) { m.find("account")->set("todayProfit", "1"); }, false},
      {"empty memberAccount", [](Value& m) { m.find("account")->set("memberAccount", ""); }, false},
      {"empty platformQuota", [](Value& m) { m.find("account")->set("platformQuota", ""); }, true},
      {"period null", [](Value& m) { m.set("period", Value()); }, true},
      {"period empty", [](Value& m) { m.set("period", ""); }, false},
      {"period left out", [](Value& m) { m.erase("period"); }, false},
      {"period a number", [](Value& m) { m.set("period", Value::number("3281234")); }, false},
      {"one product", [](Value& m) { m.find("products")->asArray().pop_back(); }, false},
      {"three products", [](Value& m) { m.find("products")->push(product("third", {play("a")})); }, false},
      {"same product twice",
       [](Value& m) { m.set("products", Value::array({product("p", {play("a")}), product("p", {play("a")})})); }, false},
      {"product without plays",
       [](Value& m) { m.set("products", Value::array({product("p", {}), product("q", {play("a")})})); }, false},
      {"extra product key", [](Value& m) { m.find("products")->asArray()[0].set("name", "x"); }, false},
      {"same play twice in a product",
       [](Value& m) { m.set("products", Value::array({product("p", {play("a"), play("a")}), product("q", {play("b")})})); },
       false},
      {"odds left out instead of null",
       [](Value& m) { m.find("products")->asArray()[0].find("plays")->asArray()[0].erase("odds"); }, false},
      {"odds a number",
       [](Value& m) { m.find("products")->asArray()[0].find("plays")->asArray()[0].set("odds", Value::number("1.98")); },
       false},
      {"extra play key",
       [](Value& m) { m.find("products")->asArray()[0].find("plays")->asArray()[0].set("note", ""); }, false},
      {"empty play id", [](Value& m) { m.find("products")->asArray()[0].find("plays")->asArray()[0].set("id", ""); },
       false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(verdictOf(row.change), row.accepted ? "accepted" : "unavailable") << row.name;
  }
}

TEST(StrictAccountPlatformReadDecoderTest, RefusesTextThatIsNotTheMessageObject) {
  const std::string valid = kit::json::write(validMessage());
  const std::string tail = valid.substr(1);  // everything after the opening brace
  struct Row {
    const char* name;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"top-level array", "[" + valid + "]"},
      {"top-level null", "null"},
      {"top-level number", "1"},
      {"top-level string", "\"x\""},
      {"two values", valid + valid},
      {"userID twice", std::string("{\"userID\":\"") + kMessageUser + "\"," + tail},
      {"userID twice, once escaped", std::string("{\"user\\u0049D\":\"") + kMessageUser + "\"," + tail},
      {"schemaVersion 01", R"({"schemaVersion":01,)" + tail.substr(tail.find("\"userID\""))},
      {"schemaVersion .5", R"({"schemaVersion":.5,)" + tail.substr(tail.find("\"userID\""))},
      {"schemaVersion +1", R"({"schemaVersion":+1,)" + tail.substr(tail.find("\"userID\""))},
  };
  for (const Row& row : rows) EXPECT_EQ(verdictOf(row.text), "unavailable") << row.name;
  // The same schemaVersion spelled plainly passes, so the rows above fail for their one difference.
  EXPECT_EQ(verdictOf(R"({"schemaVersion":1,)" + tail.substr(tail.find("\"userID\""))), "accepted");
}

TEST(StrictAccountPlatformReadDecoderTest, CountsTheSizeLimitInBytes) {
  // Pads the member account with two-byte characters (and one ASCII letter where needed) to an exact size.
  auto sized = [](std::size_t bytes) {
    Value message = validMessage();
    std::string member = "m";
    const std::size_t base = kit::json::write(message).size() - std::string("member01").size();
    while (base + member.size() + 2 <= bytes) member += "é";
    if (base + member.size() < bytes) member += "x";
    message.find("account")->set("memberAccount", member);
    return kit::json::write(message);
  };
  const std::string limit = sized(8192);
  const std::string over = sized(8193);
  ASSERT_EQ(limit.size(), 8192u);
  ASSERT_EQ(over.size(), 8193u);
  EXPECT_EQ(verdictOf(limit), "accepted");
  EXPECT_EQ(verdictOf(over), "unavailable");
}

}  // namespace
}  // namespace orv::browser
