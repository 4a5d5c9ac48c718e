#include <gtest/gtest.h>

#include "platform/V3AccountInformationReaders.h"

namespace orv::platform {
namespace {

using Reading = V3AccountRealtimeInformationReading;
using Timing = V3AccountCurrentPeriodReader::Timing;

V3PageResponse answer(long status, std::string body, bool challengeHeader = false) {
  return V3PageResponse{std::nullopt, status, std::move(body), challengeHeader};
}

TEST(V3AccountInformationReadersTest, RealtimeAnswers) {
  const std::vector<std::string> hosts{"challenges.example"};
  struct Case {
    V3PageResponse response;
    std::variant<Reading, std::string> judged;
  };
  for (const Case& c : {
           Case{answer(200, R"({"data":{"Result":0,"UnResult":"5","accountLimit":"1,234.50","AccType":"1"}})"),
                Reading{"0", "5", "1,234.50", "1"}},
           Case{answer(200, R"({"data":null,"Result":"-2"})"), Reading{"-2", std::nullopt, std::nullopt, std::nullopt}},
           Case{answer(200, R"({"Result":"1","AccType":")" + std::string(65, 'x') + R"("})"),
                Reading{"1", std::nullopt, std::nullopt, std::nullopt}},
           Case{answer(403, "<title>Verify you are human</title>"), std::string("human_verification")},
           Case{answer(200, "<script src=/cdn-cgi/challenge-platform/x>"), std::string("human_verification")},
           Case{answer(200, "see https://CHALLENGES.example/"), std::string("human_verification")},
           Case{answer(200, "{}", true), std::string("human_verification")},
           Case{answer(401, "{}"), std::string("session_expired")},
           Case{answer(500, "{}"), std::string("http_error")},
           Case{answer(200, "<html>"), std::string("not_json")},
           Case{answer(200, R"({"Result":"   "})"), std::string("field_missing")},
           Case{answer(200, R"({"Result":")" + std::string(65, '1') + R"("})"), std::string("field_missing")},
           Case{V3PageResponse{"timeout", 0, "", false}, std::string("timeout")},
       }) {
    EXPECT_EQ(V3AccountRealtimeInformationReader::judge(c.response, hosts), c.judged) << c.response.body;
  }
}

TEST(V3AccountInformationReadersTest, CurrentPeriodAnswers) {
  struct Case {
    std::string body;
    std::variant<Timing, std::string> judged;
  };
  for (const Case& c : {
           Case{R"({"data":{"Installments":3300123,"CloseTimeStamp":"95","OpenTimeStamp":125.9}})",
                Timing{"3300123", 95, 125}},
           Case{R"({"Installments":"12","CloseTimeStamp":-3.7,"OpenTimeStamp":"0"})", Timing{"12", -3, 0}},
           Case{R"({"data":null,"Installments":"12","CloseTimeStamp":1,"OpenTimeStamp":1})", std::string("field_missing")},
           Case{R"({"data":{"Installments":" 12 "},"CloseTimeStamp":1,"OpenTimeStamp":2})", Timing{"12", 1, 2}},
           Case{R"({"Installments":"","CloseTimeStamp":1,"OpenTimeStamp":1})", std::string("field_missing")},
           Case{R"({"Installments":"12a","CloseTimeStamp":1,"OpenTimeStamp":1})", std::string("field_missing")},
           Case{R"({"Installments":")" + std::string(19, '1') + R"(","CloseTimeStamp":1,"OpenTimeStamp":1})",
                std::string("field_missing")},
           Case{R"({"Installments":"12","CloseTimeStamp":"abc","OpenTimeStamp":1})", std::string("timing_missing")},
           Case{R"({"Installments":"12","OpenTimeStamp":1})", std::string("timing_missing")},
           Case{"nope", std::string("not_json")},
       }) {
    EXPECT_EQ(V3AccountCurrentPeriodReader::judge(answer(200, c.body)), c.judged) << c.body;
  }
  EXPECT_EQ(V3AccountCurrentPeriodReader::judge(answer(401, "{}")), (std::variant<Timing, std::string>("http_error")));
}

TEST(V3AccountInformationReadersTest, MemberInformationAnswerShape) {
  auto rows = kit::json::Value::array();
  for (int i = 0; i < 26; ++i) {
    auto row = kit::json::Value::object();
    row.set("play", "p" + std::to_string(i));
    row.set("rebate", "1%");
    row.set("singleLimit", "10");
    row.set("periodLimit", "20");
    rows.push(std::move(row));
  }
  auto both = kit::json::Value::array();
  both.push(rows);
  both.push(rows);
  auto good = kit::json::Value::object();
  good.set("ok", true);
  for (const char* name : {"account", "creditType", "cashCredit", "market"}) good.set(name, std::string("x"));
  good.set("productRows", both);
  const auto information = V3AccountFullInformationReader::informationOfAnswer(good);
  ASSERT_TRUE(information.has_value());
  ASSERT_EQ(information->products.size(), 2u);
  EXPECT_EQ(information->products[0].product, "orvane20");
  EXPECT_EQ(information->products[1].product, "orvane_disk");

  auto shortRows = good;
  shortRows.set("productRows", kit::json::Value::array({rows}));
  auto refused = kit::json::parse(R"({"ok":false,"reason":"row_count"})");
  for (const auto& bad : {shortRows, refused}) {
    EXPECT_FALSE(V3AccountFullInformationReader::informationOfAnswer(bad).has_value());
  }
}

}  // namespace
}  // namespace orv::platform
