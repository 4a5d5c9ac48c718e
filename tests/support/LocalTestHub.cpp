// Asio SSL: slow to compile, keep this file to the hub alone.
#include "support/LocalTestHub.h"

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "kit/Json.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificate.h"

namespace orv::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

std::optional<std::string> typeOf(const std::string& line) {
  try {
    auto value = kit::json::parse(line);
    if (const auto* type = value.find("type"); type && type->isString()) return type->asString();
  } catch (const kit::Error&) {
  }
  return std::nullopt;
}

}  // namespace

struct LocalTestHub::Impl {
  using Stream = asio::ssl::stream<tcp::socket>;

  struct Session : std::enable_shared_from_this<Session> {
    Session(Impl& hub, tcp::socket socket) : hub(hub), stream(std::move(socket), hub.tls), timer(hub.loop.io()) {}
    Impl& hub;
    Stream stream;
    std::deque<std::string> outbox;
    bool writing = false;
    bool open = true;
    asio::steady_timer timer;

    template <class Op>
    auto onStream(Op&& op) {
      return hub.options.plain ? op(stream.next_layer()) : op(stream);
    }

    void send(std::string bytes) {
      if (!open) return;
      outbox.push_back(std::move(bytes));
      if (!writing) asio::co_spawn(hub.loop.io(), writeLoop(shared_from_this()), asio::detached);
    }

    static asio::awaitable<void> writeLoop(std::shared_ptr<Session> self) {
      self->writing = true;
      while (!self->outbox.empty() && self->open) {
        std::string bytes = std::move(self->outbox.front());
        self->outbox.pop_front();
        error_code ec;
        if (self->hub.options.plain) {
          std::tie(ec, std::ignore) = co_await asio::async_write(self->stream.next_layer(), asio::buffer(bytes),
                                                                 asio::as_tuple(asio::use_awaitable));
        } else {
          std::tie(ec, std::ignore) =
              co_await asio::async_write(self->stream, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
        }
        if (ec) break;
      }
      self->writing = false;
    }

    void close(bool withReset) {
      if (!open) return;
      open = false;
      error_code ignored;
      auto& socket = stream.lowest_layer();
      if (withReset) socket.set_option(asio::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
    }
  };

  explicit Impl(Options o) : options(std::move(o)) {}

  // Declared before the loop: sessions still pending when the io_context goes use it.
  asio::ssl::context tls{asio::ssl::context::tls_server};
  Options options;  // the answer fields are guarded by `mutex`
  LoopbackServer loop;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> lines;
  std::size_t accepted = 0;
  bool reading = true;
  std::vector<std::weak_ptr<Session>> sessions;  // touched on the hub's thread only

  template <class F>
  void update(F f) {
    {
      std::lock_guard lock(mutex);
      f();
    }
    changed.notify_all();
  }

  void start() {
    loop.start([this](tcp::socket socket) {
      update([&] { ++accepted; });
      socket.set_option(tcp::no_delay(true));
      auto session = std::make_shared<Session>(*this, std::move(socket));
      sessions.push_back(session);
      asio::co_spawn(loop.io(), run(session), asio::detached);
    });
  }

  std::shared_ptr<Session> newest() {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
      if (auto session = it->lock(); session && session->open) return session;
    }
    return nullptr;
  }

  asio::awaitable<void> run(std::shared_ptr<Session> session) {
    if (!options.plain) {
      auto [ec] = co_await session->stream.async_handshake(asio::ssl::stream_base::server,
                                                           asio::as_tuple(asio::use_awaitable));
      if (ec) {
        session->close(false);
        co_return;
      }
    }
    std::string buffer;
    for (;;) {
      bool isReading;
      {
        std::lock_guard lock(mutex);
        isReading = reading;
      }
      if (!isReading) {
        session->timer.expires_after(std::chrono::milliseconds(20));
        co_await session->timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (!session->open) co_return;
        continue;
      }
      error_code ec;
      std::size_t length = 0;
      auto dynamic = asio::dynamic_buffer(buffer, 64 * 1024 * 1024);
      if (options.plain) {
        std::tie(ec, length) = co_await asio::async_read_until(session->stream.next_layer(), dynamic, '\n',
                                                               asio::as_tuple(asio::use_awaitable));
      } else {
        std::tie(ec, length) =
            co_await asio::async_read_until(session->stream, dynamic, '\n', asio::as_tuple(asio::use_awaitable));
      }
      if (ec) {
        session->close(false);
        co_return;
      }
      std::string line = buffer.substr(0, length - 1);
      buffer.erase(0, length);
      update([&] { lines.push_back(line); });
      answer(*session, line);
    }
  }

