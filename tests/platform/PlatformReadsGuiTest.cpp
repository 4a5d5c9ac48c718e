#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "browser/WebKitTestSupport.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountInformationReaders.h"
#include "platform/V3AccountLoginHealthMonitor.h"
#include "platform/V3AccountOddsReader.h"
#include "support/FakeBettingSite.h"
#include "support/TempDir.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

using browser::HumanVerifiedCaptureBrowser;
using browser::testing::runUntil;
using ::orv::test::HttpRoute;
using ::orv::test::ReceivedRequest;

class PlatformReadsGuiTest : public ::testing::Test {
 protected:
  PlatformReadsGuiTest() { browser::testing::initializeGtkOnce(); }

  void open(const std::string& path) {
    HumanVerifiedCaptureBrowser::Options options;
    options.dataStoreRoot = root.path() / "web";
    options.clock = &clock;
    browser::SingleAccountProxyCredentialStore none(*browser::AccountProxyCredentialReference::make("unused-reference"),
                                                    {});
    page = std::make_unique<HumanVerifiedCaptureBrowser>(
        kit::Uuid::random(), foundation::AccountInstanceID::validating(accountUuid.upperString()), 1, site.url("/"),
        browser::AccountProxyConfiguration(browser::AccountProxyConfiguration::Kind::direct),
        foundation::PlatformPasswordKeychainReference::generate(), std::nullopt, nullptr, none, options);
    page->onNavigationFinished = [this] { ++finished; };
    const int before = finished;
    page->navigate(site.url(path));
    ASSERT_TRUE(runUntil([&] { return finished > before; }));
  }

  // The coroutine's value, or the text of its error.
  template <class T>
  std::variant<T, std::string> run(asio::awaitable<T> body) {
    struct State {
      bool done = false;
      std::optional<T> value;
      std::string error;
    };
    auto state = std::make_shared<State>();
    auto wrapped = [](asio::awaitable<T> operation, std::shared_ptr<State> into) -> asio::awaitable<void> {
      try {
        into->value.emplace(co_await std::move(operation));
      } catch (const V3AccountRealtimeInformationReadError& e) {
        into->error = "realtime:" + e.logCode();
      } catch (const V3AccountOddsReadError& e) {
        into->error = "odds:" + e.reason();
      } catch (const V3AccountCurrentPeriodReadError& e) {
        into->error = "period:" + e.reason();
      } catch (const std::exception& e) {
        into->error = e.what();
      }
      into->done = true;
    };
    asio::co_spawn(kit::mainthread::executor(), wrapped(std::move(body), state), asio::detached);
    EXPECT_TRUE(runUntil([&] { return state->done; }));
    if (state->value) return std::move(*state->value);
    return state->error;
  }

  static HttpRoute json(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}, int status = 200) {
    headers.emplace_back("Content-Type", "application/json");
    return HttpRoute{.status = status, .headers = std::move(headers), .body = std::move(body)};
  }

  kit::Uuid accountUuid = kit::Uuid::random();
  ::orv::test::TempDir root;
  ::orv::test::FakeBettingSite site{"localhost"};
  browser::testing::TrustedTestSites trusted{{&site}};
  kit::VirtualClock clock{kit::Instant{1765000000}};
  std::unique_ptr<HumanVerifiedCaptureBrowser> page;
  int finished = 0;
};

