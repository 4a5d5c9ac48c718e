#include <gtest/gtest.h>

#include "kit/Text.h"
#include "kit/Uuid.h"
#include "platform/V3AccountSessionProbe.h"
#include "support/LocalHttpsServer.h"
#include "support/ProxyProcess.h"
#include "support/TestCertificate.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

using ::orv::test::HttpRoute;
using ::orv::test::LocalHttpsServer;
using ::orv::test::ProxyProcess;
using ::orv::test::TestCertificate;
using Facts = std::map<std::string, std::string>;

HttpCookie cookie(std::string name, std::string value, std::string domain) {
  return *HttpCookie::make(std::move(name), std::move(value), std::move(domain), "/", std::nullopt, true);
}

class V3AccountSessionProbeNetTest : public ::testing::Test {
 protected:
  V3AccountSessionProbeNetTest() : site_(certificate_) {
    site_.route("/Member/QueryResult",
                HttpRoute{.body = R"({"data":{"accountLimit":"1,234.50","AccType":"1","UnResult":" 12 "}})"});
  }

  V3AccountSessionProbe::ProbeRequest request() const {
    V3AccountSessionProbe::ProbeRequest r;
    r.loginURL = "HTTPS://127.0.0.1:" + std::to_string(site_.port()) + "/Member/Login?x=1#f";
    r.cookies = {cookie("sid", "abc", "127.0.0.1"), cookie("other", "no", "site.test"),
                 cookie("suffix", "no", "7.0.0.1")};
    r.requestPath = "/Member/QueryResult";
    r.queryParameters = {{"lotteryType", "X"}, {"a", "b c"}};
    r.caPem = certificate_.certificatePem();
    return r;
  }

  static config::V3LocalProxyRecord proxyRecord(config::V3ProxyKind kind, const ProxyProcess& proxy) {
    return config::V3LocalProxyRecord{.userID = foundation::UserID(kit::Uuid::random()),
                                      .proxyID = kit::Uuid::random(),
                                      .displayName = "p",
                                      .kind = kind,
                                      .host = proxy.host(),
                                      .port = proxy.port()};
  }

  TestCertificate certificate_;
  LocalHttpsServer site_;
};

TEST_F(V3AccountSessionProbeNetTest, DirectProbeSendsTheHostsCookiesAndReadsTheFacts) {
  const auto facts = V3AccountSessionProbe::probeBlocking(request());
  EXPECT_EQ(facts, (Facts{{"credit", "1,234.50"}, {"pan_type", "B"}, {"unsettled", "12"}}));
  ASSERT_EQ(site_.requestCount(), 1u);
  const auto sent = site_.requests().front();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/Member/QueryResult?a=b%20c&lotteryType=AFN282");
  EXPECT_TRUE(sent.body.empty());
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : sent.headers) headers[kit::text::asciiLower(name)] = value;
  const std::string origin = "https://127.0.0.1:" + std::to_string(site_.port());
  EXPECT_EQ(headers["cookie"], "sid=abc");
  EXPECT_EQ(headers["origin"], origin);
  EXPECT_EQ(headers["referer"], origin + "/");
  EXPECT_EQ(headers["x-requested-with"], "XMLHttpRequest");
}

TEST_F(V3AccountSessionProbeNetTest, ThroughMicrosocksAndTinyproxyWithPasswords) {
  ProxyProcess socks(ProxyProcess::Kind::microsocks, {.credentials = ProxyProcess::Credentials{"u1", "p1"}});
  ProxyProcess tiny(ProxyProcess::Kind::tinyproxy,
                    {.credentials = ProxyProcess::Credentials{"u2", "p2"}, .connectPorts = {site_.port()}});
  struct Case {
    config::V3ProxyKind kind;
    const ProxyProcess* proxy;
    std::string user, password;
    bool confirmed;
  };
  for (const Case& c : {Case{config::V3ProxyKind::socks5, &socks, "u1", "p1", true},
                        Case{config::V3ProxyKind::socks5, &socks, "u1", "wrong", false},
                        Case{config::V3ProxyKind::httpConnect, &tiny, "u2", "p2", true},
                        Case{config::V3ProxyKind::httpConnect, &tiny, "u2", "wrong", false}}) {
    auto r = request();
    r.proxy = proxyRecord(c.kind, *c.proxy);
    r.proxySecret = config::V3ProxySecret::make(c.user, c.password);
    EXPECT_EQ(V3AccountSessionProbe::probeBlocking(r).has_value(), c.confirmed) << c.proxy->output();
  }
  EXPECT_EQ(site_.requestCount(), 2u);
}

TEST_F(V3AccountSessionProbeNetTest, ARedirectToAnotherHostSendsItNothing) {
  LocalHttpsServer elsewhere(certificate_, "127.0.0.2");
  elsewhere.handle([](const ::orv::test::ReceivedRequest&) {
    return std::optional<HttpRoute>(HttpRoute{.body = R"({"accountLimit":"5"})"});
  });
  site_.route("/Member/QueryResult",
              HttpRoute{.status = 302, .headers = {{"Location", elsewhere.url("/steal")}}, .body = ""});
  EXPECT_FALSE(V3AccountSessionProbe::probeBlocking(request()).has_value());
  EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(V3AccountSessionProbeNetTest, RefusalsBeforeAnyRequestAndUnusableAnswers) {
  auto plainHttp = request();
  plainHttp.loginURL = "http://127.0.0.1:" + std::to_string(site_.port()) + "/";
  auto noCookie = request();
  noCookie.cookies = {cookie("other", "no", "site.test")};
  for (const auto& r : {plainHttp, noCookie}) EXPECT_FALSE(V3AccountSessionProbe::probeBlocking(r).has_value());
  EXPECT_EQ(site_.requestCount(), 0u);

  struct Case {
    int status;
    std::string body;
    std::optional<Facts> facts;
  };
  for (const Case& c : {
           Case{200, R"({"accountLimit":0,"UnResult":" 12 "})", Facts{{"credit", "0"}, {"unsettled", "12"}}},
           Case{200, R"({"accountLimit":"-1"})", std::nullopt},
           Case{200, R"({"data":[1],"accountLimit":"7","AccType":2,"Result":"x"})",
                Facts{{"credit", "7"}, {"pan_type", "C"}, {"today_profit", "x"}}},
           Case{200, R"({"accountLimit":"7","AccType":"7"})", Facts{{"credit", "7"}, {"pan_type", "7"}}},
           Case{200, R"({"accountLimit":")" + std::string(65, '1') + R"("})", std::nullopt},
           Case{200, R"({"accountLimit":"12abc"})", std::nullopt},
           Case{200, "[1]", std::nullopt},
           Case{401, R"({"accountLimit":"7"})", std::nullopt},
       }) {
    site_.route("/Member/QueryResult", HttpRoute{.status = c.status, .body = c.body});
    EXPECT_EQ(V3AccountSessionProbe::probeBlocking(request()), c.facts) << c.body;
  }
}

}  // namespace
}  // namespace orv::platform
