#pragma once

#include <chrono>
#include <set>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/LocalHttpsServer.h"
#include "support/TestCertificate.h"

namespace orv::test {

// A betting platform's web site for browser tests: HTTPS on 127.0.0.1, port 0, with a test certificate
// for "localhost" and 127.0.0.1 (browsers trust it through their own test seam). Every path is answered
// by a function, so tests add endpoints with on(); the built-in pages:
//   /                    a page titled "首页"
//   /login?account=A     sets the HttpOnly, persistent cookie "session=A" and says "已登录 A"
//   /whoami              says the Cookie header it received, in <pre id="cookie">
//   /jump?to=URL         a page whose script sets location.href = URL after load
//   /popup?to=URL        a page with a link <a id="popup" target="_blank" href=URL>
//   /redirect?to=URL     302 to URL
//   /frame?src=URL       a page with <iframe id="inner" src=URL>
//   /Member/Exit         a plain page (a logout path)
//   /bet                 a plain betting page
//   /hostile             a betting page whose own script wraps XMLHttpRequest and fetch, redefines
//                        JSON.parse and Array.prototype.includes, listens to every message, and keeps
//                        what it saw in window.__hostileSeen (a list of texts)
//   /PlaceBet/ConfirmBet the order endpoint: answers POSTs as setConfirmBet() says, or, for a request of
//                        a member session, as setMemberConfirmBet() says for that member
// Unknown paths get 404.
class FakeBettingSite {
 public:
  // How the order endpoint answers: the exact receipt of the posted rows for the set period; the
  // platform's refusal "已封盘"; the receipt inside a JSONP callback; two rows with one order number;
  // the receipt of another period; HTTP 500; the exact receipt after 1.5 s; no answer at all.
  enum class ConfirmBetMode { exact, closed, jsonp, duplicateOddNo, wrongInstallment, serverError, late, dropped };

  using Handler = std::function<HttpRoute(const ReceivedRequest&)>;

  // The member pages of a platform with sessions, installed by serveMemberPlatform():
  //   /Login               the login form (account, password, submit); its page says "用户登录"
  //   /Login/Submit?account=A&password=P   the right pair of any member starts a session of that
  //                        member (cookie "sid") and goes to /Home/Index; a wrong pair shows the form again
  //   /Home/Index          with a session: "会员账号：<its member>", the logout control of logoutControl,
  //                        the "未结明细" link and the balance; without one: the login form
  //   /member/exit         ends the session and shows the login form
  //   /Account/Logout      the same, for the control found by its link rather than its text
  //   /Member/info         the member information tables (with a session)
  //   /PlaceBet/QueryResult the realtime figures by queryResult: ok, unauthorized (401), challenge, slow
  //   /health/expired      the login form with "账号会话已超时"
  //   /health/takeover     the member with "您的账号已在其他地方登录"
  //   /health/challenge    a human-verification page
  struct MemberPlatform {
    enum class QueryResult { ok, unauthorized, challenge, slow };
    // The member home's logout control: the link "退出"; a button "退出登录", an element with the
    // role "button" saying "注销" and an input button "登出", each leaving by script; a form submit
    // input "退出系统"; a link "安全离开" known only by its /Account/Logout address.
    enum class LogoutControl { link, button, roleButton, inputButton, submitInput, logoutAddress };
    std::string member = "member01";
    std::string password = "secret-pw";
    // Further members of the same platform, by name, with their passwords: each logs in and is shown
    // on its own pages as `member` is on its own.
    std::map<std::string, std::string> otherMembers;
    std::string balance = "12,345.60";
    QueryResult queryResult = QueryResult::ok;
    LogoutControl logoutControl = LogoutControl::link;
    std::chrono::milliseconds slowDelay{3000};
    // The plays of the member information tables.
    std::vector<std::string> plays;
    // The sessions the server holds, each with its member; killSessions() ends them all on the server
    // side.
    std::map<std::string, std::string> sessions;
    int sessionCounter = 0;
    void killSessions() { sessions.clear(); }
  };
  // Installs the member pages; the returned state is read and changed under the site's lock through
  // withMemberPlatform().
  void serveMemberPlatform();
  void serveMemberPlatform(MemberPlatform platform);
  void withMemberPlatform(const std::function<void(MemberPlatform&)>& change);
  // The member information page's HTML for `account`: its basic facts, then one limit table of the
  // given plays for each of two products.
  static std::string memberInformationPage(const std::string& account, const std::vector<std::string>& plays);
  // The login form's HTML: "用户登录", the account and password fields and a submit button, sent by GET
  // to /Login/Submit.
  static std::string loginForm();
  // The answer of /Login/Submit?account=A&password=P: for the member's pair, a 302 to `home` that sets
  // the session cookie "sid" to what `newSession` makes (called only then); for another pair, the
  // form again with "账号或密码错误".
  static HttpRoute loginAnswer(const ReceivedRequest& request, std::string_view member, std::string_view password,
                               std::string_view home, const std::function<std::string()>& newSession);

  explicit FakeBettingSite(std::string host = "localhost");
  FakeBettingSite(const FakeBettingSite&) = delete;
  FakeBettingSite& operator=(const FakeBettingSite&) = delete;

  // Adds or replaces the endpoint of a path (without query).
  void on(std::string path, Handler handler);

  std::uint16_t port() const { return server_.port(); }
  const std::string& host() const { return host_; }
  // "https://<host>:<port>"
  std::string origin() const;
  // origin() + path (with query if given)
  std::string url(std::string_view pathAndQuery) const;
  const TestCertificate& certificate() const { return certificate_; }

  std::vector<ReceivedRequest> requests() const { return server_.requests(); }
  // How the order endpoint answers, and the period its receipts name.
  void setConfirmBet(ConfirmBetMode mode, std::string period);
  // How the order endpoint answers the orders of one member's sessions (of serveMemberPlatform()),
  // whatever setConfirmBet() says for the others; the period stays the one setConfirmBet() set.
  void setMemberConfirmBet(std::string member, ConfirmBetMode mode);
  // The member whose live session sent the request, or empty.
  std::string memberOf(const ReceivedRequest& request) const;
  // The exact receipt's JSON for `rows` rows of `period` (order numbers N1001…, odds 1.98).
  static std::string confirmBetReceipt(std::string_view period, std::size_t rows);
  // Requests whose target starts with the given path and query.
  std::vector<ReceivedRequest> requestsTo(std::string_view targetPrefix) const;

  // The value of a query parameter of a request target (percent-decoded), or none.
  static std::optional<std::string> queryValue(std::string_view target, std::string_view name);
  // The value of a request header (case-insensitive name), or empty.
  static std::string header(const ReceivedRequest& request, std::string_view name);
  static HttpRoute html(std::string body, int status = 200);

 private:
  std::string host_;
  TestCertificate certificate_;
  LocalHttpsServer server_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, Handler>> handlers_ = std::make_shared<std::map<std::string, Handler>>();
  struct ConfirmBet {
    ConfirmBetMode mode = ConfirmBetMode::exact;
    std::string period = "3281234";
    std::map<std::string, ConfirmBetMode> memberModes;
  };
  std::shared_ptr<ConfirmBet> confirmBet_ = std::make_shared<ConfirmBet>();
  std::shared_ptr<MemberPlatform> memberPlatform_ = std::make_shared<MemberPlatform>();
};

}  // namespace orv::test
