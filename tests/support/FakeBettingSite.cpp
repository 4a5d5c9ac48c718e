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
