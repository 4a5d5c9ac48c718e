#include <gtest/gtest.h>

#include "capture/AccountCapturedOddsContract.h"
#include "capture/AccountCapturedRealtimeContract.h"
#include "capture/AccountCapturedSubmissionContract.h"

namespace orv::capture {
namespace {

StringMap entries(std::size_t count) {
  StringMap out;
  for (std::size_t i = 0; i < count; ++i) out.emplace("p" + std::to_string(i), "v");
  return out;
}

TEST(AccountCapturedRequestContractTest, NamesAreDeniedByFragmentInAnyCaseExceptPlainSignWords) {
  struct Case {
    const char* name;
    bool denied;
  };
  const Case cases[] = {
      {"Password", true},    {"user_pwd", true},   {"JSESSIONID", true}, {"X-Auth-Key", true}, {"author", true},
      {"sign", true},        {"SIGN", true},       {"sign_type", true},  {"md5_sign", true},   {"signature", true},
      {"Token", true},       {"sessionKey", true}, {"_sign", true},      {"signup", false},    {"design", false},
      {"assign", false},     {"rows", false},      {"lotteryType", false},
      // Fragments the page script refuses; decoded messages, imports and templates refuse them too.
      {"_csrf", true},       {"xsrf", true},       {"otp", true},        {"api-key", true},    {"access_key", true},
      {"验证码", true},
  };
  for (const Case& c : cases) EXPECT_EQ(AccountCapturedContractSecrecy::isDenied(c.name), c.denied) << c.name;
}

TEST(AccountCapturedRequestContractTest, AcceptableMapsAreBoundedInCountNameAndValueBytes) {
  EXPECT_TRUE(AccountCapturedContractSecrecy::isAcceptable({}));
  EXPECT_TRUE(AccountCapturedContractSecrecy::isAcceptable(entries(40)));
  EXPECT_FALSE(AccountCapturedContractSecrecy::isAcceptable(entries(41)));
  EXPECT_TRUE(AccountCapturedContractSecrecy::isAcceptable({{std::string(64, 'n'), ""}}));
  EXPECT_FALSE(AccountCapturedContractSecrecy::isAcceptable({{std::string(65, 'n'), "v"}}));
  EXPECT_TRUE(AccountCapturedContractSecrecy::isAcceptable({{"n", std::string(256, 'v')}}));
  EXPECT_FALSE(AccountCapturedContractSecrecy::isAcceptable({{"n", std::string(257, 'v')}}));
  EXPECT_FALSE(AccountCapturedContractSecrecy::isAcceptable({{"", "v"}}));
  // Values are never inspected for secrecy.
  EXPECT_TRUE(AccountCapturedContractSecrecy::isAcceptable({{"n", "password=hunter2"}}));
}

TEST(AccountCapturedRequestContractTest, ValidityTableOfMethodsAndPaths) {
  struct Case {
    std::string method;
    std::string path;
    bool valid;
  };
  std::string chinese;
  for (int i = 0; i < 200; ++i) chinese += "中";
  const Case cases[] = {
      {"GET", "/", true},          {"POST", "/a/b", true},       {"get", "/", false},
      {" POST", "/", false},       {"PUT", "/", false},          {"GET", "//host/x", false},
      {"GET", "/a?b=1", false},    {"GET", "/a#top", false},     {"GET", "/user@x", false},
      {"GET", "/a/../b", false},   {"GET", "relative/path", false},
      {"GET", "/" + std::string(511, 'a'), true},                {"GET", "/" + std::string(512, 'a'), false},
      {"GET", "/" + chinese, false},  // 601 bytes
      {"GET", "/a b%20\\c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((AccountCapturedRequestContract{c.method, c.path, {}, {}}.isValid()), c.valid) << c.method << c.path;
  }
  EXPECT_FALSE((AccountCapturedRequestContract{"GET", "/", {{"token", "x"}}, {}}.isValid()));
  EXPECT_FALSE((AccountCapturedRequestContract{"GET", "/", {}, entries(41)}.isValid()));
}

TEST(AccountCapturedRequestContractTest, JsonNeedsAllFourKeysAndStringValues) {
  const AccountCapturedRequestContract contract{"POST", "/p", {{"a", "1"}}, {}};
  EXPECT_EQ(kit::json::decode<AccountCapturedRequestContract>(toJson(contract)), contract);
  const auto decodes = [](const char* text) {
    try {
      kit::json::decodeText<AccountCapturedRequestContract>(text);
      return true;
    } catch (const kit::json::Error&) {
      return false;
    }
  };
  EXPECT_TRUE(decodes(R"({"method":"GET","path":"/","queryParameters":{},"formParameters":{},"extra":1})"));
  EXPECT_FALSE(decodes(R"({"method":"GET","path":"/","queryParameters":{}})"));
  EXPECT_FALSE(decodes(R"({"method":"GET","path":"/","queryParameters":{"page":1},"formParameters":{}})"));
  EXPECT_FALSE(decodes(R"({"method":1,"path":"/","queryParameters":{},"formParameters":{}})"));
}

TEST(AccountCapturedRealtimeContractTest, ReadOnlyGatesTable) {
  struct Case {
    const char* path;
    const char* method;
    bool readOnly;
    bool oddsReadOnly;
  };
  const Case cases[] = {
      {"/PlaceBet/QueryResult", "get", true, false},
      {"/PlaceBet/QueryResult", "PUT", false, false},
      {"/PlaceBet/QueryResult", "", false, false},
      {"/member/PlaceBet/GetCurrentInstall", "GET", true, false},
      {"/PlaceBet/QueryResult/submit", "GET", false, false},
      {"/PlaceBet/Query", "GET", false, false},
      {"/PlaceBet/Loaddata", "POST", false, true},
      {"/PlaceBet/ConfirmBet/loaddata", "POST", false, false},
      {"/PlaceBet/Bet/refreshodds", "POST", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccountRealtimeReadOnlyGate::isReadOnly(c.path, c.method), c.readOnly) << c.path << c.method;
    EXPECT_EQ(AccountRealtimeReadOnlyGate::isOddsReadOnly(c.path, c.method), c.oddsReadOnly) << c.path << c.method;
  }
  EXPECT_TRUE(AccountRealtimeLotteryTypes::isLotteryParameterName("LOTTERY_TYPE"));
  EXPECT_FALSE(AccountRealtimeLotteryTypes::isLotteryParameterName("lotteryTypeId"));
  EXPECT_TRUE(AccountRealtimeLotteryTypes::isLotteryCode("afn28web"));
  EXPECT_FALSE(AccountRealtimeLotteryTypes::isLotteryCode("AFN282 "));
}

TEST(AccountCapturedRealtimeContractTest, CapturedStripsLotteryNamesAndRefusesLotteryCodesAndForms) {
  const auto kept = AccountCapturedRealtimeContract::captured(AccountRealtimeReadEndpoint::queryResult,
                                                              "/PlaceBet/QueryResult", std::nullopt,
                                                              {{"LotteryType", "AFN282"}, {"page", "1"}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->request.method, "GET");
  EXPECT_EQ(kept->request.queryParameters, (StringMap{{"page", "1"}}));
  EXPECT_FALSE(AccountCapturedRealtimeContract::captured(AccountRealtimeReadEndpoint::queryResult,
                                                         "/PlaceBet/QueryResult", "GET", {{"lt", "afn282"}}));
  EXPECT_EQ(AccountCapturedRealtimeContract::captured(AccountRealtimeReadEndpoint::currentInstall,
                                                      "/PlaceBet/GetCurrentInstall", "post", {})
                ->request.method,
            "POST");

  AccountCapturedRealtimeContract contract{AccountRealtimeReadEndpoint::queryResult,
                                           {"GET", "/PlaceBet/QueryResult", entries(16), {}}};
  EXPECT_TRUE(contract.isComplete());
  contract.request.queryParameters = entries(17);
  EXPECT_FALSE(contract.isComplete());
  contract.request.queryParameters = {};
  contract.request.formParameters = {{"a", "1"}};
  EXPECT_FALSE(contract.isComplete());

  const auto fallback = AccountCapturedRealtimeContract::platformDefault(AccountRealtimeReadEndpoint::currentInstall);
  EXPECT_EQ(fallback.request, (AccountCapturedRequestContract{"GET", "/PlaceBet/GetCurrentInstall", {}, {}}));
  EXPECT_TRUE(fallback.isComplete());
}

TEST(AccountCapturedRealtimeContractTest, DiagnosisNoteNamesFailuresAndUncapturedEndpoints) {
  using R = AccountRealtimeReadReasonCode;
  EXPECT_FALSE((AccountRealtimeReadDiagnosis{R::ok, R::ok, {}}.failureNote()));
  EXPECT_EQ((AccountRealtimeReadDiagnosis{R::timeout, R::ok, {}}.failureNote()),
            "盈亏/额度/未结：等平台回话超时（timeout）；另外这些接口只采到了地址、还没采到可复现的请求：账号查询接口、"
            "当前期号接口，目前用平台固定地址兜底。");
  EXPECT_EQ((AccountRealtimeReadDiagnosis{R::httpError, R::notJSON,
                                          {AccountRealtimeReadEndpoint::queryResult,
                                           AccountRealtimeReadEndpoint::currentInstall}}
                 .failureNote()),
            "盈亏/额度/未结：平台没有正常返回（多半是登录已经掉了）（http_error）；期号：平台返回的不是数据，"
            "多半是被顶回了登录页（not_json）");
  EXPECT_FALSE(AccountRealtimeReadReasonCodes::make("OK"));
  EXPECT_EQ(AccountRealtimeReadReasonCodes::make("state_rejected"), R::stateRejected);
}

TEST(AccountCapturedOddsContractTest, CapturedChoosesTheBoardAndDropsPeriodMarketAndLottery) {
  const auto single = AccountCapturedOddsContract::captured(
      AccountCaptureEndpoint::loadData, "/PlaceBet/Loaddata", "POST", {},
      {{"midCode", "HZ"}, {"lotteryType", "AFN282"}, {"install", "3301234"}, {"itype", "-1"}}, "single");
  ASSERT_TRUE(single);
  EXPECT_EQ(single->endpoint, AccountRealtimeOddsEndpoint::singleOdds);
  EXPECT_EQ(single->request.formParameters, (StringMap{{"itype", "-1"}, {"midCode", "HZ"}}));

  EXPECT_FALSE(AccountCapturedOddsContract::captured(AccountCaptureEndpoint::confirmBet, "/PlaceBet/Loaddata", "POST",
                                                     {}, {{"midCode", "HZ"}}, "main"));
  EXPECT_EQ(AccountCapturedOddsContract::captured(AccountCaptureEndpoint::refreshOdds, "/PlaceBet/RefreshOdds",
                                                  std::nullopt, {{"SETTINGCODE", "QH13"}}, {}, std::nullopt)
                ->endpoint,
            AccountRealtimeOddsEndpoint::singleOdds);
  EXPECT_FALSE(AccountCapturedOddsContract::captured(AccountCaptureEndpoint::loadData, "/PlaceBet/Loaddata", "POST",
                                                     {}, {{"itype", "-1"}}, "Main"));
  EXPECT_FALSE(AccountCapturedOddsContract::captured(AccountCaptureEndpoint::loadData, "/PlaceBet/Loaddata", "POST",
                                                     {{"lotteryType", "AFN282"}}, {}, "main"));
  EXPECT_FALSE(AccountCapturedOddsContract::captured(AccountCaptureEndpoint::loadData, "/PlaceBet/Loaddata", "POST",
                                                     {}, {{"midCode", "HZ"}, {"x", "afn28web"}}, std::nullopt));
  EXPECT_FALSE(AccountCapturedOddsContract::captured(AccountCaptureEndpoint::loadData, "/PlaceBet/Loaddata", "post",
                                                     {}, {{"midCode", "HZ"}}, std::nullopt));
  EXPECT_FALSE((AccountCapturedOddsContract{AccountRealtimeOddsEndpoint::mainOdds,
                                            {"POST", "/PlaceBet/ConfirmBet/RefreshOdds", {}, {{"a", "1"}}}}
                    .isComplete()));
  const auto fallback = AccountCapturedOddsContract::platformDefault(AccountRealtimeOddsEndpoint::singleOdds);
  EXPECT_EQ(fallback.request, (AccountCapturedRequestContract{
                                  "POST", "/PlaceBet/Loaddata", {}, {{"itype", "-1"}, {"settingCode", "QH13,QHLM,LHH"}}}));
}

TEST(AccountCapturedOddsContractTest, CodesNormaliseAndOddsByCodeKeepsPositiveTrimmedTexts) {
  EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode(" lh01 "), "LH01");
  EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode("q19"), "Q19");
  EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode("HZ01"), "HZ1");
  EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode("hz07"), "HZ7");
  EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode("HZ00"), "HZ0");
  EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode("B1QH0"), "B1QH0");
  for (const auto& code : AccountRealtimeOddsCatalog::expectedMainOdds()) {
    EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode(code), code);
  }
  for (const auto& code : AccountRealtimeOddsCatalog::expectedSingleOdds()) {
    EXPECT_EQ(AccountRealtimeOddsSnapshot::normalizeCode(code), code);
  }
  const AccountRealtimeOddsSnapshot snapshot{AccountRealtimeLotteryType::orvane20,
                                             "1",
                                             {{"DX1", "0", "", ""},
                                              {"DX2", "-1.5", "", ""},
                                              {"DS1", "abc", "", ""},
                                              {"DS2", " ", "", ""},
                                              {"ZH1", "1.98 ", "", ""},
                                              {"HZ01", "9", "", ""},
                                              {"HZ1", "10", "", ""}},
                                             0,
                                             0,
                                             "",
                                             {}};
  EXPECT_EQ(snapshot.oddsByCode(), (StringMap{{"HZ1", "10"}, {"ZH1", "1.98"}}));
  EXPECT_EQ(AccountRealtimeOddsCatalog::expectedMainOdds().size(), 42U);
  EXPECT_EQ(AccountRealtimeOddsCatalog::expectedMainOdds().front(), "HZ1");
  EXPECT_EQ(AccountRealtimeOddsCatalog::expectedMainOdds().back(), "BZ1");
  EXPECT_EQ(AccountRealtimeOddsCatalog::expectedSingleOdds().size(), 45U);
  EXPECT_EQ(AccountRealtimeOddsCatalog::expectedSingleOdds().front(), "Q10");
  EXPECT_EQ(AccountRealtimeOddsCatalog::expectedSingleOdds()[10], "Q1大");
  EXPECT_EQ(AccountRealtimeOddsCatalog::expectedSingleOdds().back(), "LH03");
}

