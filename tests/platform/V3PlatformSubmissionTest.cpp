#include "platform/V3PlatformSubmission.h"

#include <gtest/gtest.h>

#include "browser/BrowserErrors.h"
#include "kit/Asio.h"
#include "kit/DiagnosticLog.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace orv::platform {
namespace {

using Submitter = V3AccountPlatformSubmitter;
using Reasons = V3PlatformSubmissionReasons;
using Case = V3PlatformSubmissionErrorCase;

std::optional<V3PlatformSubmissionError> errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const V3PlatformSubmissionError& error) {
    return error;
  }
  return std::nullopt;
}

V3PlatformSubmissionRequest request(std::string period, std::size_t rows = 1, int timeout = 8000) {
  return V3PlatformSubmissionRequest("orvane20", std::move(period),
                                     std::vector<V3PlatformSubmissionRequest::Row>(rows, {"大", "10", "1.98"}), "s-x",
                                     timeout);
}

TEST(V3PlatformSubmissionTest, RequestChecksBeforeAnythingIsSent) {
  EXPECT_EQ(request("1", 1, 0).timeoutMilliseconds, 1000);
  EXPECT_EQ(request("1", 1, 45000).timeoutMilliseconds, 20000);
  for (const auto& bad : {request(std::string(19, '1')), request(""), request("3281-234"), request("3281234", 0),
                          request("３２８")}) {
    EXPECT_EQ(errorOf([&] { Submitter::validate(bad, "A"); }), V3PlatformSubmissionError::itemInvalid("period"))
        << bad.period;
  }
  EXPECT_FALSE(errorOf([&] { Submitter::validate(request(std::string(18, '9')), "D"); }));
  EXPECT_EQ(errorOf([&] { Submitter::validate(request("3281234"), "a"); })->errorCase(), Case::marketMissing);
  EXPECT_EQ(Submitter::lotteryType("orvane20"), "AFN282");
  EXPECT_EQ(Submitter::lotteryType("orvane_disk"), "AFN28WEB");
}

TEST(V3PlatformSubmissionTest, KeyCodes) {
  const std::pair<const char*, const char*> codes[] = {
      {"13", "HZ14"},   {"sum_0", "HZ1"},   {"27", "HZ28"},       {"大", "DX1"},     {"双", "DS4"},
      {"极小", "JDX6"}, {"小双", "ZH10"},   {"蓝波", "SB3"},      {"豹子", "BZ4"},   {"龙", "LHH_L"},
      {"和", "LHH_HE"}, {"ball2_大", "B2LM_DA"}, {"ball1_单", "B1LM_D"}, {"ball3_0", "B3QH0"}, {"ball1_9", "B1QH9"}};
  for (const auto& [key, code] : codes) EXPECT_EQ(Submitter::keyCode(key), code) << key;
  for (const char* bad : {"ball4_1", "和值5", "28", "ball1_big", ""}) {
    EXPECT_EQ(errorOf([&] { Submitter::keyCode(bad); }), V3PlatformSubmissionError::itemInvalid(bad)) << bad;
  }
}

TEST(V3PlatformSubmissionTest, FormFieldsInSendingOrder) {
  const auto fields = Submitter::makeFields({{"13", "5", "13.5"}, {"大", "10", "1.98"}}, "AFN282", "101", "A");
  std::string body;
  for (const auto& field : fields) body += (body.empty() ? "" : "&") + field.name + "=" + field.value;
  EXPECT_EQ(body,
            "betdata[0][Amount]=5&betdata[0][KeyCode]=HZ14&betdata[0][Odds]=13.5&betdata[1][Amount]=10&"
            "betdata[1][KeyCode]=DX1&betdata[1][Odds]=1.98&lotteryType=AFN282&betNum=101&prompt=true&gt=A");
  EXPECT_EQ(errorOf([&] { Submitter::makeFields({{"大", "1", "2"}, {"ball4_1", "1", "2"}}, "x", "1", "A"); }),
            V3PlatformSubmissionError::itemInvalid("ball4_1"));
}

