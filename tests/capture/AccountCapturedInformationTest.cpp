#include <gtest/gtest.h>

#include "capture/AccountCapturedContractDecoder.h"
#include "capture/CaptureFixtures.h"

namespace orv::capture {
namespace {

using test::information;
using test::informationProduct;

TEST(AccountCapturedInformationTest, CompletenessAndMergeFollowProductKeysAndTheMemberAccount) {
  EXPECT_TRUE(information().isComplete());
  EXPECT_TRUE(AccountCapturedInformation::make({"m", "c", "1", "A"}, {informationProduct("orvane_disk"),
                                                                      informationProduct("orvane20")})
                  .isComplete());
  EXPECT_FALSE(information("m", {"orvane20"}).isComplete());
  EXPECT_FALSE(information("m", {"orvane20", "orvane_disk", "other"}).isComplete());
  EXPECT_FALSE(AccountCapturedInformation::make({"m", "c", "1", "A"}, {informationProduct("orvane20", 25),
                                                                       informationProduct("orvane_disk")})
                   .isComplete());

  auto newer = information("member01", {"orvane_disk"});
  newer.basic.cashCredit = "99";
  newer.products[0].rows[0].rebate = "2%";
  const auto merged = information().merging(newer);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->basic.cashCredit, "99");
  EXPECT_EQ(merged->products[0], informationProduct("orvane20"));
  EXPECT_EQ(merged->products[1].rows[0].rebate, "2%");
  EXPECT_FALSE(information().merging(information("Member01")));
  EXPECT_FALSE(information().merging(information(" member01")));

