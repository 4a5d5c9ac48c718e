// The capture script and the bridge relay in a real WebKit page on the fake site.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <mutex>

#include "capture/CaptureFakeSite.h"
#include "capture/CaptureWebViewHost.h"
#include "kit/Json.h"
#include "support/LoopbackServer.h"

namespace orv::capture {
namespace {

const foundation::AccountInstanceID kPageAccount = *foundation::AccountInstanceID::make("acct-000000000001");

class PassiveCaptureScriptGuiTest : public ::testing::Test {
 protected:
  PassiveCaptureScriptGuiTest() : host_(kPageAccount, 7) {}

  void open(const std::string& path = "/Member/Home") {
    host_.startCapture();
    host_.load(site_.site.url(path));
  }
  // Payloads of the messages of one kind, in arrival order, from `from` on.
  std::vector<kit::json::Value> payloads(std::string_view kind, std::size_t from = 0) {
    std::vector<kit::json::Value> out;
    for (std::size_t i = from; i < host_.messages().size(); ++i) {
      auto payload = kit::json::parse(host_.messages()[i].message).at("payload");
      if (payload.at("sourceKind").asString() == kind) out.push_back(std::move(payload));
    }
    return out;
  }
  // Runs the script, then waits for the response observation of `endpoint` it causes.
  kit::json::Value respond(const std::string& script, std::string_view endpoint) {
    const std::size_t from = host_.messages().size();
    host_.call(script);
    std::optional<kit::json::Value> found;
    host_.spinUntil([&] {
      for (auto& p : payloads("network_response", from)) {
        if (p.at("endpoint").asString() == endpoint) found = p;
      }
      return found.has_value();
    });
    if (!found) throw std::runtime_error("no response observation");
    return *found;
  }
  kit::json::Value request(const std::string& script, std::string_view endpoint) {
    const std::size_t from = host_.messages().size();
    host_.call(script);
    std::optional<kit::json::Value> found;
    host_.spinUntil([&] {
      for (auto& p : payloads("network_request", from)) {
        if (p.at("endpoint").asString() == endpoint) found = p;
      }
      return found.has_value();
    });
    if (!found) throw std::runtime_error("no request observation");
    return *found;
  }
  std::string acquire(const char* phase) {
    return host_.call(std::string("const r = await window.__orvane28AcquireConfiguration('") + phase +
                      "'); return r.reason + ':' + r.ok;");
  }