  void answer(Session& session, const std::string& line) {
    auto type = typeOf(line);
    if (!type) return;
    std::optional<std::string> reply;
    {
      std::lock_guard lock(mutex);
      if (*type == "hello" && options.answerWelcome) {
        reply = R"({"v":1,"type":"welcome","data":)" + options.welcomeData + "}";
      } else if (*type == "register" && options.answerRegistered) {
        reply = R"({"v":1,"type":"registered","data":)" + options.registeredData + "}";
      } else if (*type == "ping" && options.answerPong) {
        reply = R"({"v":1,"type":"pong","data":)" + options.pongData + "}";
      }
    }
    if (reply) session.send(*reply + "\n");
  }

  template <class F>
  void onHubThread(F f) {
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    asio::post(loop.io(), [&] {
      f();
      std::lock_guard lock(doneMutex);
      done = true;
      doneChanged.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneChanged.wait_for(lock, std::chrono::seconds(5), [&] { return done; });
  }
};

LocalTestHub::LocalTestHub(const TestCertificate& certificate, Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->options.plain = false;
  impl_->tls.use_certificate_chain_file(certificate.certificateFile().string());
  impl_->tls.use_private_key_file(certificate.privateKeyFile().string(), asio::ssl::context::pem);
  impl_->start();
}

LocalTestHub::LocalTestHub(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->options.plain = true;
  impl_->start();
}

LocalTestHub::~LocalTestHub() { impl_->loop.stop(); }

std::uint16_t LocalTestHub::port() const { return impl_->loop.port(); }

void LocalTestHub::setAnswerWelcome(bool answer, std::string data) {
  impl_->update([&] {
    impl_->options.answerWelcome = answer;
    impl_->options.welcomeData = std::move(data);
  });
}

void LocalTestHub::setAnswerPong(bool answer, std::string data) {
  impl_->update([&] {
    impl_->options.answerPong = answer;
    impl_->options.pongData = std::move(data);
  });
}

void LocalTestHub::setReading(bool reading) {
  impl_->update([&] { impl_->reading = reading; });
}

void LocalTestHub::sendRaw(std::string bytes) {
  impl_->onHubThread([&] {
    if (auto session = impl_->newest()) session->send(std::move(bytes));
  });
}

void LocalTestHub::sendSplit(const std::string& line, std::size_t at) {
  std::string whole = line + "\n";
  at = std::min(at, whole.size());
  std::string first = whole.substr(0, at);
  std::string second = whole.substr(at);
  impl_->onHubThread([&] {
    auto session = impl_->newest();
    if (!session) return;
    session->send(std::move(first));
    // The second half follows after a short pause on the hub's own timer, as a separate segment.
    auto timer = std::make_shared<asio::steady_timer>(impl_->loop.io(), std::chrono::milliseconds(30));
    timer->async_wait([timer, session, second](const error_code&) { session->send(second); });
  });
}

void LocalTestHub::reset() {
  impl_->onHubThread([&] {
    if (auto session = impl_->newest()) session->close(true);
  });
}

std::vector<std::string> LocalTestHub::lines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

std::vector<std::string> LocalTestHub::linesOfType(const std::string& type) const {
  std::vector<std::string> out;
  for (const auto& line : lines()) {
    if (typeOf(line) == type) out.push_back(line);
  }
  return out;
}

void LocalTestHub::sendEnvelope(const Envelope& envelope) {
  kit::json::Value line = kit::json::Value::object();
  line.set("v", 1);
  line.set("type", envelope.type);
  if (envelope.group) line.set("group", *envelope.group);
  if (envelope.role) line.set("role", *envelope.role);
  if (envelope.node) line.set("node", *envelope.node);
  if (envelope.id) line.set("id", *envelope.id);
  if (envelope.period) line.set("period", *envelope.period);
  line.set("data", kit::json::parse(envelope.data));
  sendLine(kit::json::write(line));
}

void LocalTestHub::sendRoster(const std::vector<std::pair<std::string, std::string>>& online) {
  kit::json::Value peers = kit::json::Value::array();
  for (const auto& [role, node] : online) {
    kit::json::Value peer = kit::json::Value::object();
    peer.set("role", role);
    peer.set("node", node);
    peers.push(std::move(peer));
  }
  kit::json::Value data = kit::json::Value::object();
  data.set("online", std::move(peers));
  kit::json::Value line = kit::json::Value::object();
  line.set("v", 1);
  line.set("type", "roster");
  line.set("data", std::move(data));
  sendLine(kit::json::write(line));
}

std::optional<std::int64_t> LocalTestHub::helloSince() const {
  const auto hellos = linesOfType("hello");
  if (hellos.empty()) return std::nullopt;
  try {
    const auto json = kit::json::parse(hellos.back());
    const auto* data = json.find("data");
    const auto* since = data ? data->find("since") : nullptr;
    if (!since) return std::nullopt;
    return since->asInt64();
  } catch (const kit::json::Error&) {
    return std::nullopt;
  }
}

std::size_t LocalTestHub::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

bool LocalTestHub::waitFor(const std::function<bool(const std::vector<std::string>&, std::size_t)>& predicate,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return predicate(impl_->lines, impl_->accepted); });
}

}  // namespace orv::test
