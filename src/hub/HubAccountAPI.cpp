#include "hub/HubAccountAPI.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "kit/Http.h"
#include "kit/Json.h"
#include "kit/TaskSet.h"
#include "kit/Url.h"

namespace orv::hub {

namespace json = kit::json;
namespace http = kit::http;

namespace {

[[noreturn]] void throwAborted() { throw boost::system::system_error(asio::error::operation_aborted); }

asio::awaitable<void> throwIfCancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) throwAborted();
}

// One request on the blocking pool. Cancelling the awaiting coroutine cancels the transfer (the
// request then fails with HttpErrorCode::cancelled).
asio::awaitable<http::HttpResponse> performOnPool(asio::any_io_executor pool, http::HttpRequest request) {
  using Result = std::optional<http::HttpResponse>;
  auto initiation = [](auto handler, asio::any_io_executor pool, http::HttpRequest request) {
    http::HttpCancellation cancellation;
    auto slot = asio::get_associated_cancellation_slot(handler);
    // The slot is emitted and cleared on the awaiting coroutine's executor only.
    if (slot.is_connected()) slot.assign([cancellation](asio::cancellation_type) { cancellation.cancel(); });
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(pool, [handler = std::move(handler), work = std::move(work), request = std::move(request),
                      cancellation]() mutable {
      std::exception_ptr error;
      Result result;
      try {
        result = http::HttpClient().perform(request, cancellation);
      } catch (...) {
        error = std::current_exception();
      }
      auto executor = work.get_executor();
      asio::post(executor, [handler = std::move(handler), error, result = std::move(result)]() mutable {
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.clear();
        std::move(handler)(error, std::move(result));
      });
      work.reset();
    });
  };
  Result result = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Result)>(
      initiation, asio::use_awaitable, std::move(pool), std::move(request));
  co_return std::move(*result);
}

std::chrono::milliseconds millisecondsOf(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::milliseconds(1);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, 86400.0) * 1000)));
}

asio::awaitable<void> answerDropped(asio::awaitable<json::Value> request) {
  (void)co_await std::move(request);
}

json::Value answerObject(const std::string& body) {
  try {
    json::Value value = json::parse(body);
    if (value.isObject()) return value;
  } catch (const std::exception&) {
  }
  return json::Value::object();
}

const std::string* textMember(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member && member->isString() ? &member->asString() : nullptr;
}

