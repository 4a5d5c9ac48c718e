// kit::http pieces that need no socket.
#include <gtest/gtest.h>

#include "kit/Http.h"

namespace orv::kit::http {
namespace {

TEST(HttpHeadersTest, LookupIgnoresCase) {
  HttpHeaders headers{{"Content-Type", "text/plain"}, {"Set-Cookie", "a=1"}};
  headers.add("set-cookie", "b=2");
  EXPECT_EQ(headers.get("content-type"), "text/plain");
  EXPECT_EQ(headers.get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(headers.get("Content-Length"), std::nullopt);
  EXPECT_EQ(headers.getAll("SET-COOKIE"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_TRUE(headers.contains("Set-cookie"));
  EXPECT_EQ(headers.size(), 3u);
}

TEST(HttpHeadersTest, SetReplacesEveryFieldOfTheName) {
  HttpHeaders headers{{"Accept", "a"}, {"accept", "b"}, {"X", "y"}};
  headers.set("ACCEPT", "c");
  EXPECT_EQ(headers.getAll("accept"), std::vector<std::string>{"c"});
  EXPECT_EQ(headers.size(), 2u);
}

TEST(HttpHeadersTest, EqualsIgnoringCaseIsAsciiOnly) {
  EXPECT_TRUE(equalsIgnoringCase("X-Trace-ID", "x-trace-id"));
  EXPECT_FALSE(equalsIgnoringCase("X-Trace", "X-Trac"));
  EXPECT_FALSE(equalsIgnoringCase("a", "b"));
}

TEST(HttpTest, ErrorCarriesItsCode) {
  HttpError error(HttpErrorCode::pinMismatch, "detail");
  EXPECT_EQ(error.kind(), HttpErrorCode::pinMismatch);
  EXPECT_EQ(error.code(), "pinMismatch");
  EXPECT_EQ(error.message(), "detail");
  const Error& base = error;
  EXPECT_EQ(base.code(), "pinMismatch");

  std::set<std::string> words;
  for (auto code : {HttpErrorCode::timeout, HttpErrorCode::cancelled, HttpErrorCode::connectFailed,
                    HttpErrorCode::proxyFailed, HttpErrorCode::proxyAuthenticationRefused,
                    HttpErrorCode::tlsFailed, HttpErrorCode::pinMismatch,
                    HttpErrorCode::bodyTooLarge, HttpErrorCode::badUrl, HttpErrorCode::badRequest,
                    HttpErrorCode::transferFailed}) {
    words.insert(std::string(toString(code)));
  }
  EXPECT_EQ(words.size(), 11u);  // all distinct
}

TEST(HttpTest, CancellationIsSharedByCopies) {
  HttpCancellation token;
  HttpCancellation copy = token;
  EXPECT_FALSE(token.isCancelled());
  copy.cancel();
  EXPECT_TRUE(token.isCancelled());
  copy.cancel();  // idempotent
  EXPECT_TRUE(copy.isCancelled());
  EXPECT_FALSE(HttpCancellation().isCancelled());
}

TEST(HttpTest, BadUrlsFailBeforeAnyConnection) {
  HttpClient client;
  for (std::string url :
       {"", "no scheme", "ftp://127.0.0.1/", "file:///etc/passwd", "gopher://x/", "http://[::1"}) {
    HttpRequest request;
    request.url = url;
    try {
      client.perform(request);
      ADD_FAILURE() << url;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.kind(), HttpErrorCode::badUrl) << url << ": " << error.what();
    }
  }
}

TEST(HttpTest, HeaderFieldsThatCannotBeSentAreRefused) {
  HttpClient client;
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "line\r\nInjected: 1"}, {"X-B", "nl\n"}, {"Bad Name", "v"}, {"", "v"}, {"X:C", "v"}}) {
    HttpRequest request;
    request.url = "http://127.0.0.1:1/";
    request.headers.add(name, value);
    try {
      client.perform(request);
      ADD_FAILURE() << name;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.kind(), HttpErrorCode::badRequest) << name;
    }
  }
}

TEST(HttpTest, PinThatIsNotACertificateIsRefused) {
  HttpClient client;
  HttpRequest request;
  request.url = "https://127.0.0.1:1/";
  request.pinnedLeafDer = std::vector<std::uint8_t>{0x30, 0x03, 0x01, 0x01, 0xff};
  try {
    client.perform(request);
    ADD_FAILURE() << "expected a failure";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorCode::badRequest) << error.what();
  }
}

}  // namespace
}  // namespace orv::kit::http