  test::CaptureFakeSite site_;
  test::CaptureWebViewHost host_;
};

TEST_F(PassiveCaptureScriptGuiTest, BridgeCarriesObservationsOnlyWhileTheHandlerExists) {
  host_.load(site_.site.url("/Member/Home"));
  EXPECT_EQ(host_.call("return window.__orvane28PassiveCaptureInstalled === true;"), "true");
  EXPECT_EQ(host_.call("const r = await fetch('/PlaceBet/QueryResult'); return (await r.json()).accountLimit;"),
            "\"1000.50\"");
  EXPECT_TRUE(host_.messages().empty());
  // The page's own world never sees the native handler.
  EXPECT_EQ(host_.call("return typeof (window.webkit && window.webkit.messageHandlers && "
                       "window.webkit.messageHandlers.orvaneAssistantBridgeV1);"),
            "\"undefined\"");

  host_.startCapture();
  const auto response = respond(
      "const r = await fetch('/PlaceBet/QueryResult?lotteryType=AFN28WEB', {method: 'POST'}); await r.json();",
      "queryResult");
  const auto message = kit::json::parse(host_.messages().back().message);
  EXPECT_EQ(message.at("schema").asString(), "orvane-assistant.browser");
  EXPECT_EQ(message.at("accountInstanceID").asString(), kPageAccount.rawValue());
  EXPECT_EQ(message.at("generation").asInt64(), 7);
  EXPECT_EQ(host_.messages().back().href, site_.site.url("/Member/Home"));
  EXPECT_EQ(response.at("lotteryProduct").asString(), "orvane_disk");
  EXPECT_EQ(response.at("statusCode").asInt64(), 200);
  EXPECT_TRUE(response.at("readResponseValid").asBool());
  EXPECT_EQ(response.at("fields").at("balance").asString(), "1000.50");
  EXPECT_EQ(response.at("historyContract"),
            kit::json::parse(R"({"method":"POST","queryParameters":{},"formParameters":{}})"));

  host_.stopCapture();
  const std::size_t before = host_.messages().size();
  host_.call("await (await fetch('/PlaceBet/QueryResult')).json();");
  host_.spinFor(std::chrono::milliseconds(300));
  EXPECT_EQ(host_.messages().size(), before);
}

TEST_F(PassiveCaptureScriptGuiTest, ClassificationOriginAndProduct) {
  open();
  const std::size_t from = host_.messages().size();
  host_.call(
      "for (const p of ['/Member/Logout2', '/Member/info', '/BettingList/UnCheckBetting', '/BettingList/Index',"
      " '/BettingList/GetUnCheckBetList', '/Member/Credit', '/Nothing/Here', '/PlaceBet/TakeTicket2']) {"
      "  await fetch(p).catch(() => 0); }"
      "await fetch('" + site_.other.url("/PlaceBet/QueryResult") + "').catch(() => 0);");
  host_.spinFor(std::chrono::milliseconds(200));
  std::vector<std::string> endpoints;
  for (const auto& p : payloads("network_request", from)) endpoints.push_back(p.at("endpoint").asString());
  EXPECT_EQ(endpoints, (std::vector<std::string>{"logout", "accountInformation", "uncheckPage", "uncheckPage",
                                                 "uncheckBetList", "accountFields"}));
  for (const auto& m : host_.messages()) EXPECT_EQ(m.message.find("takeTicket"), std::string::npos);

  host_.call("document.getElementById('tab20').click();");
  EXPECT_EQ(request("await fetch('/PlaceBet/QueryResult?lotteryType=AFN28WEB');", "queryResult").at("lotteryProduct").asString(),
            "orvane_disk");
  host_.call("document.getElementById('tabDisk').click();");
  EXPECT_EQ(host_.call("return window.__orvane28CaptureProduct;"), "\"orvane_disk\"");
}

TEST_F(PassiveCaptureScriptGuiTest, ParametersAreSanitisedAndShapesBuilt) {
  open();
  const auto odds = request(
      "await fetch('/PlaceBet/Loaddata?lotteryType=AFN282', {method: 'POST', body: "
      "'itype=-1&midCode=HZ%2CDX&lotteryType=AFN282&install=3301234&oddstype=A'});",
      "loadData");
  EXPECT_EQ(odds.at("historyContract"),
            kit::json::parse(R"({"method":"POST","queryParameters":{},"formParameters":)"
                             R"({"itype":"-1","midCode":"HZ,DX","install":"3301234","oddstype":"A"}})"));
  EXPECT_EQ(odds.at("playGroup").asString(), "main");

  const auto dropped = request("await fetch('/PlaceBet/QueryResult?auth=1&Token=2&sign=3&x=" + std::string(65, 'a') +
                                   "&y=a%21b&z=a%26b&page=1');",
                               "queryResult");
  EXPECT_EQ(dropped.at("historyContract").at("queryParameters"), kit::json::parse(R"({"page":"1"})"));
  const auto jsonBody = request("await fetch('/PlaceBet/QueryResult', {method: 'POST', body: '{\"a\":\"1\"}'});", "queryResult");
  EXPECT_EQ(jsonBody.at("historyContract").at("formParameters").size(), 0U);
  const auto onlySecret = request("await fetch('/PlaceBet/QueryResult', {method: 'POST', body: 'token=1'});", "queryResult");
  EXPECT_EQ(onlySecret.at("historyContract"),
            kit::json::parse(R"({"method":"POST","queryParameters":{},"formParameters":{}})"));

  const auto aborted = respond(
      "await new Promise((resolve) => { const x = new XMLHttpRequest(); x.open('GET', '/PlaceBet/QueryResult');"
      " x.onloadend = () => resolve(0); x.send(); x.abort(); });",
      "queryResult");
  EXPECT_TRUE(aborted.at("statusCode").isNull());
  EXPECT_FALSE(aborted.at("readResponseValid").asBool());
}

TEST_F(PassiveCaptureScriptGuiTest, SubmissionDiagnosticsAndOddsAnswers) {
  site_.site.route("/PlaceBet/ConfirmBetNoFlag",
                   test::jsonRoute(R"({"installment":"3301234","betList":[{"OddNo":"N7","Odds":"1.98"}]})"));
  site_.site.route("/PlaceBet/LoaddataState0", test::jsonRoute(R"({"State":0,"data":[{"KeyCode":"DX1","Odds":"2"},)"
                                                               R"({"KeyCode":"DX2","Odds":"2"},{"KeyCode":"DS1","Odds":"2"},)"
                                                               R"({"KeyCode":"DS2","Odds":"2"},{"KeyCode":"HZ1","Odds":"2"},)"
                                                               R"({"KeyCode":"HZ2","Odds":"2"}]})"));
  site_.site.route("/PlaceBet/LoaddataFive", test::jsonRoute(R"({"data":[{"KeyCode":"DX1","Odds":"2"},)"
                                                             R"({"KeyCode":"DX2","Odds":"2"},{"KeyCode":"DS1","Odds":"2"},)"
                                                             R"({"KeyCode":"DS2","Odds":"2"},{"KeyCode":"HZ1","Odds":"2"}]})"));
  open();
  const std::string one =
      "betdata%5B0%5D%5BAmount%5D=10&betdata%5B0%5D%5BKeyCode%5D=DX1&betdata%5B0%5D%5BOdds%5D=1.98&lotteryType=AFN282&"
      "betNum=1&prompt=1&gt=A";
  const std::size_t from = host_.messages().size();
  const auto complete = respond("await (await fetch('/PlaceBet/ConfirmBet', {method: 'POST', body: '" + one + "'})).json();",
                                "confirmBet");
  EXPECT_EQ(payloads("network_request", from).back().at("submissionDiagnostic").asString(), "waiting_response");
  EXPECT_EQ(complete.at("submissionDiagnostic").asString(), "complete");
  EXPECT_EQ(respond("await (await fetch('/PlaceBet/ConfirmBetNoFlag', {method: 'POST', body: '" + one + "'})).json();",
                    "confirmBet")
                .at("submissionDiagnostic")
                .asString(),
            "complete");
  const std::string two = one + "&betdata%5B1%5D%5BAmount%5D=10&betdata%5B1%5D%5BKeyCode%5D=DX2&betdata%5B1%5D%5BOdds%5D=1.98";
  EXPECT_EQ(respond("await (await fetch('/PlaceBet/ConfirmBet', {method: 'POST', body: '" + two + "'})).json();",
                    "confirmBet")
                .at("submissionDiagnostic")
                .asString(),
            "request_fields_mismatch");

  const auto validity = [&](const char* path, const char* endpoint) {
    return respond(std::string("await (await fetch('") + path + "', {method: 'POST', body: 'midCode=HZ'})).json();",
                   endpoint)
        .at("oddsResponseValid")
        .asBool();
  };
  EXPECT_FALSE(validity("/PlaceBet/LoaddataState0", "loadData"));
  EXPECT_FALSE(validity("/PlaceBet/LoaddataFive", "loadData"));
  EXPECT_TRUE(validity("/PlaceBet/Loaddata", "loadData"));
  EXPECT_TRUE(validity("/PlaceBet/RefreshOdds", "refreshOdds"));
}

TEST_F(PassiveCaptureScriptGuiTest, PageReadersAnnouncementAndStop) {
  open();
  ASSERT_TRUE(host_.spinUntil([&] { return !payloads("account_fields").empty(); }));
  const auto facts = payloads("account_fields").front();
  EXPECT_EQ(facts.at("endpoint").asString(), "accountFields");
  EXPECT_EQ(facts.at("fields").at("memberAccount").asString(), "member01");
  EXPECT_EQ(facts.at("fields").at("balance").asString(), "1,000.50");
  ASSERT_TRUE(host_.spinUntil([&] { return host_.call("return window.noticeClosedBy || null;") != "null"; }));
  EXPECT_EQ(host_.call("return window.noticeClosedBy;"), "\"ok\"");
  EXPECT_EQ(acquire("weekly"), "\"invalid_phase:false\"");
  EXPECT_EQ(acquire("odds"), "\"base_facts_missing:false\"");

  // A second run of the script in the same window changes nothing.
  host_.call("window.__wrapped = window.fetch;");
  host_.call(AccountPassiveCaptureScript::makeSource(kPageAccount, 7));
  EXPECT_EQ(host_.call("return window.fetch === window.__wrapped && !String(window.fetch).includes('[native code]');"),
            "true");
  host_.call("window.__orvane28StopPassiveCapture();");
  EXPECT_EQ(host_.call("return [String(window.fetch).includes('[native code]'), window.__orvane28PassiveCaptureInstalled"
                       " === undefined, window.__orvane28AcquireConfiguration === undefined,"
                       " window.__orvane28CaptureProduct];"),
            R"([true,true,true,"orvane20"])");
}

TEST_F(PassiveCaptureScriptGuiTest, AcquisitionRefusals) {
  site_.site.route("/Member/NoSignOut",
                   test::htmlRoute("<a href=\"/Home/Quit\">退出</a><a href=\"" + site_.other.url("/Member/Logout") +
                                   "\">退出</a><div id=\"d\" style=\"position:fixed;width:300px;height:150px\">"
                                   "<h3>最新公告（3）</h3><button>确定</button></div>"));
  open("/Member/NoSignOut");
  EXPECT_EQ(acquire("base"), "\"logout_endpoint_missing:false\"");
  EXPECT_EQ(host_.call("return window.__orvane28DismissKnownAnnouncement();"), "false");
  EXPECT_EQ(site_.other.requestCount("/Member/Logout"), 0U);

  site_.site.route("/PlaceBet/QueryResult", test::jsonRoute(R"({"accountLimit":"1","AccType":"1"})"));
  host_.load(site_.site.url("/Member/Home"));
  EXPECT_EQ(acquire("base"), "\"base_complete:false\"");
  site_.site.route("/Member/info", test::htmlRoute(test::memberInformationPage(25)));
  EXPECT_EQ(acquire("base"), "\"member_information_incomplete:false\"");
  site_.site.route("/Member/info", test::htmlRoute(test::memberInformationPage(26, 1)));
  const std::size_t from = host_.messages().size();
  EXPECT_EQ(acquire("base"), "\"member_information_incomplete:false\"");
  for (const auto& p : payloads("account_fields", from)) EXPECT_NE(p.at("endpoint").asString(), "accountInformation");
}

TEST_F(PassiveCaptureScriptGuiTest, ForgedPostsReachTheHandlerOnlyAsUntrustedText) {
  open();
  const std::size_t from = host_.messages().size();
  EXPECT_EQ(host_.call("return !window.dispatchEvent(new CustomEvent('orvane28:capture-bridge', {cancelable: true,"
                       " detail: JSON.stringify({accountInstanceID: 'acct-attacker-0001', generation: 7,"
                       " type: 'capture_observation', payload: {endpoint: 'confirmBet'}})}));"),
            "true");
  ASSERT_TRUE(host_.spinUntil([&] { return host_.messages().size() > from; }));
  // The relay forwards it with the frame's own address; the message itself names another account, so
  // the browser's acceptance drops it.
  EXPECT_EQ(host_.messages()[from].href, site_.site.url("/Member/Home"));
  EXPECT_NE(host_.messages()[from].message.find("acct-attacker-0001"), std::string::npos);
  // Objects do not cross: only message text is relayed.
  const std::size_t count = host_.messages().size();
  host_.call("window.dispatchEvent(new CustomEvent('orvane28:capture-bridge', {cancelable: true, detail: {a: 1}}));");
  host_.spinFor(std::chrono::milliseconds(200));
  for (std::size_t i = count; i < host_.messages().size(); ++i) {
    EXPECT_NE(kit::json::parse(host_.messages()[i].message).find("payload"), nullptr);
  }
}

// A plain-HTTP site whose data answers can stall after their headers or be larger than the capture
// reads, to show that the page always gets its answer.
class StallingSite {
 public:
  StallingSite() {
    server_.start([this](boost::asio::ip::tcp::socket socket) {
      boost::asio::co_spawn(server_.io(), serve(std::move(socket)), boost::asio::detached);
    });
  }
  ~StallingSite() { server_.stop(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }

 private:
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) {
    std::string head;
    co_await boost::asio::async_read_until(socket, boost::asio::dynamic_buffer(head), "\r\n\r\n",
                                           boost::asio::use_awaitable);
    const std::string target = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    std::string answer;
    if (target.starts_with("/PlaceBet/QueryResult")) {
      // Headers and the start of a body, then nothing more: a long poll that never ends.
      answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n";
      co_await boost::asio::async_write(socket, boost::asio::buffer(answer), boost::asio::use_awaitable);
      held_.push_back(std::move(socket));
      co_return;
    }
    std::string body;
    std::string type = "application/json";
    if (target.starts_with("/PlaceBet/GetCurrentInstall")) {
      body = "{\"Installments\":\"1\",\"pad\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    } else {
      type = "text/html; charset=utf-8";
      body = "<!doctype html><html><body>站点</body></html>";
    }
    answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    co_await boost::asio::async_write(socket, boost::asio::buffer(answer), boost::asio::use_awaitable);
  }

