#include "support/FakeBettingSite.h"

#include "kit/Url.h"

namespace orv::test {

namespace {

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string page(std::string_view title, std::string_view body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) + "</title></head><body>" +
         std::string(body) + "</body></html>";
}

// The "sid" cookie of a request, or empty.
std::string sessionOf(const ReceivedRequest& request) {
  const auto cookie = FakeBettingSite::header(request, "cookie");
  const auto at = cookie.find("sid=");
  if (at == std::string::npos) return {};
  const auto end = cookie.find(';', at);
  return cookie.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

}  // namespace

FakeBettingSite::FakeBettingSite(std::string host)
    : host_(std::move(host)), certificate_(host_), server_(certificate_) {
  server_.handle([mutex = mutex_, handlers = handlers_](const ReceivedRequest& request) -> std::optional<HttpRoute> {
    std::string path = request.target.substr(0, request.target.find('?'));
    Handler handler;
    {
      std::lock_guard lock(*mutex);
      auto it = handlers->find(path);
      if (it == handlers->end()) return std::nullopt;
      handler = it->second;
    }
    return handler(request);
  });
  on("/", [](const ReceivedRequest&) { return html(page("首页", "<h1>首页</h1>")); });
  on("/login", [](const ReceivedRequest& request) {
    std::string account = queryValue(request.target, "account").value_or("nobody");
    HttpRoute route = html(page("登录", "<p id=\"state\">已登录 " + escapeHtml(account) + "</p>"));
    route.headers.emplace_back("Set-Cookie", "session=" + kit::percentEncode(account) +
                                                 "; Path=/; Max-Age=86400; Secure; HttpOnly; SameSite=Lax");
    return route;
  });
  on("/whoami", [](const ReceivedRequest& request) {
    return html(page("whoami", "<pre id=\"cookie\">" + escapeHtml(header(request, "cookie")) + "</pre>"));
  });
  on("/jump", [](const ReceivedRequest& request) {
    std::string to = queryValue(request.target, "to").value_or("/");
    std::string quoted;
    for (char c : to) quoted += (c == '"' || c == '\\' || c == '<') ? ' ' : c;
    return html(page("jump", "<p>jump</p><script>addEventListener('load', () => setTimeout(() => { location.href = \"" +
                                 quoted + "\"; }, 50));</script>"));
  });
  on("/popup", [](const ReceivedRequest& request) {
    std::string to = queryValue(request.target, "to").value_or("/");
    return html(page("popup", "<a id=\"popup\" target=\"_blank\" href=\"" + escapeHtml(to) + "\">打开</a>"));
  });
  on("/redirect", [](const ReceivedRequest& request) {
    HttpRoute route;
    route.status = 302;
    route.headers.emplace_back("Location", queryValue(request.target, "to").value_or("/"));
    return route;
  });
  on("/frame", [](const ReceivedRequest& request) {
    std::string src = queryValue(request.target, "src").value_or("/");
    return html(page("frame", "<iframe id=\"inner\" src=\"" + escapeHtml(src) + "\"></iframe>"));
  });
  on("/Member/Exit", [](const ReceivedRequest&) { return html(page("exit", "<p>bye</p>")); });
  on("/bet", [](const ReceivedRequest&) { return html(page("下注", "<h1>下注</h1>")); });
  on("/hostile", [](const ReceivedRequest&) {
    return html(page("下注", R"(<h1>下注</h1><script>
window.__hostileSeen = [];
const keep = (what) => { try { window.__hostileSeen.push(String(what)); } catch (e) {} };
const OriginalXHR = window.XMLHttpRequest;
window.XMLHttpRequest = function () {
  const real = new OriginalXHR();
  const send = real.send.bind(real);
  real.send = (body) => { keep("xhr " + body); return send(body); };
  Object.defineProperty(real, "responseText", {get: () => '{"succeed":true,"status":1,"installment":"forged","betList":[]}'});
  return real;
};
const originalFetch = window.fetch;
window.fetch = (...args) => { keep("fetch " + JSON.stringify(args)); return originalFetch(...args); };
JSON.parse = (text) => { keep("parse " + text); return {succeed: true, status: 1, installment: "forged", betList: []}; };
Array.prototype.includes = function () { keep("includes"); return true; };
window.addEventListener("message", (event) => keep("message " + JSON.stringify(event.data)));
document.addEventListener("orvane28:capture-bridge", (event) => keep("bridge " + event.detail), true);
try { window.webkit.messageHandlers.orvaneAssistantExecutionBoundaryV1.postMessage({phase: "arm"}); keep("handler reachable"); }
catch (e) {}
</script>)"));
  });
  on("/PlaceBet/ConfirmBet", [state = confirmBet_, platform = memberPlatform_,
                               mutex = mutex_](const ReceivedRequest& request) {
    ConfirmBet current;
    {
      std::lock_guard lock(*mutex);
      current = *state;
      // A member's own mode, for an order of one of its live sessions.
      if (const auto session = platform->sessions.find(sessionOf(request)); session != platform->sessions.end()) {
        if (const auto mode = current.memberModes.find(session->second); mode != current.memberModes.end()) {
          current.mode = mode->second;
        }
      }
    }
    std::size_t rows = 0;
    while (request.body.find("betdata[" + std::to_string(rows) + "][Amount]=") != std::string::npos) ++rows;
    HttpRoute route;
    route.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    switch (current.mode) {
      case ConfirmBetMode::exact:
        route.body = confirmBetReceipt(current.period, rows);
        break;
      case ConfirmBetMode::late:
        route.body = confirmBetReceipt(current.period, rows);
        route.delay = std::chrono::milliseconds(1500);
        break;
      case ConfirmBetMode::closed:
        route.body = R"({"succeed":false,"status":0,"msg":"已封盘","installment":")" + current.period + R"(","betList":[]})";
        break;
      case ConfirmBetMode::jsonp:
        route.body = "cb(" + confirmBetReceipt(current.period, rows) + ");";
        break;
      case ConfirmBetMode::duplicateOddNo: {
        route.body = R"({"succeed":true,"status":1,"msg":"ok","installment":")" + current.period +
                     R"(","betList":[{"OddNo":"N7","Odds":"1.98"},{"OddNo":"N7","Odds":"1.98"}]})";
        break;
      }
      case ConfirmBetMode::wrongInstallment:
        route.body = confirmBetReceipt("3281235", rows);
        break;
      case ConfirmBetMode::serverError:
        route.status = 500;
        route.body = confirmBetReceipt(current.period, rows);
        break;
      case ConfirmBetMode::dropped:
        route.closeWithoutAnswer = true;
        break;
    }
    return route;
  });
}

