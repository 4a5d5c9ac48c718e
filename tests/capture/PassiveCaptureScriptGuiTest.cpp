#include <gtest/gtest.h>

#include "capture/CaptureWebViewHost.h"
#include "kit/Json.h"
#include "support/LocalHttpsServer.h"
#include "support/TestCertificate.h"

namespace orv::capture {
namespace {

using orv::test::HttpRoute;

HttpRoute json(std::string body, int status = 200) {
  HttpRoute route;
  route.status = status;
  route.headers = {{"Content-Type", "application/json"}};
  route.body = std::move(body);
  return route;
}
HttpRoute html(std::string body) {
  HttpRoute route;
  route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  route.body = std::move(body);
  return route;
}

class PassiveCaptureScriptGuiTest : public ::testing::Test {
 protected:
  PassiveCaptureScriptGuiTest()
      : site_(certificate_), other_(certificate_), host_(*foundation::AccountInstanceID::make("acct-000000000001"), 7) {
    site_.route("/", html("<html><body><p>home</p></body></html>"));
    site_.route("/PlaceBet/QueryResult", json(R"({"accountLimit":"100.5","result":"0"})"));
  }
  kit::json::Value payloadOf(std::size_t index) {
    return kit::json::parse(host_.messages().at(index).message).at("payload");
  }

  orv::test::TestCertificate certificate_;
  orv::test::LocalHttpsServer site_;
  orv::test::LocalHttpsServer other_;
  test::CaptureWebViewHost host_;
};

TEST_F(PassiveCaptureScriptGuiTest, BridgeCarriesRequestAndResponseOnlyWhileCaptureRuns) {
  host_.load(site_.url("/"));
  EXPECT_EQ(host_.call("return window.__orvane28PassiveCaptureInstalled === true;"), "true");
  EXPECT_EQ(host_.call("const r = await fetch('/PlaceBet/QueryResult'); return (await r.json()).accountLimit;"),
            "\"100.5\"");
  EXPECT_TRUE(host_.messages().empty());

  host_.startCapture();
  EXPECT_EQ(host_.call("const r = await fetch('/PlaceBet/QueryResult?lotteryType=AFN28WEB', {method: 'POST'});"
                       " return (await r.json()).accountLimit;"),
            "\"100.5\"");
  ASSERT_TRUE(host_.spinUntil([&] { return host_.messages().size() >= 2; }));
  const auto message = kit::json::parse(host_.messages()[0].message);
  EXPECT_EQ(message.at("schema").asString(), "orvane-assistant.browser");
  EXPECT_EQ(message.at("accountInstanceID").asString(), "acct-000000000001");
  EXPECT_EQ(message.at("generation").asInt64(), 7);
  EXPECT_EQ(host_.messages()[0].href, site_.url("/"));
  const auto request = payloadOf(0);
  EXPECT_EQ(request.at("sourceKind").asString(), "network_request");
  EXPECT_EQ(request.at("endpoint").asString(), "queryResult");
  EXPECT_EQ(request.at("lotteryProduct").asString(), "orvane_disk");
  EXPECT_EQ(request.at("historyContract").at("method").asString(), "POST");
  EXPECT_EQ(request.at("historyContract").at("queryParameters").size(), 0U);
  const auto response = payloadOf(1);
  EXPECT_EQ(response.at("sourceKind").asString(), "network_response");
  EXPECT_EQ(response.at("statusCode").asInt64(), 200);
  EXPECT_TRUE(response.at("readResponseValid").asBool());
  EXPECT_EQ(response.at("fields").at("balance").asString(), "100.5");
}

}  // namespace
}  // namespace orv::capture
