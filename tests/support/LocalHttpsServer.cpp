// Asio SSL: slow to compile, keep this file to the server alone.
#include "support/LocalHttpsServer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/LoopbackServer.h"
#include "support/TestCertificate.h"

namespace orv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::string reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Parses the head of a request; no value if it is malformed.
std::optional<ReceivedRequest> parseHead(std::string_view head) {
  ReceivedRequest request;
  auto lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  auto firstSpace = requestLine.find(' ');
  auto secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
  request.method = std::string(requestLine.substr(0, firstSpace));
  request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
  }
  return request;
}

HttpRoute plainAnswer(int status, std::string body) {
  HttpRoute route;
  route.status = status;
  route.body = std::move(body);
  return route;
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

struct LocalHttpsServer::Impl {
  // Declared before the io_context: connections still pending when it is destroyed use it.
  std::optional<asio::ssl::context> tls;
  LoopbackServer loop;

  mutable std::mutex mutex;
  std::map<std::string, HttpRoute> routes;
  std::vector<ReceivedRequest> received;

  std::optional<HttpRoute> routeFor(const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = routes.find(path);
    if (it == routes.end()) return std::nullopt;
    return it->second;
  }

  void start() {
    loop.start([this](tcp::socket socket) {
      if (tls) {
        asio::co_spawn(loop.io(), serveTls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(loop.io(), servePlain(std::move(socket)), asio::detached);
      }
    });
  }

  asio::awaitable<void> serveTls(tcp::socket socket) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    auto [ec] =
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;  // e.g. a client that refused our certificate
    co_await exchange(stream);
    co_await closeTls(stream);
  }

  asio::awaitable<void> servePlain(tcp::socket socket) {
    co_await exchange(socket);
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

  // Reads one request and answers it.
  template <class Stream>
  asio::awaitable<void> exchange(Stream& stream) {
    std::string buffer;
    auto [ec, headLength] =
        co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer, kMaxHeaderBytes), "\r\n\r\n",
                                        asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto parsed = parseHead(std::string_view(buffer).substr(0, headLength));
    if (!parsed) {
      co_await respond(stream, plainAnswer(400, "bad request"));
      co_return;
    }
    ReceivedRequest request = std::move(*parsed);
    std::size_t contentLength = 0;
    for (const auto& [name, value] : request.headers) {
      if (lower(name) == "content-length") {
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), contentLength);
        if (error != std::errc() || end != value.data() + value.size()) co_return;
      }
    }
    if (contentLength > kMaxBodyBytes) co_return;
    request.body = buffer.substr(headLength);
    if (request.body.size() < contentLength) {
      std::size_t missing = contentLength - request.body.size();
      std::string more(missing, '\0');
      auto [readError, count] =
          co_await asio::async_read(stream, asio::buffer(more), asio::as_tuple(asio::use_awaitable));
      if (readError) co_return;
      request.body += more.substr(0, count);
    }
    request.body.resize(contentLength);
    {
      std::lock_guard lock(mutex);
      received.push_back(request);
    }

    auto route = routeFor(pathOf(request.target));
    if (!route) {
      co_await respond(stream, plainAnswer(404, "not found"));
      co_return;
    }
    if (route->delay.count() > 0) {
      asio::steady_timer timer(loop.io());
      timer.expires_after(route->delay);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    if (route->closeWithoutAnswer) co_return;
    if (route->echo) {
      nlohmann::json headers = nlohmann::json::object();
      for (const auto& [name, value] : request.headers) headers[lower(name)] = value;
      nlohmann::json echo = {
          {"method", request.method}, {"path", request.target}, {"headers", headers}, {"body", request.body}};
      route->body = echo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      route->headers.emplace_back("Content-Type", "application/json");
    }
    if (request.method == "HEAD") route->omitContentLength = false;
    co_await respond(stream, *route, request.method == "HEAD");
  }

  template <class Stream>
  asio::awaitable<void> respond(Stream& stream, const HttpRoute& route, bool headOnly = false) {
    std::string out = "HTTP/1.1 " + std::to_string(route.status) + " " + reasonOf(route.status) + "\r\n";
    for (const auto& [name, value] : route.headers) out += name + ": " + value + "\r\n";
    if (!route.omitContentLength) out += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!headOnly) out += route.body;
    co_await asio::async_write(stream, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
  }
};

LocalHttpsServer::LocalHttpsServer(const TestCertificate& certificate) : impl_(std::make_unique<Impl>()) {
  impl_->tls.emplace(asio::ssl::context::tls_server);
  impl_->tls->use_certificate_chain(asio::buffer(certificate.certificatePem()));
  impl_->tls->use_private_key(asio::buffer(certificate.privateKeyPem()), asio::ssl::context::pem);
  impl_->start();
}

LocalHttpsServer::LocalHttpsServer() : impl_(std::make_unique<Impl>()) { impl_->start(); }

LocalHttpsServer::~LocalHttpsServer() { impl_->loop.stop(); }

void LocalHttpsServer::route(std::string path, HttpRoute route) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[std::move(path)] = std::move(route);
}

std::uint16_t LocalHttpsServer::port() const { return impl_->loop.port(); }

bool LocalHttpsServer::isTls() const { return impl_->tls.has_value(); }

std::string LocalHttpsServer::url(std::string_view path, std::string_view host) const {
  return std::string(isTls() ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port()) +
         std::string(path);
}

std::size_t LocalHttpsServer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received.size();
}

std::size_t LocalHttpsServer::requestCount(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::size_t count = 0;
  for (const auto& request : impl_->received) {
    if (pathOf(request.target) == path) ++count;
  }
  return count;
}

std::vector<ReceivedRequest> LocalHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

}  // namespace orv::test