TEST(V3PlatformSubmissionTest, AnswerDecoding) {
  const auto bare = Submitter::decodeAnswer(kit::json::parse(R"({"reason":"timeout"})"));
  EXPECT_FALSE(bare.sendInvoked || bare.transportOK || bare.recognized || bare.accepted);
  EXPECT_EQ(bare.status, 0);
  EXPECT_TRUE(bare.receiptItems.empty());
  EXPECT_FALSE(bare.diagnostic);
  EXPECT_EQ(bare.reason, "timeout");

  const auto full = Submitter::decodeAnswer(kit::json::parse(
      R"({"sendInvoked":true,"transportOK":"true","status":200.0,"recognized":true,"accepted":1,
          "responsePeriod":3281234,"message":")" + std::string(170, 'm') + R"(","reason":")" + std::string(100, 'r') +
      R"(","receiptItems":[{"oddNo":"N1","odds":"1.98"},{"oddNo":"A1","odds":"2"},7,{"oddNo":"N2","odds":13.5}],
          "diagnostic":{"event":"teleport","sendReturned":true,"readyState":7,"elapsedMilliseconds":-5,"online":"yes"}})"));
  EXPECT_TRUE(full.sendInvoked && full.recognized);
  EXPECT_FALSE(full.transportOK || full.accepted);
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.responsePeriod, "");
  EXPECT_EQ(full.message.size(), 160U);
  EXPECT_EQ(full.reason.size(), 64U);
  EXPECT_EQ(full.receiptItems, (std::vector<V3PlatformSubmissionResult::ReceiptItem>{{"N1", "1.98"}, {"N2", "13.5"}}));
  ASSERT_TRUE(full.diagnostic);
  EXPECT_EQ(full.diagnostic->safeSummary(),
            "event=unknown,send_returned=true,ready_state=4,response_observed=false,elapsed_ms=0,page_changed=false,"
            "online=false");
  for (const char* notObject : {"null", "[]", "\"ok\"", "1"}) {
    EXPECT_EQ(errorOf([&] { Submitter::decodeAnswer(kit::json::parse(notObject)); })->errorCase(), Case::noResult);
  }
}

TEST(V3PlatformSubmissionTest, ReasonCodes) {
  using browser::AccountControlledWriteError;
  using browser::WebViewScriptError;
  const auto code = [](auto error) { return Reasons::reasonCode(std::make_exception_ptr(error)); };
  EXPECT_EQ(code(WebViewScriptError(WebViewScriptError::Domain::urlLoading, -1001)), "url_error_minus_1001");
  EXPECT_EQ(code(WebViewScriptError(WebViewScriptError::Domain::urlLoading, -1005)), "url_error_minus_1005");
  EXPECT_EQ(code(WebViewScriptError(WebViewScriptError::Domain::webKit, 4)), "webkit_error_4");
  EXPECT_EQ(code(V3PlatformSubmissionError::itemInvalid("ball4_1")), "item_invalid");
  EXPECT_EQ(code(V3PlatformSubmissionError(Case::notOnline)), "not_logged_in");
  EXPECT_EQ(code(browser::ControlledWriteError(AccountControlledWriteError::untrustedMainDocument)), "untrusted_document");
  EXPECT_EQ(code(browser::ControlledWriteError(AccountControlledWriteError::boundaryRejected)), "boundary_rejected");
  EXPECT_EQ(code(boost::system::system_error(boost::asio::error::operation_aborted)), "adapter_error");
  EXPECT_EQ(code(std::runtime_error("x")), "adapter_error");
}

TEST(V3PlatformSubmissionTest, LogLineShowsOnlyKnownReasons) {
  const foundation::AccountSubmissionCommand command{
      {foundation::ActionID(*kit::Uuid::parse("A1B2C3D4-0000-4000-8000-00000000000A")),
       {foundation::UserID(kit::Uuid::random()), foundation::AccountID(*kit::Uuid::parse("0A0B0C0D-1111-4111-8111-ABCDEFABCDEF")),
        1, foundation::SessionInstanceID(kit::Uuid::random())},
       *foundation::PeriodID::make("3281234")},
      std::nullopt,
      {}};
  EXPECT_EQ(Reasons::logText(command, true, false, std::nullopt, 0, "arm_rejected", std::nullopt),
            "account=0a0b0c0d-1111-4111-8111-abcdefabcdef attempt=a1b2c3d4-0000-4000-8000-00000000000a period=3281234 "
            "armed=true started_ack=false send_invoked=unknown http=0 reason=unknown diagnostic=unavailable");
  const std::pair<const char*, const char*> reasons[] = {
      {"accepted_receipt", "accepted_receipt"}, {"boundary_timed_out", "boundary_timed_out"},
      {"url_error_minus_1001", "url_error_minus_1001"}, {"webkit_error_4", "webkit_error_4"},
      {"url_error_12345678901", "unknown"}, {"url_error_", "unknown"}, {"webkit_error_4 ", "unknown"},
      {"period_or_close_changed", "unknown"}};
  for (const auto& [reason, shown] : reasons) EXPECT_EQ(Reasons::loggedReason(reason), shown) << reason;

  std::vector<std::string> lines;
  const auto previous = kit::replaceLogOutput({[&](std::string_view line) { lines.emplace_back(line); }, nullptr});
  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
  Reasons::log(command, true, true, true, 200, "accepted_receipt",
               V3PlatformSubmissionResult::Diagnostic("load", true, 4, true, 12, false, true));
  kit::replaceLogOutput(previous);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("[v3-submit] account=0a0b0c0d"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("send_invoked=true http=200 reason=accepted_receipt event=load,"), std::string::npos);
}

}  // namespace
}  // namespace orv::platform
