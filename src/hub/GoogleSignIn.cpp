#include "hub/GoogleSignIn.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "kit/Base64.h"
#include "kit/Crypto.h"
#include "kit/TaskSet.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::hub {

using tcp = asio::ip::tcp;

namespace {

HubAccountError loopbackError() { return HubAccountError("loopback", "本机回环端口打不开"); }
HubAccountError timeoutError() { return HubAccountError("timeout", "等浏览器授权超时，请重试"); }
HubAccountError cancelledError() { return HubAccountError("cancelled", "已取消 Google 登录"); }

std::string randomValue(std::size_t bytes) { return GoogleSignIn::base64URL(kit::crypto::randomBytes(bytes)); }

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(separator, start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + separator.size();
  }
  return pieces;
}

void closeQuietly(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

const std::string_view GoogleSignIn::successPage =
    "<html><meta charset=utf-8><body style='font-family:-apple-system;text-align:center;padding-top:80px'>"
    "<h2>登录成功</h2><p>可以关闭这个页面，回到程序。</p></body></html>";
const std::string_view GoogleSignIn::failurePage =
    "<html><meta charset=utf-8><body style='font-family:-apple-system;text-align:center;padding-top:80px'>"
    "<h2>授权没有完成</h2><p>回到程序重试。</p></body></html>";

std::shared_ptr<GoogleSignIn> GoogleSignIn::create(asio::any_io_executor executor, kit::Clock& clock,
                                                   std::string authorizationEndpoint) {
  return std::make_shared<GoogleSignIn>(std::move(executor), clock, std::move(authorizationEndpoint));
}

GoogleSignIn::GoogleSignIn(asio::any_io_executor executor, kit::Clock& clock, std::string authorizationEndpoint)
    : Actor(std::move(executor)), clock_(clock), authorizationEndpoint_(std::move(authorizationEndpoint)) {}

GoogleSignIn::~GoogleSignIn() {
  // The tasks hold the flow weakly; cancelling them here only hurries their end.
  acceptTask_.cancel();
  timeoutTask_.cancel();
  for (auto& connection : connections_) connection.cancel();
}

std::string GoogleSignIn::base64URL(std::span<const std::uint8_t> bytes) { return kit::base64::encodeUrl(bytes); }

std::string GoogleSignIn::codeChallenge(std::string_view verifier) {
  const auto digest = kit::crypto::sha256(verifier);
  return base64URL(digest);
}

std::optional<std::string> GoogleSignIn::codeFromRequest(std::string_view request, std::string_view expectedState) {
  const auto lines = splitDroppingEmpty(request, "\r\n");
  const std::string_view requestLine = lines.empty() ? std::string_view() : lines.front();
  const auto words = splitDroppingEmpty(requestLine, " ");
  if (words.size() < 2) return std::nullopt;
  auto url = kit::Url::parse("http://127.0.0.1" + std::string(words[1]));
  if (!url || url->path != "/callback") return std::nullopt;

  std::optional<std::string> state;
  std::optional<std::string> code;
  std::set<std::string> seen;
  if (url->query) {
    for (std::string_view item : splitDroppingEmpty(*url->query, "&")) {
      const std::size_t equals = item.find('=');
      auto name = kit::percentDecode(item.substr(0, equals));
      auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                    : kit::percentDecode(item.substr(equals + 1));
      if (!name || !value || !kit::text::isValidUtf8(*name) || !kit::text::isValidUtf8(*value)) return std::nullopt;
      if (!seen.insert(*name).second) return std::nullopt;  // a parameter named twice
      if (*name == "state") state = std::move(*value);
      if (*name == "code") code = std::move(*value);
    }
  }
  if (!state || *state != expectedState || !code || code->empty()) return std::nullopt;
  return code;
}

std::string GoogleSignIn::answer(bool success) {
  const std::string_view body = success ? successPage : failurePage;
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

asio::awaitable<GoogleSignIn::Started> GoogleSignIn::start(std::string clientID) {
  return kit::holding(shared_from_this(), onStrand(startOnStrand(std::move(clientID))));
}

asio::awaitable<std::string> GoogleSignIn::waitForCode(double timeout) {
  return kit::holding(shared_from_this(), onStrand(waitOnStrand(timeout)));
}

asio::awaitable<void> GoogleSignIn::cancel() {
  return kit::holding(shared_from_this(), onStrand(cancelOnStrand()));
}

asio::awaitable<void> GoogleSignIn::stop() {
  return kit::holding(shared_from_this(), onStrand(stopOnStrand()));
}

asio::awaitable<std::uint16_t> GoogleSignIn::port() {
  return kit::holding(shared_from_this(), onStrand(portOnStrand()));
}

asio::awaitable<GoogleSignIn::Started> GoogleSignIn::startOnStrand(std::string clientID) {
  // Random first: a generator that fails leaves nothing half made.
  const std::string verifier = randomValue(64);
  const std::string challenge = codeChallenge(verifier);
  state_ = randomValue(24);

  stopListener();  // a second start replaces the first listener
  auto listener = std::make_shared<tcp::acceptor>(strand());
  listener->open(tcp::v4());
  listener->bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  listener->listen();
  listener_ = listener;
  boost::system::error_code ec;
  const auto endpoint = listener->local_endpoint(ec);
  if (ec || endpoint.port() == 0) {
    stopListener();
    throw loopbackError();
  }
  acceptTask_ = kit::Task::start(strand(), acceptLoop(weak_from_this(), listener), "google.loopback");

  Started started;
  started.redirectURI = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/callback";
  started.verifier = verifier;
  const std::pair<std::string_view, std::string> parameters[] = {
      {"client_id", clientID},
      {"redirect_uri", started.redirectURI},
      {"response_type", "code"},
      {"scope", "openid email profile"},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
      {"state", state_},
      {"prompt", "select_account"},
  };
  std::string url = authorizationEndpoint_;
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [name, value] : parameters) {
    url += separator;
    url += std::string(name) + "=" + kit::percentEncode(value);
    separator = '&';
  }
  started.authorizationURL = std::move(url);
  co_return started;
}

asio::awaitable<std::string> GoogleSignIn::waitOnStrand(double timeout) {
  if (finished_) co_return take(*finished_);
  if (!std::isfinite(timeout) || timeout < 0) timeout = 0;
  timeoutTask_ = kit::Task::start(strand(), timeoutBody(weak_from_this(), &clock_, timeout), "google.timeout");
  if (pendingCode_) {
    std::string code = std::move(*pendingCode_);
    pendingCode_.reset();
    finish(code);
    co_return take(*finished_);
  }
  auto waiter = std::make_shared<asio::steady_timer>(strand(), asio::steady_timer::time_point::max());
  waiter_ = waiter;
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() == asio::cancellation_type::none) {
    try {
      co_await waiter->async_wait(asio::as_tuple(asio::use_awaitable));
    } catch (const boost::system::system_error&) {
      // Cancelled just as the wait began.
    }
  }
  if (waiter_ == waiter) waiter_.reset();
  // Woken without an outcome: the awaiting coroutine was cancelled.
  if (!finished_) finish(cancelledError());
  co_return take(*finished_);
}