TEST_F(PlatformReadsGuiTest, OddsOfBothRequestsOnAHostilePage) {
  site.on("/PlaceBet/Loaddata", [](const ReceivedRequest&) {
    return json(R"({"State":1,"data":[{"KeyCode":"HZ01","Odds":"1,234.5"},{"DX1":"1.98","HZ014":"13.5"}]})");
  });
  site.on("/PlaceBet/RefreshOdds", [](const ReceivedRequest&) { return json(R"({"data":{"DX1":"1.97"}})"); });
  open("/hostile");
  const auto odds = run(V3AccountOddsReader::readForExecution(accountUuid, *page, root.path() / "captured",
                                                              *foundation::ProductID::make("orvane20"),
                                                              V3AccountOddsReader::Board::main, "B", "3281234",
                                                              {"大", "13", "sum_0", "大"}, clock));
  using OddsMap = std::map<std::string, std::string>;
  ASSERT_TRUE(std::holds_alternative<OddsMap>(odds)) << std::get<std::string>(odds);
  EXPECT_EQ(std::get<0>(odds),
            (std::map<std::string, std::string>{{"13", "13.5"}, {"sum_0", "1234.5"}, {"大", "1.97"}}));
  const auto loads = site.requestsTo("/PlaceBet/Loaddata");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_NE(loads[0].body.find("install=3281234"), std::string::npos);
  EXPECT_NE(loads[0].body.find("oddstype=B"), std::string::npos);
  EXPECT_EQ(::orv::test::FakeBettingSite::queryValue(loads[0].target, "lotteryType"), "AFN282");
  const auto refreshes = site.requestsTo("/PlaceBet/RefreshOdds");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_NE(refreshes[0].body.find("qf=0"), std::string::npos);

  site.on("/PlaceBet/Loaddata", [](const ReceivedRequest&) { return json(R"({"State":0,"HZ1":"1.98"})"); });
  EXPECT_EQ(run(V3AccountOddsReader::readForExecution(accountUuid, *page, root.path() / "captured",
                                                      *foundation::ProductID::make("orvane20"),
                                                      V3AccountOddsReader::Board::main, "B", "1", {"大"}, clock)),
            (std::variant<std::map<std::string, std::string>, std::string>("odds:market_closed")));
}

TEST_F(PlatformReadsGuiTest, RealtimeAndCurrentPeriodAnswers) {
  std::string mode = "data";
  site.on("/PlaceBet/QueryResult", [&mode](const ReceivedRequest&) {
    if (mode == "data") return json(R"({"data":{"Result":"12","UnResult":"0","accountLimit":"1,234.50","AccType":"1"}})");
    if (mode == "top") return json(R"({"data":null,"Result":"-3","accountLimit":"9"})");
    if (mode == "challenge") return json("{}", {{"cf-mitigated", "challenge"}}, 403);
    return json("{}", {}, 401);
  });
  site.on("/PlaceBet/GetCurrentInstall", [](const ReceivedRequest&) {
    return json(R"({"data":{"Installments":3281234,"CloseTimeStamp":"95","OpenTimeStamp":125.9}})");
  });
  open("/hostile");
  using Result = std::variant<V3AccountRealtimeInformationReading, std::string>;
  const std::vector<std::pair<std::string, Result>> cases{
      {"data", V3AccountRealtimeInformationReading{"12", "0", "1,234.50", "1"}},
      {"top", V3AccountRealtimeInformationReading{"-3", std::nullopt, "9", std::nullopt}},
      {"challenge", std::string("realtime:human_verification")},
      {"expired", std::string("realtime:session_expired")}};
  for (const auto& [name, expected] : cases) {
    mode = name;
    EXPECT_EQ(run(V3AccountRealtimeInformationReader::read(accountUuid, *page, root.path() / "captured", clock, {})),
              expected)
        << name;
  }
  const auto sent = site.requestsTo("/PlaceBet/QueryResult");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(::orv::test::FakeBettingSite::queryValue(sent[0].target, "lotteryType"), "AFN282");
  EXPECT_EQ(::orv::test::FakeBettingSite::header(sent[0], "x-requested-with"), "XMLHttpRequest");

  const auto timing = run(V3AccountCurrentPeriodReader::readTiming(accountUuid, *page, root.path() / "captured", clock));
  EXPECT_EQ(timing, (std::variant<V3AccountCurrentPeriodReader::Timing, std::string>(
                        V3AccountCurrentPeriodReader::Timing{"3281234", 95, 125})));
}