  const auto stored = kit::json::decode<AccountCapturedInformation>(
      toJson(AccountCapturedInformation{information().basic,
                                        {informationProduct("orvane_disk"), informationProduct("orvane20")}}));
  EXPECT_EQ(stored.products[0].product, "orvane_disk");
  EXPECT_NE(stored, information());
  EXPECT_EQ(*stored.merging(information("member01", {})), information());
}

TEST(AccountCapturedInformationTest, TrustRulesTable) {
  using V = AccountCapturedInformationValidation;
  EXPECT_TRUE(V::isTrustworthy(information()));
  EXPECT_TRUE(V::isTrustworthy(information("m", {"orvane_disk"})));
  EXPECT_FALSE(V::isTrustworthy(information("m", {"orvane20", "orvane20"})));
  EXPECT_FALSE(V::isTrustworthy(information("m", {})));
  EXPECT_FALSE(V::isTrustworthy(AccountCapturedInformation::make({"m", "c", "1", "A"}, {informationProduct("orvane20", 27)})));
  auto repeated = information("m", {"orvane20"});
  repeated.products[0].rows[1].play = repeated.products[0].rows[0].play;
  EXPECT_FALSE(V::isTrustworthy(repeated));
  auto blank = information("m", {"orvane20"});
  blank.products[0].rows[4].play = "和值0, 27";
  EXPECT_FALSE(V::isTrustworthy(blank));

  struct RowCase {
    const char* rebate;
    const char* single;
    bool trusted;
  };
  const RowCase rows[] = {{"1.5", "1", false},   {"%", "1", false},     {"abc%", "1", false},
                          {"0%", "1", true},     {"1.5%", "1", true},   {"1,000.5%", "1", true},
                          {"1%", "10,000", true}, {"1%", "-5", true},   {"1%", "1.5", false},
                          {"1%", "", false},     {"1%", "9223372036854775808", false}};
  for (const RowCase& c : rows) {
    EXPECT_EQ(V::isTrustworthy(AccountCapturedInformation::LimitRow{"大小", c.rebate, c.single, "1"}), c.trusted)
        << c.rebate << " " << c.single;
  }
  const std::string longest(160, 'a');
  EXPECT_TRUE(V::isTrustworthy(AccountCapturedInformation::Basic{longest, "c", "1,234.56", "A"}));
  EXPECT_FALSE(V::isTrustworthy(AccountCapturedInformation::Basic{longest + "a", "c", "1", "A"}));
  EXPECT_FALSE(V::isTrustworthy(AccountCapturedInformation::Basic{"m", "c", "", "A"}));
  EXPECT_FALSE(V::isTrustworthy(AccountCapturedInformation::Basic{"m", "c", "abc", "A"}));
  std::string chinese;
  for (int i = 0; i < 160; ++i) chinese += "中";
  EXPECT_TRUE(V::isTrustworthy(AccountCapturedInformation::Basic{chinese, "c", "1", "A"}));
}

kit::json::Value payload(const char* text) { return kit::json::parse(text); }

TEST(AccountCapturedContractDecoderTest, RequestShapesTable) {
  using D = AccountCapturedContractDecoder;
  const auto realtime = D::realtimeContract(payload(
      R"({"endpoint":"queryResult","path":"/PlaceBet/QueryResult","historyContract":{"method":"get","queryParameters":{},"formParameters":{}}})"));
  ASSERT_TRUE(realtime);
  EXPECT_EQ(realtime->request.method, "GET");
  EXPECT_EQ(realtime->request.path, "/PlaceBet/QueryResult");

  EXPECT_FALSE(D::realtimeContract(payload(
      R"({"endpoint":"queryResult","path":"/PlaceBet/QueryResult","historyContract":{"method":"GET","queryParameters":{}}})")));
  EXPECT_FALSE(D::realtimeContract(payload(
      R"({"endpoint":"queryResult","path":"/PlaceBet/QueryResult","historyContract":{"method":"GET","queryParameters":{"page":1},"formParameters":{}}})")));
  const auto withForm = D::realtimeContract(payload(
      R"({"endpoint":"currentInstall","path":"/PlaceBet/GetCurrentInstall","historyContract":{"method":"POST","queryParameters":{},"formParameters":{"a":"1"}}})"));
  ASSERT_TRUE(withForm);
  EXPECT_TRUE(withForm->request.formParameters.empty());

  const std::string longPath = "/" + std::string(512, 'x');
  auto shape = payload(
      R"({"endpoint":"queryResult","path":"/PlaceBet/QueryResult","historyContract":{"method":"GET","path":"/member/PlaceBet/QueryResult","queryParameters":{},"formParameters":{}}})");
  EXPECT_EQ(D::realtimeContract(shape)->request.path, "/member/PlaceBet/QueryResult");
  shape.find("historyContract")->set("path", longPath);
  EXPECT_EQ(D::realtimeContract(shape)->request.path, "/PlaceBet/QueryResult");

  const auto info = payload(
      R"({"endpoint":"accountInformation","path":"/Member/info","lotteryProduct":"orvane20","historyContract":{"method":"GET","queryParameters":{},"formParameters":{}},"informationContract":{"method":"GET","path":"/Member/info","queryParameters":{},"formParameters":{}}})");
  EXPECT_FALSE(D::realtimeContract(info));
  EXPECT_FALSE(D::oddsContract(info));
  EXPECT_TRUE(D::informationContract(info, kit::Instant{1}));

  EXPECT_EQ(D::oddsContract(payload(
                R"({"endpoint":"loadData","path":"/PlaceBet/Loaddata","playGroup":"","historyContract":{"method":"POST","queryParameters":{},"formParameters":{"settingCode":"QH13"}}})"))
                ->endpoint,
            AccountRealtimeOddsEndpoint::singleOdds);
  EXPECT_EQ(D::oddsContract(payload(
                R"({"endpoint":"loadData","path":"/PlaceBet/Loaddata","playGroup":5,"historyContract":{"method":"POST","queryParameters":{},"formParameters":{"midCode":"HZ"}}})"))
                ->endpoint,
            AccountRealtimeOddsEndpoint::mainOdds);
  EXPECT_FALSE(D::unsettledContract(payload(
      R"({"endpoint":"uncheckPage","path":"/BettingList/GetUnCheckBetList","historyContract":{"method":"POST","queryParameters":{"lotteryType":"AFN282"},"formParameters":{"installNo":"","rows":"100","startIndex":"0","sort":"DESC"}}})")));
  EXPECT_TRUE(D::unsettledContract(payload(
      R"({"endpoint":"uncheckBetList","path":"/BettingList/GetUnCheckBetList","historyContract":{"method":"POST","queryParameters":{"lotteryType":"AFN282"},"formParameters":{"installNo":"","rows":"100","startIndex":"0","sort":"DESC"}}})")));
}

constexpr const char* kConfirmPayload =
    R"({"endpoint":"confirmBet","path":"/PlaceBet/ConfirmBet","lotteryProduct":"orvane20","playGroup":"main",)"
    R"("historyContract":{"method":"POST","queryParameters":{},"formParameters":{"betdata[0][Amount]":"10",)"
    R"("betdata[0][KeyCode]":"DX1","betdata[0][Odds]":"1.98","lotteryType":"AFN282","betNum":"1","prompt":"1","gt":"A"}},)"
    R"("submissionResponse":{"statusOK":true,"recognizedJSON":true,"accepted":true,"hasInstallment":true,"itemCount":1,)"
    R"("matchesRequestItemCount":true,"allItemsHaveOddNo":true,"allItemsHaveOdds":true,"oddNosAreUnique":true}})";

TEST(AccountCapturedContractDecoderTest, SubmissionNeedsEndpointBoardAndTypedEvidence) {
  using D = AccountCapturedContractDecoder;
  EXPECT_TRUE(D::submissionContract(payload(kConfirmPayload)));
  auto noBoard = payload(kConfirmPayload);
  noBoard.erase("playGroup");
  EXPECT_FALSE(D::submissionContract(noBoard));
  auto textCount = payload(kConfirmPayload);
  textCount.find("submissionResponse")->set("itemCount", "3");
  EXPECT_FALSE(D::submissionContract(textCount));
  auto lowerEndpoint = payload(kConfirmPayload);
  lowerEndpoint.set("endpoint", "confirmbet");
  EXPECT_FALSE(D::submissionContract(lowerEndpoint));
  // A forged message carrying an anti-forgery token or a one-time code in the form gives nothing.
  for (const char* name : {"_csrf", "otp_code", "api-key"}) {
    auto forged = payload(kConfirmPayload);
    forged.find("historyContract")->find("formParameters")->set(name, "x");
    EXPECT_FALSE(D::submissionContract(forged)) << name;
  }
}

TEST(AccountCapturedContractDecoderTest, MessageTextIsBoundedInSizeAndDepth) {
  using D = AccountCapturedContractDecoder;
  EXPECT_TRUE(D::payloadOfMessage(R"({"type":"capture_observation","payload":{"endpoint":"logout"}})"));
  EXPECT_FALSE(D::payloadOfMessage(R"({"payload":[1]})"));
  EXPECT_FALSE(D::payloadOfMessage("[]"));
  EXPECT_FALSE(D::payloadOfMessage("{"));
  std::string deep = R"({"payload":)";
  for (int i = 0; i < 70; ++i) deep += R"({"a":)";
  deep += "1";
  for (int i = 0; i < 70; ++i) deep += "}";
  deep += "}";
  EXPECT_FALSE(D::payloadOfMessage(deep));
  const std::string big = R"({"payload":{"x":")" + std::string(D::maximumMessageBytes, 'a') + R"("}})";
  EXPECT_FALSE(D::payloadOfMessage(big));
}

TEST(AccountCapturedAPIConfigurationSnapshotTest, DocumentReadingTable) {
  const std::string base =
      R"("schema":"orvane28.account-api.v1","accountInstanceID":"acct-000000000001","approvedOrigin":"https://site.test")";
  const auto reads = [&](const std::string& rest) {
    try {
      document::decode("{" + base + rest + "}");
      return true;
    } catch (const kit::json::Error&) {
      return false;
    }
  };
  EXPECT_TRUE(reads(R"(,"endpointPaths":{},"updatedAt":"2024-05-01T08:30:00Z")"));
  EXPECT_FALSE(reads(R"(,"updatedAt":"2024-05-01T08:30:00Z")"));
  EXPECT_FALSE(reads(R"(,"endpointPaths":{},"updatedAt":"2024-05-01T08:30:00.5Z")"));
  EXPECT_FALSE(reads(R"(,"endpointPaths":{},"updatedAt":"2024-05-01 08:30:00")"));
  EXPECT_FALSE(reads(R"(,"endpointPaths":{},"updatedAt":"2024-05-01T08:30:00Z","informationRevision":-1)"));
  EXPECT_FALSE(reads(R"(,"endpointPaths":{},"updatedAt":"2024-05-01T08:30:00Z","informationRevision":"1")"));
  EXPECT_FALSE(reads(R"(,"endpointPaths":{},"updatedAt":"2024-05-01T08:30:00Z","informationParserVersion":"2")"));
  EXPECT_TRUE(reads(R"(,"endpointPaths":{},"updatedAt":"2024-05-01T08:30:00Z","unknown":[1])"));

  const auto nullFlag = document::decode(
      "{" + base + R"(,"endpointPaths":{},"updatedAt":"2024-05-01T08:30:00Z","informationAutoRefreshOnLogin":null})");
  EXPECT_FALSE(nullFlag.informationAutoRefreshOnLogin);
  const std::string written = document::encode(nullFlag);
  EXPECT_EQ(written.find("informationAutoRefreshOnLogin"), std::string::npos);
  EXPECT_NE(written.find("\"updatedAt\": \"2024-05-01T08:30:00Z\""), std::string::npos);
  // Sorted keys at every level, pretty-printed.
  EXPECT_LT(written.find("accountInstanceID"), written.find("approvedOrigin"));
  EXPECT_LT(written.find("approvedOrigin"), written.find("endpointPaths"));

  const auto full = test::fullyCaptured("acct-000000000001");
  EXPECT_EQ(document::decode(document::encode(full)), full);
  EXPECT_EQ(AccountNativeExecutionRequestShape::betField(12, AccountNativeExecutionRequestShape::BetField::keyCode),
            "betdata[12][KeyCode]");
  EXPECT_FALSE(AccountNativeExecutionRequestShape::makeBetField("amount"));
}

}  // namespace
}  // namespace orv::capture