asio::awaitable<void> GoogleSignIn::cancelOnStrand() {
  finish(cancelledError());
  co_return;
}

asio::awaitable<void> GoogleSignIn::stopOnStrand() {
  stopListener();
  co_return;
}

asio::awaitable<std::uint16_t> GoogleSignIn::portOnStrand() {
  if (!listener_) co_return std::uint16_t{0};
  boost::system::error_code ec;
  const auto endpoint = listener_->local_endpoint(ec);
  co_return ec ? std::uint16_t{0} : endpoint.port();
}

std::string GoogleSignIn::take(const Outcome& outcome) {
  if (const auto* error = std::get_if<HubAccountError>(&outcome)) throw *error;
  return std::get<std::string>(outcome);
}

void GoogleSignIn::finish(Outcome outcome) {
  if (finished_) return;
  finished_ = std::move(outcome);
  timeoutTask_.cancel();
  timeoutTask_ = kit::Task();
  stopListener();
  if (waiter_) {
    auto waiter = std::move(waiter_);
    waiter_.reset();
    waiter->cancel();
  }
}

void GoogleSignIn::stopListener() {
  if (!listener_) return;
  boost::system::error_code ignored;
  listener_->close(ignored);
  listener_.reset();
  acceptTask_.cancel();
}

void GoogleSignIn::deliver(std::string code) {
  if (finished_) return;
  if (waiter_) {
    finish(std::move(code));
  } else {
    pendingCode_ = std::move(code);
  }
}

void GoogleSignIn::handle(tcp::socket socket) {
  connections_.remove_if([](const kit::Task& task) { return !task.isRunning(); });
  connections_.push_back(
      kit::Task::start(strand(), serveConnection(weak_from_this(), &clock_, std::move(socket)), "google.conn"));
}

asio::awaitable<void> GoogleSignIn::acceptLoop(std::weak_ptr<GoogleSignIn> weak, std::shared_ptr<tcp::acceptor> listener) {
  for (;;) {
    auto [ec, socket] = co_await listener->async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    self->handle(std::move(socket));
  }
}

asio::awaitable<void> GoogleSignIn::serveConnection(std::weak_ptr<GoogleSignIn> weak, kit::Clock* clock,
                                                    tcp::socket socket) {
  using namespace asio::experimental::awaitable_operators;
  std::string request(maxRequestBytes, '\0');
  auto first = co_await (socket.async_read_some(asio::buffer(request), asio::as_tuple(asio::use_awaitable)) ||
                         clock->sleepFor(kit::durationFromSeconds(connectionSilenceLimit)));
  if (first.index() != 0) {  // silent too long
    closeQuietly(socket);
    co_return;
  }
  const auto [readError, count] = std::get<0>(first);
  request.resize(count);
  std::optional<std::string> code;
  {
    auto self = weak.lock();
    if (!self || count == 0 || !kit::text::isValidUtf8(request)) {
      closeQuietly(socket);
      co_return;
    }
    code = codeFromRequest(request, self->state_);
  }
  const std::string reply = answer(code.has_value());
  co_await asio::async_write(socket, asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
  closeQuietly(socket);
  if (!code) co_return;
  if (auto self = weak.lock()) self->deliver(std::move(*code));
}

asio::awaitable<void> GoogleSignIn::timeoutBody(std::weak_ptr<GoogleSignIn> weak, kit::Clock* clock, double seconds) {
  co_await clock->sleepFor(kit::durationFromSeconds(seconds));
  auto self = weak.lock();
  if (!self) co_return;
  self->finish(timeoutError());
}

}  // namespace orv::hub