TEST_F(PlatformReadsGuiTest, LoginHealthEvidenceOfThePagesShown) {
  using Evidence = V3AccountLoginHealthMonitor::Evidence;
  const V3AccountLoginHealthSettings settings{{}, {"challenges.example"}};
  const std::string login = R"(<form><input type="text" name="u"><input type="password" name="p"></form>)";
  site.on("/health/takeover", [](const ReceivedRequest&) {
    return ::orv::test::FakeBettingSite::html("<p>会员账号： Player_01</p><p>您的账号已在其他地方登录</p><a href=\"/Member/Logout\">x</a>");
  });
  site.on("/health/login", [login](const ReceivedRequest&) { return ::orv::test::FakeBettingSite::html(login); });
  site.on("/health/moment", [](const ReceivedRequest&) {
    return ::orv::test::FakeBettingSite::html("<title>Just a moment...</title><p>会员账号：Player_01</p>");
  });
  site.on("/health/frame", [](const ReceivedRequest&) {
    return ::orv::test::FakeBettingSite::html(
        R"(<iframe src="https://challenges.example/x" style="width:300px;height:80px"></iframe>)");
  });
  struct Case {
    std::string path;
    Evidence evidence;
  };
  for (const Case& c : {
           Case{"/health/takeover", Evidence{.authenticated = true, .logoutLinkPresent = true, .sessionTakeover = true,
                                             .observedAccount = "Player_01"}},
           Case{"/health/login?msg=%E8%B4%A6%E5%8F%B7%E4%BC%9A%E8%AF%9D%E5%B7%B2%E7%BB%8F%E8%B6%85%E6%97%B6",
                Evidence{.loginFormShown = true, .explicitSessionExpired = true}},
           Case{"/health/login", Evidence{.loginFormShown = true}},
           Case{"/health/moment", Evidence{.observedAccount = "Player_01", .challengeShown = true}},
           Case{"/health/frame", Evidence{.challengeShown = true}},
       }) {
    open(c.path);
    EXPECT_EQ(run(V3AccountLoginHealthMonitor::readEvidence(*page, settings)),
              (std::variant<Evidence, std::string>(c.evidence)))
        << c.path;
  }
}

}  // namespace
}  // namespace orv::platform

namespace orv::platform {
namespace {

std::string memberPage(int rowsFirst, int rowsSecond, const std::string& market = "B") {
  std::string html = "<table><tr><th colspan=2>基本信息</th></tr><tr><td>账号</td><td>old</td></tr>"
                     "<tr><td>账号</td><td> Player01 </td></tr><tr><td>额度类型</td><td>现金</td></tr>"
                     "<tr><td>现金额度</td><td>1,000</td></tr><tr><td>盘口</td><td>" + market + "</td></tr></table>";
  for (int rows : {rowsFirst, rowsSecond}) {
    html += "<table><tr><th>玩法</th><th>退水(%)</th><th>单注金额</th><th>单期金额</th></tr>";
    html += "<tr><td>玩法</td><td>x</td><td>x</td><td>x</td></tr><tr><td colspan=3>note</td></tr>";
    for (int i = 0; i < rows; ++i) {
      html += "<tr><td>play" + std::to_string(i) + "</td><td>1.5</td><td>10&nbsp;000</td><td>20000</td></tr>";
    }
    html += "</table>";
  }
  return html;
}

TEST_F(PlatformReadsGuiTest, MemberInformationTablesReadThroughTheParser) {
  std::string body = memberPage(26, 26);
  site.on("/Member/Info", [&body](const ReceivedRequest&) { return ::orv::test::FakeBettingSite::html(body); });
  open("/hostile");
  auto readAnswer = [this]() {
    auto spec = kit::json::Value::object();
    spec.set("method", "GET");
    spec.set("path", "/Member/Info?dropped=1");
    spec.set("query", kit::json::Value::object());
    auto arguments = kit::json::Value::object();
    arguments.set("requestSpec", std::move(spec));
    auto answer = run(page->callTrustedMainDocumentReadOnlyJavaScript(std::string(V3AccountFullInformationReader::script()),
                                                                      std::move(arguments)));
    return std::get<0>(answer);
  };
  const auto information = V3AccountFullInformationReader::informationOfAnswer(readAnswer());
  ASSERT_TRUE(information.has_value());
  EXPECT_EQ(information->basic.account, "Player01");
  EXPECT_EQ(information->basic.cashCredit, "1,000");
  EXPECT_EQ(information->products[1].rows[0].singleLimit, "10 000");
  EXPECT_EQ(site.requestsTo("/Member/Info").back().target, "/Member/Info");

  for (const auto& [html, reason] : std::vector<std::pair<std::string, std::string>>{
           {memberPage(25, 26), "row_count"},
           {memberPage(26, 27), "row_count"},
           {memberPage(26, 26, ""), "basic_missing"},
           {"<table><tr><td>基本信息</td></tr></table>", "table_missing"}}) {
    body = html;
    const auto answer = readAnswer();
    ASSERT_TRUE(answer && answer->isObject());
    EXPECT_EQ(answer->find("reason")->asString(), reason);
  }
}

}  // namespace
}  // namespace orv::platform
