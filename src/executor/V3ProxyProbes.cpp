#include "executor/V3ProxyProbes.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <memory>
#include <optional>

#include "history/Orvane2BCLCHealthProbe.h"
#include "kit/Channel.h"

namespace orv::executor {

namespace {

using Result = V3ProxyProbeResult;

// Lets exactly one of connected, error and limit end a probe. Touched only on the probe's strand.
// No coroutine is cancelled: the attempt is abandoned through its connector (its socket closed once),
// and a limit that finds the probe ended does nothing.
struct ProxyProbeFinishOnce {
  bool finished = false;
  std::shared_ptr<V3ProxyTCPAbandon> abandon = std::make_shared<V3ProxyTCPAbandon>();
  kit::Channel<Result> outcome{1};

  void finish(Result result) {
    if (finished) return;
    finished = true;
    if (*abandon) std::exchange(*abandon, nullptr)();
    outcome.trySend(result);
  }
};

}  // namespace

V3ProxyTCPConnector systemProxyTCPConnector() {
  return [](std::string host, std::uint16_t port,
            std::shared_ptr<V3ProxyTCPAbandon> abandon) -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    struct Attempt {
      explicit Attempt(asio::any_io_executor e) : resolver(e), socket(e) {}
      asio::ip::tcp::resolver resolver;
      asio::ip::tcp::socket socket;
    };
    auto attempt = std::make_shared<Attempt>(executor);
    *abandon = [attempt] {
      attempt->resolver.cancel();
      boost::system::error_code ignored;
      attempt->socket.close(ignored);
    };
    const auto endpoints =
        co_await attempt->resolver.async_resolve(host, std::to_string(port), asio::use_awaitable);
    co_await asio::async_connect(attempt->socket, endpoints, asio::use_awaitable);
  };
}

asio::awaitable<V3ProxyProbeResult> probeProxyTCPConnect(std::string host, std::uint16_t port, kit::Clock& clock,
                                                         V3ProxyTCPConnector connector) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto box = std::make_shared<ProxyProbeFinishOnce>();
  const auto start = clock.monotonicNow();
  asio::co_spawn(
      strand,
      [box, &clock, start, connector = std::move(connector), host = std::move(host),
       port]() -> asio::awaitable<void> {
        try {
          co_await connector(host, port, box->abandon);
        } catch (...) {
          box->finish(Result{Result::Kind::failed, 0});
          co_return;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start);
        box->finish(Result{Result::Kind::connected, std::max<std::int64_t>(0, elapsed.count())});
      },
      asio::detached);
  asio::co_spawn(
      strand,
      [box, &clock]() -> asio::awaitable<void> {
        try {
          co_await clock.sleepFor(kProxyTCPProbeLimit);
        } catch (...) {
          co_return;  // the clock went away
        }
        box->finish(Result{Result::Kind::timedOut, 0});
      },
      asio::detached);
  auto result = co_await box->outcome.receive();
  co_return result.value_or(Result{Result::Kind::failed, 0});
}

asio::awaitable<V3ProxyProbeResult> probeProxyHistoryRoute(history::BCLCEndpoints endpoints,
                                                           history::URLSessionBCLCTransport::Proxy proxy,
                                                           kit::Clock& clock) {
  auto transport = std::make_shared<history::URLSessionBCLCTransport>(std::move(endpoints), std::move(proxy),
                                                                      kProxyHistoryProbeTimeoutSeconds, clock);
  const auto probe = co_await history::Orvane2BCLCHealthProbe::run(transport, clock);
  if (probe.isHealthy) co_return Result{Result::Kind::connected, std::max<std::int64_t>(0, probe.elapsedMilliseconds)};
  if (probe.failure == history::BCLCHealthProbeFailure::timedOut) co_return Result{Result::Kind::timedOut, 0};
  co_return Result{Result::Kind::failed, 0};
}

}  // namespace orv::executor