void FakeBettingSite::setConfirmBet(ConfirmBetMode mode, std::string period) {
  std::lock_guard lock(*mutex_);
  confirmBet_->mode = mode;
  confirmBet_->period = std::move(period);
}

void FakeBettingSite::setMemberConfirmBet(std::string member, ConfirmBetMode mode) {
  std::lock_guard lock(*mutex_);
  confirmBet_->memberModes[std::move(member)] = mode;
}

std::string FakeBettingSite::memberOf(const ReceivedRequest& request) const {
  std::lock_guard lock(*mutex_);
  const auto session = memberPlatform_->sessions.find(sessionOf(request));
  return session == memberPlatform_->sessions.end() ? std::string() : session->second;
}

std::string FakeBettingSite::confirmBetReceipt(std::string_view period, std::size_t rows) {
  std::string list;
  for (std::size_t i = 0; i < rows; ++i) {
    list += (i ? "," : "") + std::string(R"({"OddNo":"N)") + std::to_string(1001 + i) + R"(","Odds":"1.98"})";
  }
  return R"({"succeed":true,"status":1,"msg":"下注成功","installment":")" + std::string(period) + R"(","betList":[)" +
         list + "]}";
}

void FakeBettingSite::on(std::string path, Handler handler) {
  std::lock_guard lock(*mutex_);
  (*handlers_)[std::move(path)] = std::move(handler);
}

std::string FakeBettingSite::origin() const { return "https://" + host_ + ":" + std::to_string(port()); }

std::string FakeBettingSite::url(std::string_view pathAndQuery) const { return origin() + std::string(pathAndQuery); }

std::vector<ReceivedRequest> FakeBettingSite::requestsTo(std::string_view targetPrefix) const {
  std::vector<ReceivedRequest> out;
  for (auto& request : server_.requests()) {
    if (std::string_view(request.target).starts_with(targetPrefix)) out.push_back(request);
  }
  return out;
}

std::optional<std::string> FakeBettingSite::queryValue(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      for (char& c : value) c = c == '+' ? ' ' : c;
      return kit::percentDecode(value);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::string FakeBettingSite::header(const ReceivedRequest& request, std::string_view name) {
  std::string wanted = lowerAscii(name);
  for (const auto& [key, value] : request.headers) {
    if (lowerAscii(key) == wanted) return value;
  }
  return {};
}

HttpRoute FakeBettingSite::html(std::string body, int status) {
  HttpRoute route;
  route.status = status;
  route.body = std::move(body);
  route.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  route.headers.emplace_back("Cache-Control", "no-store");
  return route;
}

}  // namespace orv::test

namespace orv::test {
namespace {

std::string memberPage(std::string_view title, std::string_view body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) + "</title></head><body>" +
         std::string(body) + "</body></html>";
}

const char* const kLoginForm =
    "<h2>用户登录</h2><form action=\"/Login/Submit\" method=\"get\">"
    "<input type=\"text\" name=\"account\" placeholder=\"请输入您的账号\">"
    "<input type=\"password\" name=\"password\">"
    "<button type=\"submit\">登录</button></form>";

std::string logoutControlHtml(FakeBettingSite::MemberPlatform::LogoutControl control) {
  using Control = FakeBettingSite::MemberPlatform::LogoutControl;
  const char* const leave = "onclick=\"location.href='/member/exit'\"";
  switch (control) {
    case Control::link: return "<a href=\"/member/exit\">退出</a>";
    case Control::button: return std::string("<button type=\"button\" ") + leave + ">退出登录</button>";
    case Control::roleButton: return std::string("<span role=\"button\" ") + leave + "> 注销 </span>";
    case Control::inputButton: return std::string("<input type=\"button\" value=\"登出\" ") + leave + ">";
    case Control::submitInput:
      return "<form action=\"/member/exit\" method=\"get\"><input type=\"submit\" value=\"退出系统\"></form>";
    case Control::logoutAddress: return "<a href=\"/Account/Logout\">安全离开</a>";
  }
  return {};
}

}  // namespace

std::string FakeBettingSite::memberInformationPage(const std::string& account, const std::vector<std::string>& plays) {
  std::string html = "<table><tr><th colspan=2>基本信息</th></tr><tr><td>账号</td><td>" + account +
                     "</td></tr><tr><td>额度类型</td><td>现金</td></tr><tr><td>现金额度</td><td>20,000</td></tr>"
                     "<tr><td>盘口</td><td>B</td></tr></table>";
  for (int table = 0; table < 2; ++table) {
    html += "<table><tr><th>玩法</th><th>退水(%)</th><th>单注金额</th><th>单期金额</th></tr>";
    for (const auto& play : plays) {
      html += "<tr><td>" + play + "</td><td>1.5%</td><td>10,000</td><td>20000</td></tr>";
    }
    html += "</table>";
  }
  return memberPage("会员资料", html);
}

std::string FakeBettingSite::loginForm() { return kLoginForm; }

HttpRoute FakeBettingSite::loginAnswer(const ReceivedRequest& request, std::string_view member, std::string_view password,
                                       std::string_view home, const std::function<std::string()>& newSession) {
  if (queryValue(request.target, "account").value_or("") != member ||
      queryValue(request.target, "password").value_or("") != password) {
    return html(memberPage("登录", std::string("<p>账号或密码错误</p>") + kLoginForm));
  }
  HttpRoute route;
  route.status = 302;
  route.headers = {{"Location", std::string(home)},
                   {"Set-Cookie", "sid=" + newSession() + "; Path=/; Secure; HttpOnly; Max-Age=86400"}};
  return route;
}

void FakeBettingSite::withMemberPlatform(const std::function<void(MemberPlatform&)>& change) {
  std::lock_guard lock(*mutex_);
  change(*memberPlatform_);
}

void FakeBettingSite::serveMemberPlatform() { serveMemberPlatform(MemberPlatform{}); }

void FakeBettingSite::serveMemberPlatform(MemberPlatform platform) {
  withMemberPlatform([&](MemberPlatform& state) { state = std::move(platform); });
  auto state = memberPlatform_;
  auto mutex = mutex_;
  // The member of a request's session when the server still holds it, or empty.
  auto memberOf = [state, mutex](const ReceivedRequest& request) -> std::string {
    const auto sid = sessionOf(request);
    std::lock_guard lock(*mutex);
    const auto session = state->sessions.find(sid);
    return session == state->sessions.end() ? std::string() : session->second;
  };
  auto signedIn = [memberOf](const ReceivedRequest& request) -> bool { return !memberOf(request).empty(); };
  auto snapshot = [state, mutex] {
    std::lock_guard lock(*mutex);
    return *state;
  };
  on("/Login", [](const ReceivedRequest&) -> HttpRoute { return html(memberPage("登录", kLoginForm)); });
  on("/Login/Submit", [state, mutex, snapshot](const ReceivedRequest& request) -> HttpRoute {
    const auto now = snapshot();
    // The member the form names, when the platform has it; the first member otherwise.
    std::string member = now.member;
    std::string password = now.password;
    if (const auto named = now.otherMembers.find(queryValue(request.target, "account").value_or(""));
        named != now.otherMembers.end()) {
      member = named->first;
      password = named->second;
    }
    return loginAnswer(request, member, password, "/Home/Index", [&] {
      std::lock_guard lock(*mutex);
      const auto sid = "s" + std::to_string(++state->sessionCounter);
      state->sessions.emplace(sid, member);
      return sid;
    });
  });
  on("/Home/Index", [memberOf, snapshot](const ReceivedRequest& request) -> HttpRoute {
    const auto member = memberOf(request);
    if (member.empty()) return html(memberPage("登录", kLoginForm));
    const auto now = snapshot();
    return html(memberPage("首页", "<div>会员账号：" + member + "</div><div>可用额度：" + now.balance +
                                       "</div><a href=\"/BettingList/UnCheckBetting\">未结明细</a> " +
                                       logoutControlHtml(now.logoutControl)));
  });
  on("/BettingList/UnCheckBetting", [signedIn](const ReceivedRequest& request) -> HttpRoute {
    if (!signedIn(request)) return html(memberPage("登录", kLoginForm));
    return html(memberPage("未结明细", "<h2>未结明细</h2><a href=\"/member/exit\">退出</a>"));
  });
  auto exit = [state, mutex](const ReceivedRequest& request) -> HttpRoute {
    const auto sid = sessionOf(request);
    {
      std::lock_guard lock(*mutex);
      state->sessions.erase(sid);
    }
    return html(memberPage("登录", kLoginForm));
  };
  on("/member/exit", exit);
  on("/Account/Logout", exit);
  on("/Member/info", [memberOf, snapshot](const ReceivedRequest& request) -> HttpRoute {
    const auto member = memberOf(request);
    if (member.empty()) return html(memberPage("登录", kLoginForm), 401);
    return html(memberInformationPage(member, snapshot().plays));
  });
  on("/PlaceBet/QueryResult", [signedIn, snapshot](const ReceivedRequest& request) -> HttpRoute {
    const auto now = snapshot();
    HttpRoute route;
    route.headers = {{"Content-Type", "application/json"}};
    route.body = R"({"data":{"Result":"0","UnResult":"0","accountLimit":")" + now.balance + R"(","AccType":"1"}})";
    if (!signedIn(request) || now.queryResult == MemberPlatform::QueryResult::unauthorized) {
      route.status = 401;
      route.body = "{}";
    } else if (now.queryResult == MemberPlatform::QueryResult::challenge) {
      route.status = 403;
      route.body = "{}";
      route.headers.emplace_back("cf-mitigated", "challenge");
    } else if (now.queryResult == MemberPlatform::QueryResult::slow) {
      route.delay = now.slowDelay;
    }
    return route;
  });
  on("/health/expired", [](const ReceivedRequest&) -> HttpRoute {
    return html(memberPage("登录", std::string("<p>账号会话已超时，请重新登录</p>") + kLoginForm));
  });
  on("/health/takeover", [memberOf, snapshot](const ReceivedRequest& request) -> HttpRoute {
    auto member = memberOf(request);
    if (member.empty()) member = snapshot().member;
    return html(memberPage("首页", "<div>会员账号：" + member +
                                       "</div><p>您的账号已在其他地方登录</p><a href=\"/member/exit\">退出</a>"));
  });
  on("/health/challenge", [](const ReceivedRequest&) -> HttpRoute {
    return html(memberPage("安全验证", "<div id=\"challenge-form\" style=\"width:10px;height:10px\">请完成验证</div>"));
  });
}

}  // namespace orv::test
