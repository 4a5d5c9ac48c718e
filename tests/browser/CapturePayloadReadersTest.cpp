#include "browser/CapturePayloadReaders.h"

#include <gtest/gtest.h>

#include "capture/CaptureFixtures.h"

namespace orv::browser {
namespace {

using kit::json::Value;
using R = CapturePayloadReaders;

Value parse(const std::string& text) { return kit::json::parse(text); }

std::string quoted(const std::string& text) { return kit::json::write(Value(text)); }

// A member-information payload; `rows` replaces the rows' JSON when given.
std::string informationPayload(const std::string& account = "member01", const std::string& cash = "1,234.50",
                               std::optional<std::string> rows = std::nullopt, const std::string& product = "orvane20") {
  if (!rows) {
    std::string list;
    for (const auto& play : capture::AccountCapturedInformationValidation::expectedPlays()) {
      if (!list.empty()) list += ",";
      list += R"({"play":)" + quoted(play) + R"(,"rebate":"1.5%","singleLimit":"10,000","periodLimit":"50000"})";
    }
    rows = "[" + list + "]";
  }
  return R"({"endpoint":"accountInformation","accountInformation":{"basic":{"account":)" + quoted(account) +
         R"(,"creditType":"现金","cashCredit":)" + quoted(cash) + R"(,"market":"A"},"products":[{"product":)" +
         quoted(product) + R"(,"rows":)" + *rows + "}]}}";
}

std::string rowsWith(std::size_t count, const std::string& first) {
  const auto& plays = capture::AccountCapturedInformationValidation::expectedPlays();
  std::string list = first;
  for (std::size_t i = 1; i < count; ++i) {
    list += R"(,{"play":)" + quoted(plays[i % plays.size()]) + R"(,"rebate":"1%","singleLimit":"1","periodLimit":"2"})";
  }
  return "[" + list + "]";
}

std::string row(const std::string& rebate, const std::string& limit, const std::string& play = "大小") {
  return R"({"play":)" + quoted(play) + R"(,"rebate":)" + quoted(rebate) + R"(,"singleLimit":)" + quoted(limit) +
         R"(,"periodLimit":"5"})";
}

TEST(CapturePayloadReadersTest, ScalarReaders) {
  const Value s160(std::string(160, 'a'));
  const Value s161(std::string(161, 'a'));
  EXPECT_EQ(R::boundedString(&s160), std::string(160, 'a'));
  EXPECT_FALSE(R::boundedString(&s161));
  const Value padded("  汉字\n");
  EXPECT_EQ(R::boundedString(&padded), "汉字");
  const Value blank(" \n");
  const Value number(5);
  EXPECT_FALSE(R::boundedString(&blank));
  EXPECT_FALSE(R::boundedString(&number));
  EXPECT_FALSE(R::boundedString(nullptr));

  EXPECT_EQ(R::numericValue("1,234.50"), kit::Decimal::fromText("1234.50"));
  EXPECT_EQ(R::numericValue("12abc"), kit::Decimal::fromText("12"));
  EXPECT_EQ(R::numericValue("-1.5e2x"), kit::Decimal::fromText("-150"));
  EXPECT_FALSE(R::numericValue("abc"));
  EXPECT_FALSE(R::numericValue(""));
  EXPECT_EQ(R::integerValue("10,000"), 10000);
  EXPECT_EQ(R::integerValue("+7"), 7);
  EXPECT_EQ(R::integerValue("-7"), -7);
  for (const char* bad : {"10000.5", "", "-", "1 ", "9223372036854775808", "0x10"}) {
    EXPECT_FALSE(R::integerValue(bad)) << bad;
  }
}

TEST(CapturePayloadReadersTest, SuccessfulNetworkResponseStatuses) {
  struct Case {
    const char* status;
    const char* kind;
    bool ok;
  } cases[] = {{"200", "network_response", true},   {"299", "network_response", true},
               {"300", "network_response", false},  {"199", "network_response", false},
               {"\"200\"", "network_response", false}, {"200", "page_navigation", false},
               {"null", "network_response", false}};
  for (const auto& c : cases) {
    const auto payload = parse(std::string(R"({"sourceKind":")") + c.kind + R"(","statusCode":)" + c.status + "}");
    EXPECT_EQ(R::isSuccessfulNetworkResponse(payload), c.ok) << c.status << " " << c.kind;
  }
}

TEST(CapturePayloadReadersTest, MemberInformationIsAllOrNothing) {
  const auto good = R::capturedAccountInformation(parse(informationPayload()));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->basic.cashCredit, "1,234.50");
  ASSERT_EQ(good->products.size(), 1U);
  EXPECT_EQ(good->products[0].rows[0].rebate, "1.5%");
  EXPECT_EQ(good->products[0].rows[0].singleLimit, "10,000");
  EXPECT_TRUE(R::capturedAccountInformation(parse(informationPayload(std::string(160, 'm')))));
  EXPECT_TRUE(R::capturedAccountInformation(parse(informationPayload("m", "1", std::nullopt, "orvane_disk"))));

  const auto& plays = capture::AccountCapturedInformationValidation::expectedPlays();
  std::string repeated;  // the first play twice, the last missing
  for (std::size_t i = 0; i < plays.size(); ++i) {
    if (i) repeated += ",";
    repeated += row("1%", "1", plays[i == plays.size() - 1 ? 0 : i]);
  }
  const std::string refused[] = {
      informationPayload(std::string(161, 'm')),
      informationPayload("m", "letters"),
      informationPayload("m", "1", std::nullopt, "orvane21"),
      informationPayload("m", "1", rowsWith(25, row("1%", "1"))),
      informationPayload("m", "1", rowsWith(27, row("1%", "1"))),
      informationPayload("m", "1", rowsWith(26, row("1.5", "1"))),
      informationPayload("m", "1", rowsWith(26, row("1.5%", "10000.5"))),
      informationPayload("m", "1", "[" + repeated + "]"),
      R"({"endpoint":"accountFields","accountInformation":{}})",
  };
  for (const auto& payload : refused) {
    EXPECT_FALSE(R::capturedAccountInformation(parse(payload))) << payload.substr(0, 200);
  }
  auto twoProducts = parse(informationPayload());
  auto& products = twoProducts.find("accountInformation")->find("products")->asArray();
  products.push_back(products.front());
  EXPECT_FALSE(R::capturedAccountInformation(twoProducts));
}

TEST(CapturePayloadReadersTest, TargetKeysByEndpoint) {
  const auto realtime = capture::test::fullyCaptured("acct-000000000001").realtimeRequestContracts->at("queryResult");
  const auto odds = capture::AccountCapturedOddsContract::platformDefault(capture::AccountRealtimeOddsEndpoint::mainOdds);
  const auto submission = capture::test::submissionContract("orvane_disk", "single");
  const auto unsettled = capture::test::unsettledContract();
  struct Case {
    const char* endpoint;
    const char* payload;
    std::vector<std::string> keys;
  } cases[] = {
      {"uncheckPage", R"({"sourceKind":"page_navigation"})", {"shared:uncheck_page"}},
      {"historyResult", R"({"sourceKind":"page_navigation"})", {}},
      {"historyResult", R"({"sourceKind":"network_response","statusCode":204})", {"shared:history_result"}},
      {"todaySettled", R"({"sourceKind":"network_response","statusCode":500})", {}},
      {"reportQuery", R"({"sourceKind":"network_response","statusCode":200})", {"shared:report_query"}},
      {"loadData", R"({"playGroup":"main","oddsResponseValid":true})", {"orvane20:main_loaddata"}},
      {"loadData", R"({"playGroup":"main"})", {}},
      {"refreshOdds", R"({"lotteryProduct":"orvane_disk","playGroup":"single","oddsResponseValid":true})",
       {"orvane_disk:single_refreshodds"}},
      {"queryResult", R"({"readResponseValid":true})", {"shared:queryresult"}},
      {"currentInstall", R"({"readResponseValid":"true"})", {}},
      {"uncheckBetList", R"({"readResponseValid":true})", {"shared:uncheck_list"}},
      {"confirmBet", R"({"fields":{"memberAccount":"m","balance":12}})",
       {"orvane_disk:single_confirmbet", "shared:credit", "shared:member_account"}},
      {"logout", R"({"fields":{"marketType":null,"unsettledAmount":"1"}})",
       {"shared:logout", "shared:pan_type", "shared:unsettled"}},
      {"somethingNew", R"({"fields":{"balance":"1"}})", {"shared:credit"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::targetKeys(parse(c.payload), c.endpoint, std::nullopt, realtime, odds, submission, unsettled), c.keys)
        << c.endpoint << " " << c.payload;
  }
  EXPECT_TRUE(R::targetKeys(parse("{}"), "confirmBet", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt)
                  .empty());
}

TEST(CapturePayloadReadersTest, PublicValuesAreCutNotTrimmed) {
  const auto values = R::publicAccountValues(parse(R"({"fields":{"balance":)" + quoted(" " + std::string(199, '9')) +
                                                   R"(,"memberAccount":"","todayProfit":"-3","marketType":5}})"));
  EXPECT_EQ(values.size(), 2U);
  EXPECT_EQ(values.at("credit"), " " + std::string(159, '9'));
  EXPECT_EQ(values.at("today_profit"), "-3");
  EXPECT_TRUE(R::publicAccountValues(parse(R"({"fields":[1]})")).empty());
}

}  // namespace
}  // namespace orv::browser
