#pragma once

// A two-origin fake betting site for the capture gui tests: the site itself (the login form, the pages
// and JSON answers that the capture script and the configuration acquisition use) and another origin.

#include <atomic>
#include <string>

#include "capture/AccountCapturedInformation.h"
#include "support/FakeBettingSite.h"
#include "support/LocalHttpsServer.h"
#include "support/TestCertificate.h"

namespace orv::capture::test {

inline orv::test::HttpRoute jsonRoute(std::string body, int status = 200) {
  orv::test::HttpRoute route;
  route.status = status;
  route.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  route.body = std::move(body);
  return route;
}

inline orv::test::HttpRoute htmlRoute(std::string body) {
  orv::test::HttpRoute route;
  route.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  route.body = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
  return route;
}

inline std::string limitsTable(std::size_t rows) {
  std::string html = "<table><tr><th>玩法</th><th>退水(%)</th><th>单注金额</th><th>单期金额</th></tr>";
  const auto& plays = AccountCapturedInformationValidation::expectedPlays();
  for (std::size_t i = 0; i < rows; ++i) {
    html += "<tr><td>" + plays[i % plays.size()] + "</td><td>1.5%</td><td>10,000</td><td>50,000</td></tr>";
  }
  return html + "</table>";
}

inline std::string memberInformationPage(std::size_t firstRows = 26, std::size_t limitTables = 2) {
  std::string html =
      "<table><tr><th colspan=\"2\">基本信息</th></tr><tr><td>账号</td><td>member01</td></tr>"
      "<tr><td>额度类型</td><td>现金</td></tr><tr><td>现金额度</td><td>1,234.56</td></tr>"
      "<tr><td>盘口</td><td>A</td></tr></table>";
  html += limitsTable(firstRows);
  if (limitTables > 1) html += limitsTable(26);
  return html;
}

// The home page: account facts in its text, product tabs, the sign-out link and the site's
// announcement dialog.
inline std::string homePage() {
  return R"HTML(<div id="facts">会员账号：member01 盘口类型: A 额度：1,000.50 未结金额：0</div>
<span id="tab20">奥凡2.0</span> <span id="tabDisk">奥凡 网盘</span>
<a href="/Member/Logout">退出</a>
<div class="layui-layer" id="notice" style="position:fixed;top:10px;left:10px;width:400px;height:200px;background:#fff">
  <h3>最新公告</h3><p>今日维护</p>
  <a class="layui-layer-close" style="display:inline-block;width:12px;height:12px" href="javascript:void(0)" onclick="window.noticeClosedBy='close';document.getElementById('notice').style.display='none'"></a>
  <button onclick="window.noticeClosedBy='ok';document.getElementById('notice').style.display='none'">确定</button>
</div>)HTML";
}

class CaptureFakeSite {
 public:
  // The pair the login form takes; a sign-in goes on to the home page with a new session cookie.
  static constexpr const char* member = "member01";
  static constexpr const char* password = "secret-pw";

  CaptureFakeSite() : site(certificate), other(certificate) {
    site.route("/Login", htmlRoute(orv::test::FakeBettingSite::loginForm()));
    site.handle("/Login/Submit", [this](const orv::test::ReceivedRequest& request) {
      return orv::test::FakeBettingSite::loginAnswer(request, member, password, "/Member/Home",
                                                     [this] { return "s" + std::to_string(++signIns); });
    });
    site.route("/Member/Home", htmlRoute(homePage()));
    site.route("/Member/info", htmlRoute(memberInformationPage()));
    site.route("/Member/Logout", htmlRoute("signed out"));
    site.route("/PlaceBet/QueryResult", jsonRoute(R"({"accountLimit":"1000.50","result":"0","AccType":"0"})"));
    site.route("/PlaceBet/GetCurrentInstall", jsonRoute(R"({"Installments":"3301234","CloseTime":30})"));
    site.route("/BettingList/UnCheckBetting", htmlRoute("<p>未结明细</p>"));
    site.route("/BettingList/GetUnCheckBetList", jsonRoute(R"({"total":0,"rows":[]})"));
    site.route("/BettingList/CheckedBetting", htmlRoute("<p>今日已结</p>"));
    site.route("/BettingList/HistoryBetList", htmlRoute("<p>报表</p>"));
    site.route("/ResultHistory/Lotteryresult", jsonRoute(R"({"data":{"Records":[]}})"));
    site.route("/PlaceBet/Loaddata",
               jsonRoute(R"({"State":1,"data":[{"KeyCode":"DX1","Odds":"1.98"},{"KeyCode":"DX2","Odds":"1.98"},)"
                         R"({"KeyCode":"DS1","Odds":"1.98"},{"KeyCode":"DS2","Odds":"1.98"},)"
                         R"({"KeyCode":"HZ1","Odds":"800"},{"KeyCode":"HZ2","Odds":"260"}]})"));
    site.route("/PlaceBet/RefreshOdds", jsonRoute(R"({"State":1,"data":[]})"));
    site.route("/PlaceBet/ConfirmBet",
               jsonRoute(R"({"succeed":1,"installment":"3301234","betList":[{"OddNo":"N1001","Odds":"1.98"}]})"));
    other.route("/PlaceBet/QueryResult", jsonRoute(R"({"accountLimit":"1"})"));
    other.route("/Member/Logout", htmlRoute("other"));
  }

  std::string origin() const {
    const std::string url = site.url("/");
    return url.substr(0, url.size() - 1);
  }

  // The sessions started by the login form (the server's thread counts them).
  std::atomic<int> signIns{0};
  orv::test::TestCertificate certificate;
  orv::test::LocalHttpsServer site;
  orv::test::LocalHttpsServer other;
};

}  // namespace orv::capture::test