AccountCapturedSubmissionResponseEvidence completeEvidence(std::int64_t items) {
  return {true, true, true, true, items, true, true, true, true};
}

StringMap twoRowForm() {
  return {{"betdata[0][Amount]", "10"}, {"betdata[0][KeyCode]", "DX1"}, {"betdata[0][Odds]", "1.98"},
          {"betdata[1][Amount]", "10"}, {"betdata[1][KeyCode]", "DX2"}, {"betdata[1][Odds]", "1.98"},
          {"lotteryType", "AFN282"},    {"betNum", "1"},                 {"prompt", "1"},
          {"gt", "A"}};
}

TEST(AccountCapturedSubmissionContractTest, CapturedKeepsSortedNamesOfAnAcceptedOrderOnly) {
  const auto contract = AccountCapturedSubmissionContract::captured(
      "orvane20", "main", {"post", "/member/placebet/confirmbet", {}, twoRowForm()}, completeEvidence(2));
  ASSERT_TRUE(contract);
  EXPECT_EQ(contract->method, "POST");
  EXPECT_EQ(contract->targetKey, "orvane20:main_confirmbet");
  EXPECT_EQ(contract->formParameterNames.size(), 10U);
  EXPECT_TRUE(std::is_sorted(contract->formParameterNames.begin(), contract->formParameterNames.end()));
  const auto templates = contract->stableFormFieldTemplates();
  ASSERT_TRUE(templates);
  EXPECT_EQ(templates->at("betdata[][amount]"), "betdata[0][Amount]");
  EXPECT_EQ(templates->at("lotterytype"), "lotteryType");

  const auto refused = [](StringMap query, StringMap form, std::string product, std::string board,
                          std::optional<AccountCapturedSubmissionResponseEvidence> evidence, std::string path) {
    return !AccountCapturedSubmissionContract::captured(product, board, {"POST", path, query, form}, evidence);
  };
  const std::string path = "/member/placebet/confirmbet";
  EXPECT_TRUE(refused({{"lotteryType", "AFN282"}}, twoRowForm(), "orvane20", "main", completeEvidence(2), path));
  auto extra = twoRowForm();
  extra["timestamp"] = "1";
  EXPECT_TRUE(refused({}, extra, "orvane20", "main", completeEvidence(2), path));
  auto missing = twoRowForm();
  missing.erase("prompt");
  EXPECT_TRUE(refused({}, missing, "orvane20", "main", completeEvidence(2), path));
  auto blank = twoRowForm();
  blank["betdata[0][Amount] "] = "1";
  EXPECT_TRUE(refused({}, blank, "orvane20", "main", completeEvidence(2), path));
  EXPECT_TRUE(refused({}, twoRowForm(), "ORVANE20", "main", completeEvidence(2), path));
  EXPECT_TRUE(refused({}, twoRowForm(), "orvane20", "Main", completeEvidence(2), path));
  EXPECT_TRUE(refused({}, twoRowForm(), "orvane20", "main", std::nullopt, path));
  EXPECT_TRUE(refused({}, twoRowForm(), "orvane20", "main", completeEvidence(0), path));
  EXPECT_TRUE(refused({}, twoRowForm(), "orvane20", "main", completeEvidence(257), path));
  auto notAccepted = completeEvidence(2);
  notAccepted.accepted = false;
  EXPECT_TRUE(refused({}, twoRowForm(), "orvane20", "main", notAccepted, path));
  EXPECT_FALSE(refused({}, twoRowForm(), "orvane20", "main", completeEvidence(256), "/API/PlaceBet/ConfirmBet"));
  for (const char* bad : {"//x/placebet/confirmbet", "/placebet/confirmbet?x=1", "/placebet/confirm"}) {
    EXPECT_FALSE(AccountCapturedSubmissionContract::safeWritePath(bad)) << bad;
  }
}

