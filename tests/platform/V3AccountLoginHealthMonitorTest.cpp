#include <gtest/gtest.h>

#include "platform/V3AccountLoginHealthMonitor.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

namespace Monitor = V3AccountLoginHealthMonitor;
using Decision = Monitor::Decision;
using Evidence = Monitor::Evidence;

const Decision kRetain{};
const Decision kAuthenticated{Decision::Kind::authenticated, {}};
const Decision kChallenge{Decision::Kind::challenge, {}};

TEST(V3AccountLoginHealthMonitorTest, DecisionTable) {
  struct Case {
    const char* what;
    Evidence evidence;
    std::optional<std::string> expected;
    bool wasOnline;
    Decision decision;
  };
  Evidence challengeWithExpiry{.loginFormShown = true, .challengeShown = true, .explicitSessionExpired = true};
  Evidence expired{.loginFormShown = true, .explicitSessionExpired = true};
  Evidence takeover{.authenticated = true, .sessionTakeover = true, .observedAccount = "orvane20"};
  Evidence observedLower{.authenticated = true, .observedAccount = "orvane20"};
  Evidence other{.authenticated = true, .observedAccount = "someoneelse"};
  Evidence loginForm{.loginFormShown = true};
  Evidence loginWithLogout{.loginFormShown = true, .logoutLinkPresent = true};
  for (const Case& c : {
           Case{"challenge beats expiry", challengeWithExpiry, "orvane20", true, kChallenge},
           Case{"expiry whatever wasOnline", expired, "orvane20", false, Decision::disconnected("explicit_session_expired")},
           Case{"takeover before authentication", takeover, "orvane20", true, Decision::disconnected("session_takeover")},
           Case{"case and blanks ignored", observedLower, "ORVANE20 ", true, kAuthenticated},
           Case{"no expected name", other, std::nullopt, true, kAuthenticated},
           Case{"another member", other, "orvane20", true, Decision::disconnected("identity_mismatch")},
           Case{"login form, was offline", loginForm, "orvane20", false, kRetain},
           Case{"login form, was online", loginForm, "orvane20", true,
                Decision::disconnected("login_form_without_logout_control")},
           Case{"login form with logout", loginWithLogout, "orvane20", true, kRetain},
           Case{"nothing shown", Evidence{}, "orvane20", true, kRetain},
       }) {
    EXPECT_EQ(Monitor::decide(c.evidence, c.expected, c.wasOnline), c.decision) << c.what;
  }
}

TEST(V3AccountLoginHealthMonitorTest, LoginLikePages) {
  const V3AccountLoginHealthSettings settings{{"site.test"}, {}};
  struct Case {
    std::optional<std::string> url;
    bool loginLike;
  };
  for (const Case& c : {Case{"https://a.test/Member/Login", true}, Case{"https://a.test/user/signin/", true},
                        Case{"https://a.test/memberlogin", true}, Case{"https://a.test/Member/%4Cogin", true},
                        Case{"https://a.test/loginhelp", false}, Case{"https://a.test/blogin", false},
                        Case{"https://a.test/home?page=login", false}, Case{"https://site.test", true},
                        Case{"https://www.site.test/", true}, Case{"https://site.test/home", false},
                        Case{"https://othersite.test/", false}, Case{"https://b.test/", false},
                        Case{std::nullopt, false}, Case{"not a url", false}}) {
    EXPECT_EQ(Monitor::isLoginLikePage(c.url, settings), c.loginLike) << c.url.value_or("none");
  }
  EXPECT_EQ(Monitor::navigationDecision("https://a.test/Member/Login", true, settings),
            Decision::disconnected("navigated_to_login_page"));
  EXPECT_EQ(Monitor::navigationDecision("https://a.test/Member/Login", false, settings), kRetain);
}

TEST(V3AccountLoginHealthMonitorTest, EvidenceFieldsOfOtherKindsCountAsAbsent) {
  const auto evidence = Monitor::evidenceFromAnswer(kit::json::parse(
      R"({"authenticated":"true","loginFormShown":true,"observedAccount":7,"challengeShown":1})"));
  EXPECT_EQ(evidence, (Evidence{.loginFormShown = true}));
  EXPECT_THROW(Monitor::evidenceFromAnswer(kit::json::parse("[]")), Monitor::EvidenceError);
  EXPECT_THROW(Monitor::evidenceFromAnswer(std::nullopt), Monitor::EvidenceError);
}

}  // namespace
}  // namespace orv::platform