  orv::test::LoopbackServer server_;
  std::vector<boost::asio::ip::tcp::socket> held_;
};

TEST_F(PassiveCaptureScriptGuiTest, AnswersThatNeverEndOrAreTooLargeStillReachThePage) {
  StallingSite stalling;
  host_.load(stalling.url("/Member/Home"));
  // Capture off: the page gets the stalled answer's headers at once.
  EXPECT_EQ(host_.call("const r = await fetch('/PlaceBet/QueryResult'); return r.status;"), "200");

  host_.startCapture();
  // Capture on: the clone is read for at most 5 s; then the page gets the answer and the
  // observation goes without it.
  const auto stalled = respond("const r = await fetch('/PlaceBet/QueryResult'); return r.status;", "queryResult");
  EXPECT_EQ(stalled.at("fields").size(), 0U);
  EXPECT_FALSE(stalled.at("readResponseValid").asBool());
  const auto large = respond("const r = await fetch('/PlaceBet/GetCurrentInstall'); window.__length = (await r.text()).length;",
                             "currentInstall");
  EXPECT_FALSE(large.at("readResponseValid").asBool());
  EXPECT_GT(std::stoll(host_.call("return window.__length;")), 2 * 1024 * 1024);
}

}  // namespace
}  // namespace orv::capture
