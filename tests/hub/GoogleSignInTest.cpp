// The pieces of the Google sign-in that need no socket: PKCE values, the reading of a redirect request
// and the answer pages.
#include <gtest/gtest.h>

#include "hub/GoogleSignIn.h"
#include "kit/Base64.h"

namespace orv::hub {
namespace {

TEST(GoogleSignInTest, ChallengeOfTheRfc7636Example) {
  EXPECT_EQ(GoogleSignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::uint8_t bytes[] = {0xfb, 0xff, 0xfe};
  EXPECT_EQ(GoogleSignIn::base64URL(bytes), "-__-");
}

TEST(GoogleSignInTest, AnswerPagesHaveTheirExactLengths) {
  EXPECT_EQ(GoogleSignIn::successPage.size(), 185u);
  EXPECT_EQ(GoogleSignIn::failurePage.size(), 170u);
  EXPECT_EQ(GoogleSignIn::answer(true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 185\r\n"
            "Connection: close\r\n\r\n" + std::string(GoogleSignIn::successPage));
  EXPECT_NE(GoogleSignIn::answer(false).find("Content-Length: 170\r\n"), std::string::npos);
}

TEST(GoogleSignInTest, RedirectRequestsAndTheirCodes) {
  const std::string state = "S-tate_1";
  const struct {
    const char* request;
    std::optional<std::string> code;
  } rows[] = {
      {"GET /callback?state=S-tate_1&code=4%2F0Ab+c HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "4/0Ab+c"},
      {"GET /callback?code=xyz&scope=email&state=S-tate_1 HTTP/1.1\r\n\r\n", "xyz"},
      {"GET /callback?state=S-tate_1&code=%E7%99%BB HTTP/1.1", "登"},  // no CR LF at all
      {"\r\n\r\nGET  /callback?state=S-tate_1&code=a  HTTP/1.1\r\n", "a"},
      {"GET /callback?state=other&code=xyz HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=s-tate_1&code=xyz HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&code= HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&code HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&error=access_denied HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?code=xyz HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /Callback?state=S-tate_1&code=xyz HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback/?state=S-tate_1&code=xyz HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&code=a&code=b HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&state=S-tate_1&code=a HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&code=%FF%FE HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&code=%zz HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback?state=S-tate_1&code=a b HTTP/1.1\r\n\r\n", "a"},  // the target ends at the blank
      {"GET http://evil.example/callback?state=S-tate_1&code=a HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET\r\n\r\n", std::nullopt},
      {"", std::nullopt},
      {"\r\n\r\n", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(GoogleSignIn::codeFromRequest(row.request, state), row.code) << row.request;
  }
}

}  // namespace
}  // namespace orv::hub