// A number with a whole value in 0…65535.
std::optional<std::uint16_t> wholePort(const json::Value* value) {
  if (!value || !value->isNumber()) return std::nullopt;
  try {
    const std::int64_t whole = value->asInt64();  // dataCorrupted for a fraction
    if (whole < 0 || whole > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(whole);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<HubServerAddress> loginAnswerServers(const json::Value& list) {
  std::vector<HubServerAddress> out;
  for (const json::Value& entry : list.asArray()) {
    if (!entry.isObject()) continue;
    const std::string* host = textMember(entry, "host");
    auto port = wholePort(entry.find("port"));
    if (!host || !port) continue;
    HubServerAddress server;
    server.host = *host;
    server.port = *port;
    if (const std::string* id = textMember(entry, "id")) server.id = *id;
    server.statusPort = wholePort(entry.find("status_port"));
    out.push_back(std::move(server));
  }
  return out;
}

}  // namespace

HubAccountError::HubAccountError(std::string code, std::string message)
    : kit::Error(std::move(code), std::move(message)) {}

std::shared_ptr<HubAccountAPI> HubAccountAPI::fromShared(asio::any_io_executor executor,
                                                         asio::any_io_executor blockingPool) {
  auto directory = HubServerDirectory::shared();
  if (!directory) return nullptr;
  return std::make_shared<HubAccountAPI>(std::move(executor), std::move(blockingPool), *directory);
}

HubAccountAPI::HubAccountAPI(asio::any_io_executor executor, asio::any_io_executor blockingPool,
                             const HubServerDirectory& directory, double requestTimeout)
    : Actor(std::move(executor)),
      blockingPool_(std::move(blockingPool)),
      servers_(directory.loginOrderedServers()),
      certificate_(directory.certificateData()),
      requestTimeout_(requestTimeout) {}

std::optional<std::string> HubAccountAPI::base(const HubServerAddress& server) {
  const std::uint32_t apiPort = server.statusPort ? *server.statusPort : std::uint32_t{server.port} + 1;
  if (apiPort < 1 || apiPort > 65535 || server.host.empty()) return std::nullopt;
  const bool ipv6 = server.host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + server.host + "]" : server.host;
  std::string text = "https://" + host + ":" + std::to_string(apiPort);
  auto url = kit::Url::parse(text);
  if (!url || url->host != host || url->port != apiPort || url->userInfo || !url->path.empty() || url->query ||
      url->fragment) {
    return std::nullopt;
  }
  return text;
}

void HubAccountAPI::remember(const HubServerAddress& server) {
  HubServerDirectory::setLastGoodServerKey(HubServerDirectory::key(server));
}

HubSession HubAccountAPI::session(const json::Value& answer) {
  HubSession out = json::decode<HubSession>(answer);
  if (const json::Value* servers = answer.find("servers"); servers && servers->isArray()) {
    HubServerDirectory::persistServers(loginAnswerServers(*servers));
  }
  if (out.status.empty()) out.status = "active";
  return out;
}

asio::awaitable<std::vector<HubServerAddress>> HubAccountAPI::serverOrder() {
  return kit::holding(shared_from_this(), onStrand(serversOnStrand()));
}

asio::awaitable<std::vector<HubServerAddress>> HubAccountAPI::serversOnStrand() { co_return servers_; }

asio::awaitable<json::Value> HubAccountAPI::post(std::string path, Body body) {
  // The request holds the service: one let go while its answer is awaited goes once the request ends.
  return kit::holding(shared_from_this(), onStrand(postOnStrand(std::move(path), std::move(body))));
}

asio::awaitable<HubSession> HubAccountAPI::postForSession(std::string path, Body body) {
  return sessionFrom(post(std::move(path), std::move(body)));
}

asio::awaitable<HubSession> HubAccountAPI::sessionFrom(asio::awaitable<json::Value> request) {
  json::Value answer = co_await std::move(request);
  co_return session(answer);
}

asio::awaitable<json::Value> HubAccountAPI::postOnStrand(std::string path, Body body) {
  if (servers_.empty()) throw HubAccountError("no_server", "没有可用的服务器");
  json::Value bodyObject = json::Value::object();
  for (auto& [key, value] : body) bodyObject.set(key, json::Value(value));
  const std::string bodyText = json::write(bodyObject);
  double timeout = requestTimeout_;
  if (path == "/login/google") timeout = std::max(timeout, googleLoginMinimumTimeout);

  const auto wrap = [this](std::int64_t i) {
    const auto n = static_cast<std::int64_t>(servers_.size());
    return static_cast<std::size_t>(((i % n) + n) % n);
  };
  HubServerAddress current = servers_[wrap(index_)];
  std::optional<std::string> lastError;
  std::size_t attempts = 0;
  while (attempts < servers_.size() + 2) {
    ++attempts;
    co_await throwIfCancelled();
    const auto moveOn = [&] {
      index_ = static_cast<std::int64_t>(wrap(index_ + 1));
      current = servers_[static_cast<std::size_t>(index_)];
    };
    auto address = base(current);
    if (!address) {
      lastError = "服务器地址无效（" + current.host + "）";
      moveOn();
      continue;
    }
    http::HttpRequest request;
    request.method = http::HttpMethod::post;
    request.url = *address + path;
    request.headers.set("Content-Type", "application/json");
    request.body = bodyText;
    request.timeout = millisecondsOf(timeout);
    request.connectTimeout = request.timeout;
    request.maxResponseBodyBytes = 1024 * 1024;
    // Pinned: the leaf alone decides, never a retry without the pin. Otherwise the system's store
    // with the host name check.
    request.pinnedLeafDer = certificate_;

    http::HttpResponse response;
    try {
      response = co_await performOnPool(blockingPool_, std::move(request));
    } catch (const http::HttpError& error) {
      if (error.kind() == http::HttpErrorCode::cancelled) throwAborted();
      lastError = error.message();
      if (servers_.empty()) throw HubAccountError("no_server", "没有可用的服务器");
      moveOn();
      continue;
    }
    if (servers_.empty()) throw HubAccountError("no_server", "没有可用的服务器");
    const json::Value answer = answerObject(response.body);

    if (response.status == 409) {
      const json::Value* redirect = answer.find("redirect");
      const json::Value* primary = redirect && redirect->isObject() ? redirect->find("primary") : nullptr;
      const std::string* primaryHost = primary && primary->isObject() ? textMember(*primary, "host") : nullptr;
      if (primaryHost) {
        std::vector<HubServerAddress> announced;
        if (const json::Value* list = redirect->find("servers"); list && list->isArray()) {
          for (const json::Value& entry : list->asArray()) {
            if (auto server = HubServerAddress::parseAny(entry)) announced.push_back(std::move(*server));
          }
        }
        if (!announced.empty() && announced != servers_) {
          servers_ = announced;
          HubServerDirectory::persistServers(announced);
        }
        std::optional<HubServerAddress> target;
        auto inList = std::find_if(servers_.begin(), servers_.end(),
                                   [&](const HubServerAddress& s) { return s.host == *primaryHost; });
        if (inList != servers_.end()) {
          target = *inList;
          index_ = inList - servers_.begin();
        } else {
          target = HubServerAddress::parseAny(*primary);
        }
        if (target) {
          current = std::move(*target);
          continue;
        }
      }
    }
    if (response.status >= 400) {
      const std::string status = std::to_string(response.status);
      const std::string* code = textMember(answer, "error");
      const std::string* message = textMember(answer, "message");
      throw HubAccountError(code ? *code : "http_" + status, message ? *message : code ? *code : "HTTP " + status);
    }
    remember(current);
    co_return answer;
  }
  std::string message = "服务器连不上（已试 " + std::to_string(servers_.size()) + " 台）";
  if (lastError) message += "：" + *lastError;
  throw HubAccountError("no_server", std::move(message));
}

asio::awaitable<std::string> HubAccountAPI::googleClientID() {
  return kit::holding(shared_from_this(), onStrand(googleClientIDOnStrand()));
}

asio::awaitable<std::string> HubAccountAPI::googleClientIDOnStrand() {
  bool answered = false;
  const std::vector<HubServerAddress> servers = servers_;
  for (const HubServerAddress& server : servers) {
    co_await throwIfCancelled();
    auto address = base(server);
    if (!address) continue;
    http::HttpRequest request;
    request.method = http::HttpMethod::get;
    request.url = *address + "/login/google/config";
    request.timeout = millisecondsOf(requestTimeout_);
    request.connectTimeout = request.timeout;
    request.maxResponseBodyBytes = 1024 * 1024;
    request.pinnedLeafDer = certificate_;
    http::HttpResponse response;
    try {
      response = co_await performOnPool(blockingPool_, std::move(request));
    } catch (const http::HttpError& error) {
      if (error.kind() == http::HttpErrorCode::cancelled) throwAborted();
      continue;
    }
    answered = true;
    const json::Value answer = answerObject(response.body);
    if (const std::string* id = textMember(answer, "client_id")) {
      remember(server);
      co_return *id;
    }
  }
  if (answered) throw HubAccountError("no_google", "服务器没有配置谷歌登录");
  throw HubAccountError("no_server", "服务器连不上，暂时不能用 Google 登录");
}

asio::awaitable<HubSession> HubAccountAPI::loginPassword(std::string username, std::string password) {
  return postForSession("/login/password", {{"username", std::move(username)}, {"password", std::move(password)}});
}

asio::awaitable<HubSession> HubAccountAPI::refresh(std::string username, std::string token) {
  return postForSession("/login/refresh", {{"username", std::move(username)}, {"token", std::move(token)}});
}

asio::awaitable<HubSession> HubAccountAPI::changePassword(std::string username, std::string token,
                                                          std::string current, std::string newPassword) {
  return postForSession("/login/change_password", {{"username", std::move(username)},
                                                   {"token", std::move(token)},
                                                   {"current", std::move(current)},
                                                   {"new", std::move(newPassword)}});
}

asio::awaitable<void> HubAccountAPI::sendCode(std::string email, std::string purpose, std::string username) {
  return answerDropped(post(
      "/login/email/send",
      {{"email", std::move(email)}, {"purpose", std::move(purpose)}, {"username", std::move(username)}}));
}

asio::awaitable<HubSession> HubAccountAPI::registerEmail(std::string email, std::string code, std::string nickname,
                                                         std::string password) {
  return postForSession("/login/email/register", {{"email", std::move(email)},
                                                  {"code", std::move(code)},
                                                  {"nickname", std::move(nickname)},
                                                  {"password", std::move(password)}});
}

asio::awaitable<HubSession> HubAccountAPI::resetPassword(std::string username, std::string email, std::string code,
                                                         std::string password) {
  return postForSession("/login/email/reset", {{"username", std::move(username)},
                                               {"email", std::move(email)},
                                               {"code", std::move(code)},
                                               {"password", std::move(password)}});
}

asio::awaitable<HubSession> HubAccountAPI::loginGoogle(std::string code, std::string verifier,
                                                       std::string redirectURI) {
  return postForSession("/login/google", {{"code", std::move(code)},
                                          {"code_verifier", std::move(verifier)},
                                          {"redirect_uri", std::move(redirectURI)}});
}

}  // namespace orv::hub