TEST(AccountCapturedSubmissionContractTest, UnsettledListNeedsExactlyItsNamesAsSets) {
  const StringMap form{{"installNo", ""}, {"rows", "100"}, {"startIndex", "0"}, {"sort", "DESC"}};
  EXPECT_TRUE(AccountCapturedUnsettledContract::captured(
      {"POST", "/member/getuncheckbetlist", {{"lotteryType", "AFN282"}}, form}));
  auto five = form;
  five["page"] = "1";
  EXPECT_FALSE(AccountCapturedUnsettledContract::captured(
      {"POST", "/member/getuncheckbetlist", {{"lotteryType", "AFN282"}}, five}));
  auto moved = form;
  moved["lotteryType"] = "AFN282";
  EXPECT_FALSE(AccountCapturedUnsettledContract::captured({"POST", "/member/getuncheckbetlist", {}, moved}));
  const auto decoded = kit::json::decodeText<AccountCapturedSubmissionContract>(
      R"({"targetKey":"orvane20:main_confirmbet","product":"orvane20","gameplay":"main","method":"POST",)"
      R"("path":"/placebet/confirmbet","queryParameterNames":[],"formParameterNames":[]})");
  EXPECT_FALSE(decoded.responseEvidence);
  EXPECT_FALSE(decoded.isComplete());
}

}  // namespace
}  // namespace orv::capture
