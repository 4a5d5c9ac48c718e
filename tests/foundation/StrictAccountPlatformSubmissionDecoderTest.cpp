#include "foundation/StrictAccountPlatformSubmissionDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VocabularyFixtures.h"

namespace orv::foundation {
namespace {

using namespace fixtures;
using Result = AccountPlatformWriteResult;

AccountActionIdentity decoderAction() {
  return AccountActionIdentity{ActionID(uuid(0x10)), session(), period("3301")};
}

AccountSubmissionItem decoderItem(std::string id) {
  return AccountSubmissionItem{std::move(id), product("orvane20"), play("sum.13"), amount("10"),
                               amount("1.98")};
}

AccountSubmissionCommand twoItemCommand() {
  return AccountSubmissionCommand{
      decoderAction(), std::nullopt, {decoderItem("item-1"), decoderItem("item-2")}};
}

// "unknown:<reason>", "refused" or "accepted", for rows that only care how the decoding ended.
std::string ending(const Result& result) {
  if (const auto* unknown = result.getIf<Result::OutcomeUnknown>()) return "unknown:" + unknown->reasonCode;
  if (const auto* response = result.getIf<Result::Response>()) {
    return response->platformReportedSuccess == true ? "accepted" : "refused";
  }
  return "not_sent";
}

// An accepting body whose first order is `first` and whose second is a plain valid one.
std::string acceptedWithFirst(const std::string& first) {
  return R"({"succeed":1,"installment":"3301","betList":[)" + first + R"(,{"OrderNo":"N2","Odds":"2"}]})";
}

std::string order(const std::string& orderNumber, const std::string& odds) {
  return R"({"OrderNo":)" + orderNumber + R"(,"Odds":)" + odds + "}";
}

struct DecoderRow {
  const char* name;
  std::int64_t status;
  std::string body;
  std::string expected;
};

TEST(StrictAccountPlatformSubmissionDecoderTest, EndsEachBodyAtTheFirstFailingStep) {
  const std::string refusal = R"({"succeed":0})";
  const std::string accepted = acceptedWithFirst(order(R"("N1")", R"("1.98")"));
  const std::string digits40(40, '7');
  const std::vector<DecoderRow> rows = {
      // Size and status, before anything is parsed.
      {"status 99", 99, refusal, "unknown:response_size_or_status_invalid"},
      {"status 600", 600, refusal, "unknown:response_size_or_status_invalid"},
      {"status 100 refusal", 100, refusal, "refused"},
      {"status 599 refusal", 599, refusal, "refused"},
      {"empty body", 200, "", "unknown:response_size_or_status_invalid"},
      {"65536 bytes", 200, refusal + std::string(65536 - refusal.size(), ' '), "refused"},
      {"65537 bytes", 200, refusal + std::string(65537 - refusal.size(), ' '),
       "unknown:response_size_or_status_invalid"},
      // Exact JSON.
      {"repeated top-level key", 200, R"({"succeed":0,"succeed":0})", "unknown:response_malformed"},
      {"repeated key spelled with an escape", 200, R"({"succeed":0,"\u0073ucceed":0})",
       "unknown:response_malformed"},
      {"repeated key in an order", 200, acceptedWithFirst(R"({"OrderNo":"N1","OrderNo":"N3","Odds":"2"})"),
       "unknown:response_malformed"},
      {"not JSON", 200, "<html>", "unknown:response_malformed"},
      {"trailing comma", 200, R"({"succeed":0,})", "unknown:response_malformed"},
      {"bare string", 200, R"("ok")", "unknown:response_malformed"},
      {"bare number", 200, "1", "unknown:response_malformed"},
      {"bare null", 200, "null", "unknown:response_malformed"},
      // Schema of the top level.
      {"top-level array", 200, R"([{"succeed":1}])", "unknown:response_schema_invalid"},
      {"empty object", 200, "{}", "unknown:response_schema_invalid"},
      {"unknown key", 200, R"({"succeed":0,"data":null})", "unknown:response_schema_invalid"},
      {"key in other case", 200, R"({"Succeed":0})", "unknown:response_schema_invalid"},
      // The flag.
      {"succeed with status", 200, R"({"succeed":1,"status":1})", "unknown:response_status_unknown"},
      {"no flag", 200, R"({"msg":"ok"})", "unknown:response_status_unknown"},
      {"null flag", 200, R"({"status":null})", "unknown:response_status_unknown"},
      {"null flag beside another", 200, R"({"status":null,"Status":0})", "unknown:response_status_unknown"},
      {"flag the word true", 200, R"({"status":"true"})", "unknown:response_status_unknown"},
      {"flag 2", 200, R"({"status":2})", "unknown:response_status_unknown"},
      {"flag 1.5", 200, R"({"status":1.5})", "unknown:response_status_unknown"},
      {"flag 1.0", 200, R"({"status":1.0})", "unknown:response_status_unknown"},
      {"flag 1e0", 200, R"({"status":1e0})", "unknown:response_status_unknown"},
      {"flag 0.0", 200, R"({"status":0.0})", "unknown:response_status_unknown"},
      {"flag -0", 200, R"({"status":-0})", "unknown:response_status_unknown"},
      {"flag string 01", 200, R"({"status":"01"})", "unknown:response_status_unknown"},
      {"flag array", 200, R"({"status":[1]})", "unknown:response_status_unknown"},
      {"refusal false", 200, R"({"Status":false,"msg":{"any":[1]}})", "refused"},
      {"refusal string 0", 200, R"({"status":"0"})", "refused"},
      {"refusal number 0 with a betList of any shape", 200, R"({"succeed":0,"betList":7})", "refused"},
      // An accepting flag needs a complete answer.
      {"accepted", 200, accepted, "accepted"},
      {"accepted with true", 299,
       R"({"Status":true,"installment":"3301","betList":[)" + order(R"("N1")", R"("2")") + "," +
           order(R"("N2")", R"("2")") + "]}",
       "accepted"},
      {"accepted with the string 1", 200,
       R"({"status":"1","installment":"3301","betList":[)" + order(R"("N1")", R"("2")") + "," +
           order(R"("N2")", R"("2")") + "]}",
       "accepted"},
      {"accepted with status 302", 302, accepted, "unknown:accepted_response_incomplete"},
      {"accepted with status 199", 199, accepted, "unknown:accepted_response_incomplete"},
      {"accepted without installment", 200, R"({"succeed":1,"betList":[]})",
       "unknown:accepted_response_incomplete"},
      {"accepted with an empty installment", 200, R"({"succeed":1,"installment":"","betList":[]})",
       "unknown:accepted_response_incomplete"},
      {"accepted with a 19-digit installment", 200,
       R"({"succeed":1,"installment":"1234567890123456789","betList":[]})",
       "unknown:accepted_response_incomplete"},
      {"accepted with a numeric installment", 200, R"({"succeed":1,"installment":3301,"betList":[]})",
       "unknown:accepted_response_incomplete"},
      {"accepted with an installment in other digits", 200,
       R"({"succeed":1,"installment":"٣٣٠١","betList":[]})", "unknown:accepted_response_incomplete"},
      {"accepted with a betList object", 200, R"({"succeed":1,"installment":"3301","betList":{}})",
       "unknown:accepted_response_incomplete"},
      {"accepted with one order short", 200,
       R"({"succeed":1,"installment":"3301","betList":[)" + order(R"("N1")", R"("2")") + "]}",
       "unknown:accepted_response_incomplete"},
      // Orders.
      {"OddNo and orderNo", 200, acceptedWithFirst(R"({"OddNo":"N1","orderNo":"N3","Odds":"2"})"),
       "unknown:response_malformed"},
      {"an extra key", 200, acceptedWithFirst(R"({"OddNo":"N1","Odds":"2","msg":"x"})"),
       "unknown:response_malformed"},
      {"no odds key", 200, acceptedWithFirst(R"({"OddNo":"N1"})"), "unknown:response_malformed"},
      {"Odds and odds", 200, acceptedWithFirst(R"({"OddNo":"N1","Odds":"2","odds":"2"})"),
       "unknown:response_malformed"},
      {"empty order", 200, acceptedWithFirst("{}"), "unknown:response_malformed"},
      {"order that is a string", 200, acceptedWithFirst(R"("N1")"), "unknown:response_malformed"},
      {"every order-number key", 200,
       R"({"succeed":1,"installment":"3301","betList":[{"oddno":"N1","odds":"2"},{"order_no":"N2","Odds":"2"}]})",
       "accepted"},
      {"odds 0.5", 200, acceptedWithFirst(order(R"("N1")", R"("0.5")")), "accepted"},
      {"odds 1000000", 200, acceptedWithFirst(order(R"("N1")", R"("1000000")")), "accepted"},
      {"odds with 12 fraction digits", 200, acceptedWithFirst(order(R"("N1")", R"("12.345678901234")")),
       "accepted"},
      {"odds as a number", 200, acceptedWithFirst(order(R"("N1")", "1.98")), "unknown:response_malformed"},
      {"odds 01.5", 200, acceptedWithFirst(order(R"("N1")", R"("01.5")")), "unknown:response_malformed"},
      {"odds +2", 200, acceptedWithFirst(order(R"("N1")", R"("+2")")), "unknown:response_malformed"},
      {"odds 2.", 200, acceptedWithFirst(order(R"("N1")", R"("2.")")), "unknown:response_malformed"},
      {"odds .5", 200, acceptedWithFirst(order(R"("N1")", R"(".5")")), "unknown:response_malformed"},
      {"odds 1e3", 200, acceptedWithFirst(order(R"("N1")", R"("1e3")")), "unknown:response_malformed"},
      {"odds 0", 200, acceptedWithFirst(order(R"("N1")", R"("0")")), "unknown:response_malformed"},
      {"odds 0.000", 200, acceptedWithFirst(order(R"("N1")", R"("0.000")")), "unknown:response_malformed"},
      {"odds 1000000.01", 200, acceptedWithFirst(order(R"("N1")", R"("1000000.01")")),
       "unknown:response_malformed"},
      {"odds with 13 fraction digits", 200, acceptedWithFirst(order(R"("N1")", R"("1.0000000000001")")),
       "unknown:response_malformed"},
      {"odds with a space", 200, acceptedWithFirst(order(R"("N1")", R"(" 2")")),
       "unknown:response_malformed"},
      {"odds in other digits", 200, acceptedWithFirst(order(R"("N1")", R"("٢")")),
       "unknown:response_malformed"},
      {"odds with 60 integer digits", 200,
       acceptedWithFirst(order(R"("N1")", "\"" + std::string(60, '1') + "\"")), "unknown:response_malformed"},
      {"order number N and 40 digits", 200, acceptedWithFirst(order("\"N" + digits40 + "\"", R"("2")")),
       "accepted"},
      {"order number N and 41 digits", 200, acceptedWithFirst(order("\"N" + digits40 + "7\"", R"("2")")),
       "unknown:response_malformed"},
      {"order number with a small n", 200, acceptedWithFirst(order(R"("n1")", R"("2")")),
       "unknown:response_malformed"},
      {"order number with a letter", 200, acceptedWithFirst(order(R"("N1a2")", R"("2")")),
       "unknown:response_malformed"},
      {"order number N alone", 200, acceptedWithFirst(order(R"("N")", R"("2")")),
       "unknown:response_malformed"},
      {"order number as a number", 200, acceptedWithFirst(order("1", R"("2")")),
       "unknown:response_malformed"},
      {"order number in other digits", 200, acceptedWithFirst(order(R"("N١")", R"("2")")),
       "unknown:response_malformed"},
      {"order number on two orders", 200, acceptedWithFirst(order(R"("N2")", R"("2")")),
       "unknown:response_malformed"},
  };
  const AccountSubmissionCommand command = twoItemCommand();
  for (const DecoderRow& row : rows) {
    const Result result = StrictAccountPlatformSubmissionDecoder::decode({row.status, row.body}, command);
    EXPECT_EQ(ending(result), row.expected) << row.name;
    EXPECT_EQ(result.identity(), command.identity) << row.name;
  }
}

TEST(StrictAccountPlatformSubmissionDecoderTest, AcceptedAnswerGivesTheCommandsItemsWithTheOrdersAsReceived) {
  const AccountSubmissionCommand command = twoItemCommand();
  const Result result = StrictAccountPlatformSubmissionDecoder::decode(
      {200,
       R"({"succeed":1,"installment":"3301","betList":[{"OrderNo":"N1","Odds":"1.98"},{"oddno":"N2","odds":"2"}]})"},
      command);
  EXPECT_EQ(result, Result(Result::platformResponse(
                        command.identity, true, period("3301"),
                        {{"item-1", "N1", amount("1.98")}, {"item-2", "N2", amount("2")}})));
  // The odds keep the digits as received.
  EXPECT_EQ(result.getIf<Result::Response>()->items[0].actualOdds.value().toString(), "1.98");
}

TEST(StrictAccountPlatformSubmissionDecoderTest, RefusalReturnsThePeriodOnlyWhenItIsADigitString) {
  const AccountSubmissionCommand command = twoItemCommand();
  const auto refusal = [&](const std::string& body) {
    return StrictAccountPlatformSubmissionDecoder::decode({500, body}, command);
  };
  EXPECT_EQ(refusal(R"({"succeed":0})"),
            Result(Result::platformResponse(command.identity, false, std::nullopt, {})));
  EXPECT_EQ(refusal(R"({"succeed":false,"installment":"3302"})"),
            Result(Result::platformResponse(command.identity, false, period("3302"), {})));
  EXPECT_EQ(refusal(R"({"succeed":"0","installment":3302})"),
            Result(Result::platformResponse(command.identity, false, std::nullopt, {})));
}

}  // namespace
}  // namespace orv::foundation
