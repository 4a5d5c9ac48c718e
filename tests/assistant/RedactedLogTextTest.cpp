#include "assistant/RedactedLogText.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "kit/Error.h"

namespace orv::assistant {
namespace {

constexpr std::string_view kAddressPlaceholder = RedactedLogText::redactedURLPlaceholder;

TEST(RedactedLogTextTest, SanitizeKeepsSchemeHostPortAndPathOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"see https://u:p@h:8443/a?b#c now", "see https://h:8443/a now"},
      {"https://h", "https://h/"},
      {"https://h?x=1", "https://h/"},
      {"a \"https://h/p?q\" b", "a \"https://h/p\" b"},  // a closing quote ends the address and stays
      {"<https://h/p>", "<https://h/p>"},
      {"'http://h/x'", "'http://h/x'"},
      {"https:// x", std::string(kAddressPlaceholder) + " x"},  // a bare prefix
      {"HTTPS://H/x", "HTTPS://H/x"},
      {"hTTp://u@h/%E4%B8%AD", "hTTp://h/中"},  // the path percent-decoded
      {"https://h/a%0Ab", "https://h/a%0Ab"},   // an encoded line break is not decoded into the line
      {"the httpd daemon and https-ish words", "the httpd daemon and https-ish words"},
      {"xhttps://u:pw@h/p", "xhttps://h/p"},  // found in the middle of a word
      {"https://h/路径 text", std::string(kAddressPlaceholder) + " text"},  // strict parse refuses raw UTF-8
      {"https://h:99999/x", std::string(kAddressPlaceholder)},
      {"first https://a/1\tsecond http://b:80/2\n", "first https://a/1\tsecond http://b:80/2\n"},
      {"no address here", "no address here"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(RedactedLogText::sanitize(input), expected) << input;
}

TEST(RedactedLogTextTest, ProxyAddressesLoseTheirCredentials) {
  for (const std::string scheme : {"socks5", "SOCKS5", "socks5h", "Socks4"}) {
    const std::string input = "route " + scheme + "://u:s3cret@h:1080 failed";
    const std::string sanitized = RedactedLogText::sanitize(input);
    EXPECT_EQ(sanitized, "route " + scheme + "://h:1080/ failed");
    EXPECT_EQ(RedactedLogText::removingURLs(input), "route " + std::string(kAddressPlaceholder) + " failed");
    EXPECT_EQ(ExecutorLogFields::scrub(input).find("s3cret"), std::string::npos);
  }
}

TEST(RedactedLogTextTest, RemovingURLsReplacesWholeAddresses) {
  EXPECT_EQ(RedactedLogText::removingURLs("a https://u:p@h/x?t=1 b http://c"),
            "a " + std::string(kAddressPlaceholder) + " b " + std::string(kAddressPlaceholder));
  EXPECT_EQ(RedactedLogText::removingURLs("https://\nrest"), std::string(kAddressPlaceholder) + "\nrest");
  EXPECT_EQ(RedactedLogText::removingURLs("http only"), "http only");
}

TEST(ExecutorLogFieldsTest, SensitiveKeysAreBlockedAndKeptAsGiven) {
  const ExecutorLogFields fields{{"Password", "hunter2"},
                                 {"csrfToken", "abc"},
                                 {"proxyURL", "x"},
                                 {"Set-Cookie", "s=1"},
                                 {"payloadHash", "h"},
                                 {"note", "see https://u:p@h/x\r\nnext"}};
  const std::map<std::string, std::string> expected = {
      {"Password", "[已拦截字段]"}, {"csrfToken", "[已拦截字段]"},   {"proxyURL", "[已拦截字段]"},
      {"Set-Cookie", "[已拦截字段]"}, {"payloadHash", "[已拦截字段]"}, {"note", "see [已脱敏网址] next"}};
  EXPECT_EQ(fields.storage(), expected);
  EXPECT_FALSE(fields.isEmpty());
  EXPECT_TRUE(ExecutorLogFields().isEmpty());
  // Of two pairs with one key the later wins.
  EXPECT_EQ((ExecutorLogFields{{"a", "1"}, {"a", "2"}}).storage().at("a"), "2");
}

TEST(ExecutorLogFieldsTest, ScrubReplacesBreaksAndControlsAndCutsAt200Characters) {
  EXPECT_EQ(ExecutorLogFields::scrub("a\tb\nc\r\nd"), "a b c d");  // CR LF is one character
  EXPECT_EQ(ExecutorLogFields::scrub("x\u200By\u2028z"), "x y z");  // format and line separator
  EXPECT_EQ(ExecutorLogFields::scrub("e\u0301"), "e\u0301");        // a mark stays with its letter
  EXPECT_EQ(ExecutorLogFields::scrub("bad\xFF"), "bad\uFFFD");       // always valid UTF-8

  const std::string exactly200(200, 'x');
  EXPECT_EQ(ExecutorLogFields::scrub(exactly200), exactly200);
  std::string clusters250;
  for (int i = 0; i < 250; ++i) clusters250 += "奥";
  std::string first200;
  for (int i = 0; i < 200; ++i) first200 += "奥";
  EXPECT_EQ(ExecutorLogFields::scrub(clusters250), first200 + "…");
  // The address is replaced before the length is measured.
  EXPECT_EQ(ExecutorLogFields::scrub("https://h/" + std::string(300, 'a')), std::string(kAddressPlaceholder));
  // Idempotent: a scrubbed value scrubs to itself.
  for (const std::string& value : {clusters250, std::string("a\r\nb https://h/x"), exactly200 + "yz"}) {
    const std::string once = ExecutorLogFields::scrub(value);
    EXPECT_EQ(ExecutorLogFields::scrub(once), once);
  }
}

struct TypeNamedFailure {};

class DescribedFailure : public std::exception {
 public:
  explicit DescribedFailure(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

TEST(ExecutorFailureReasonTest, CodesFollowTheErrorModel) {
  using ExecutorFailureReason::code;
  EXPECT_EQ(code(std::make_exception_ptr(boost::system::system_error(boost::asio::error::operation_aborted))),
            "cancelled");
  EXPECT_EQ(code(std::make_exception_ptr(std::system_error(ETIMEDOUT, std::system_category()))), "system_110");
  EXPECT_EQ(code(std::make_exception_ptr(boost::system::system_error(boost::asio::error::timed_out))), "system_110");
  EXPECT_EQ(code(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error)))), "generic_5");
  EXPECT_EQ(code(std::make_exception_ptr(kit::Error("accountIdentityMismatch", "账号不符"))),
            "accountIdentityMismatch");
  EXPECT_EQ(code(std::make_exception_ptr(std::runtime_error("timeout(after 5 s)"))), "timeout");
  EXPECT_EQ(code(std::make_exception_ptr(std::runtime_error("rate.limit exceeded"))), "rate.limit");
  EXPECT_EQ(code(std::make_exception_ptr(std::runtime_error(" leading blank"))), "std__runtime_error");
  // A description without a usable run falls back to the type name.
  EXPECT_EQ(code(std::make_exception_ptr(std::runtime_error("登录失败"))), "std__runtime_error");
  EXPECT_EQ(code(std::make_exception_ptr(DescribedFailure(""))), "orv__assistant___anonymous_namespace___DescribedFailure");
  EXPECT_EQ(code(std::make_exception_ptr(TypeNamedFailure{})).substr(0, 14), "orv__assistant");
  EXPECT_EQ(code(std::make_exception_ptr(42)), "int");
  EXPECT_EQ(code(std::exception_ptr()), "unknown");
  const std::string longRun(100, 'a');
  EXPECT_EQ(code(std::make_exception_ptr(std::runtime_error(longRun))), std::string(64, 'a'));
}

TEST(RunLogTimestampTest, WritesAndReadsLogTimes) {
  const auto at = kit::Instant::parseIso8601("2026-01-02T03:04:05.678Z");
  ASSERT_TRUE(at);
  EXPECT_EQ(RunLogTimestamp::string(*at), "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(RunLogTimestamp::date("2026-01-02T03:04:05.678Z"), at);
  EXPECT_EQ(RunLogTimestamp::date("2026-01-02T03:04:05Z"), kit::Instant::parseIso8601("2026-01-02T03:04:05Z"));
  EXPECT_EQ(RunLogTimestamp::string(*RunLogTimestamp::date("0")), "2001-01-01T00:00:00.000Z");
  EXPECT_EQ(RunLogTimestamp::date("1.5"), kit::Instant::fromSince2001(1.5));
  EXPECT_EQ(RunLogTimestamp::date("-86400"), kit::Instant::fromSince2001(-86400));
  for (const char* unreadable : {"2026-01-02T03:04:05.678+08:00", "2026-01-02T03:04:05.67Z", "2026-01-02 03:04:05Z",
                                 "", "abc", "1e999", "nan", "inf", "0x10", "12 "}) {
    EXPECT_EQ(RunLogTimestamp::date(unreadable), std::nullopt) << unreadable;
  }
  EXPECT_FALSE(RunLogTimestamp::isWritable(kit::Instant::fromSince2001(1e300)));
  EXPECT_TRUE(RunLogTimestamp::isWritable(*at));
}

TEST(RunLogTimestampTest, ElapsedMillisecondsRoundHalfAwayFromZero) {
  const kit::Instant start = kit::Instant::fromSecondsSince1970(1767323045.0);
  EXPECT_EQ(RunLogTimestamp::elapsedMilliseconds(start, start.plus(1.5)), 1500);
  EXPECT_EQ(RunLogTimestamp::elapsedMilliseconds(start.plus(1.5), start), -1500);
  EXPECT_EQ(RunLogTimestamp::elapsedMilliseconds(start, start.plus(0.0003)), 0);
  EXPECT_EQ(RunLogTimestamp::elapsedMilliseconds(start, start.plus(0.0007)), 1);
  EXPECT_EQ(RunLogTimestamp::elapsedMilliseconds(kit::Instant{0}, kit::Instant{0.0025}), 3);
  EXPECT_EQ(RunLogTimestamp::elapsedMilliseconds(kit::Instant{0.0025}, kit::Instant{0}), -3);
}

}  // namespace
}  // namespace orv::assistant
