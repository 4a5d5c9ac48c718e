// The keno transport, client, hedging and probe against a fake keno service on loopback HTTPS, directly
// and through real proxies (tinyproxy, microsocks).
#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>

#include "../kit/AsyncTestSupport.h"
#include "HistoryTestSupport.h"
#include "history/HedgedBCLCTransport.h"
#include "history/Orvane2BCLCDrawProvider.h"
#include "history/Orvane2BCLCHealthProbe.h"
#include "history/Orvane2Draw.h"
#include "history/URLSessionBCLCTransport.h"
#include "hub/BrowserUserAgentIdentity.h"
#include "hub/HubSettings.h"
#include "kit/Text.h"
#include "kit/VirtualClock.h"
#include "support/FakeKenoService.h"
#include "support/LocalPorts.h"
#include "support/ProxyProcess.h"
#include "support/TempDir.h"

namespace orv::history {
namespace {

using namespace std::chrono_literals;
using orv::test::FakeKenoService;
using orv::test::HttpRoute;
using orv::test::ProxyProcess;
using Proxy = URLSessionBCLCTransport::Proxy;
using SteadyClock = std::chrono::steady_clock;

// Runs an awaitable to its end on a context of its own, in real time.
template <class T>
T runNow(asio::awaitable<T> operation) {
  asio::io_context io;
  auto outcome = orv::test::spawn(io.get_executor(), std::move(operation));
  io.run();
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

template <class E, class Action>
E failureOf(Action action) {
  try {
    action();
  } catch (const E& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "another error: " << other.what();
    throw;
  }
  ADD_FAILURE() << "expected a failure";
  throw std::logic_error("no failure");
}

std::string headerOf(const orv::test::ReceivedRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (kit::text::equalsIgnoringCase(key, name)) return value;
  }
  return "<none>";
}

ProxyProcess::Options proxyOptions(std::optional<ProxyProcess::Credentials> credentials, std::uint16_t port) {
  ProxyProcess::Options options;
  options.credentials = std::move(credentials);
  options.connectPorts = {port};
  return options;
}

Proxy proxyOf(const ProxyProcess& process, std::string user = {}, std::string password = {}) {
  return Proxy{process.kind() == ProxyProcess::Kind::microsocks ? Proxy::Kind::socks5 : Proxy::Kind::http,
               process.host(), process.port(), std::move(user), std::move(password)};
}

class KenoTransportNetTest : public ::testing::Test {
 protected:
  KenoTransportNetTest() { service.setNextDraw(3400000, FakeKenoService::oneToTwenty()); }

  BCLCEndpoints endpoints(std::string_view host = "127.0.0.1") const {
    return BCLCEndpoints{service.nextDrawBase(host), service.latestDrawsBase(host), service.caPem()};
  }
  std::shared_ptr<URLSessionBCLCTransport> route(std::optional<Proxy> proxy = std::nullopt, double timeout = 10) {
    return std::make_shared<URLSessionBCLCTransport>(endpoints(), std::move(proxy), timeout, wallClock);
  }

  FakeKenoService service;
  // Only its wall time is read (for "?_="); no sleeper.
  kit::VirtualClock wallClock{kit::Instant{1796506290.5}};
};

TEST_F(KenoTransportNetTest, LatestDrawDirectlyWithItsHeaders) {
  Orvane2BCLCClient client(route());
  const auto latest = runNow(client.fetchLatest());
  EXPECT_EQ(latest.period, 3400000);
  EXPECT_EQ(Orvane2Converter::compute(latest.numbers).resultText(), "7,3,9");

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/services2/keno/nextdraw/?_=1796506290500");
  EXPECT_EQ(headerOf(requests[0], "Cache-Control"), "no-cache");
  EXPECT_EQ(headerOf(requests[0], "User-Agent"), hub::BrowserUserAgentIdentity::fullUserAgent());
  EXPECT_EQ(headerOf(requests[0], "Accept").find("application/json"), std::string::npos);

  // The browser identity is worked out per request: a changed system version shows at once.
  auto settings = std::make_shared<kit::SettingsStore>();
  settings->set(hub::BrowserUserAgentIdentity::systemVersionSettingKey, "15.4.1");
  hub::useHubSettings(settings);
  runNow(client.warmUp());
  hub::useHubSettings(nullptr);
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(headerOf(service.requests()[1], "User-Agent"),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/15.4 Safari/605.1.15");
  EXPECT_EQ(headerOf(service.requests()[1], "Accept").find("application/json"), std::string::npos);
}

TEST_F(KenoTransportNetTest, ValidationOfTheNextDraw) {
  auto transport = route();
  auto numbers = FakeKenoService::oneToTwenty();
  numbers[19] = 5;  // a repeat
  service.setNextDraw(500, numbers);
  // The period is checked before the numbers.
  EXPECT_EQ(failureOf<BCLCResponseValidationError>([&] { runNow(transport->nextDrawXML(501)); }),
            BCLCResponseValidationError::stalePeriod(501, 500));
  EXPECT_EQ(failureOf<BCLCResponseValidationError>([&] { runNow(transport->nextDrawXML(500)); }),
            BCLCResponseValidationError::invalidNumbers(500));
  // Unvalidated, the same answer comes back and parses.
  EXPECT_EQ(runNow(Orvane2BCLCClient(transport).fetchLatest()).numbers, numbers);
}

TEST_F(KenoTransportNetTest, StatusesResetsAndMalformedAnswers) {
  auto transport = route();
  for (int status : {404, 503}) {
    HttpRoute refused;
    refused.status = status;
    refused.body = "nope";
    service.setNextDrawRoute(refused);
    const auto error = failureOf<BCLCURLError>([&] { runNow(transport->nextDrawXML()); });
    EXPECT_EQ(error.urlCode(), BCLCURLErrorCode::badServerResponse);
    EXPECT_EQ(error.status(), status);
  }
  HttpRoute empty;
  empty.status = 204;
  service.setNextDrawRoute(empty);
  EXPECT_EQ(runNow(transport->nextDrawXML()), "");  // a success here; parsing fails it
  EXPECT_EQ(failureOf<Orvane2BCLCParsingFailure>([&] { runNow(Orvane2BCLCClient(transport).fetchLatest()); }),
            Orvane2BCLCParsingFailure::badNextDraw());

  HttpRoute notUtf8;
  notUtf8.body = "<draw>1</draw>\xff\xfe";
  service.setNextDrawRoute(notUtf8);
  EXPECT_EQ(failureOf<Orvane2BCLCParsingFailure>([&] { runNow(transport->nextDrawXML()); }),
            Orvane2BCLCParsingFailure::badNextDraw());

  HttpRoute reset;
  reset.closeWithoutAnswer = true;
  service.setNextDrawRoute(reset);
  EXPECT_EQ(failureOf<BCLCURLError>([&] { runNow(transport->nextDrawXML()); }).urlCode(),
            BCLCURLErrorCode::networkConnectionLost);
  const auto probe = runNow(Orvane2BCLCHealthProbe::run(transport));
  EXPECT_EQ(probe.failure, BCLCHealthProbeFailure::cannotConnect);
}

TEST_F(KenoTransportNetTest, PagesCarryAcceptAndAreValidatedForOnePeriod) {
  auto transport = route();
  auto repeated = FakeKenoService::oneToTwenty();
  repeated[0] = 20;
  service.setPage(3, 0, {{3400002, FakeKenoService::oneToTwenty()}, {3400001, repeated}, {3400000, FakeKenoService::oneToTwenty()}});

  Orvane2BCLCClient client(transport);
  const auto rows = runNow(client.fetchPage(3, 0, 3400002));  // another row's bad numbers do not matter
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].numbers, repeated);
  EXPECT_EQ(failureOf<BCLCResponseValidationError>([&] { runNow(client.fetchPage(3, 0, 3400001)); }),
            BCLCResponseValidationError::invalidNumbers(3400001));
  EXPECT_EQ(failureOf<BCLCResponseValidationError>([&] { runNow(client.fetchPage(3, 0, 42)); }),
            BCLCResponseValidationError::missingPeriod(42));
  const auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().target, "/services2/keno/draw/latest/3/0?_=1796506290500");
  EXPECT_EQ(headerOf(requests.back(), "Accept"), "application/json");

  HttpRoute broken;
  broken.body = "[{\"drawNbr\":";
  service.setPageRoute(3, 0, broken);
  EXPECT_EQ(failureOf<Orvane2BCLCParsingFailure>([&] { runNow(client.fetchPage(3, 0)); }).failureCase(),
            Orvane2BCLCParsingFailure::Case::badJSON);
}

TEST_F(KenoTransportNetTest, TimeOutsAndTheStallLimit) {
  EXPECT_EQ(URLSessionBCLCTransport(endpoints(), std::nullopt, 5).resourceTimeout(), 30);
  EXPECT_EQ(URLSessionBCLCTransport(endpoints(), std::nullopt, 45).resourceTimeout(), 45);
  URLSessionBCLCTransport byDefault(endpoints(), std::nullopt);
  EXPECT_EQ(byDefault.requestTimeout(), 25);
  EXPECT_EQ(byDefault.resourceTimeout(), 30);

  // A stalled answer ends after the request time-out, long before the whole request's 30 s.
  service.setNextDraw(1, FakeKenoService::oneToTwenty(), 4s);
  auto transport = route(std::nullopt, 1);
  const auto start = SteadyClock::now();
  EXPECT_EQ(failureOf<BCLCURLError>([&] { runNow(transport->nextDrawXML()); }).urlCode(), BCLCURLErrorCode::timedOut);
  EXPECT_LT(SteadyClock::now() - start, 3s);
  EXPECT_EQ(runNow(Orvane2BCLCHealthProbe::run(transport)).failure, BCLCHealthProbeFailure::timedOut);
}

TEST_F(KenoTransportNetTest, ACancelledCallerGetsItsOwnCancellation) {
  service.setNextDraw(1, FakeKenoService::oneToTwenty(), 5s);
  auto transport = route();
  asio::io_context io;
  asio::cancellation_signal signal;
  auto outcome = orv::test::spawn(io.get_executor(), transport->nextDrawXML(), signal);
  asio::steady_timer timer(io, 200ms);
  timer.async_wait([&](auto) { signal.emit(asio::cancellation_type::terminal); });
  const auto start = SteadyClock::now();
  io.run();
  EXPECT_LT(SteadyClock::now() - start, 2s);
  EXPECT_TRUE(outcome->aborted());
}

TEST_F(KenoTransportNetTest, UnreachableRoutesAndBadAddresses) {
  BCLCEndpoints closed{"https://127.0.0.1:" + std::to_string(orv::test::unusedLocalPort()) + "/services2/keno/",
                       service.latestDrawsBase(), service.caPem()};
  auto transport = std::make_shared<URLSessionBCLCTransport>(closed, std::nullopt, 5);
  EXPECT_EQ(runNow(Orvane2BCLCHealthProbe::run(transport)).failure, BCLCHealthProbeFailure::cannotConnect);

  BCLCEndpoints bad{"ftp://nowhere/services2/keno/", service.latestDrawsBase(), service.caPem()};
  auto badTransport = std::make_shared<URLSessionBCLCTransport>(bad, std::nullopt, 5);
  EXPECT_EQ(failureOf<BCLCURLError>([&] { runNow(badTransport->nextDrawXML()); }).urlCode(), BCLCURLErrorCode::badURL);
  EXPECT_EQ(runNow(Orvane2BCLCHealthProbe::run(badTransport)).failure, BCLCHealthProbeFailure::network);

  HttpRoute serverError;
  serverError.status = 500;
  service.setNextDrawRoute(serverError);
  EXPECT_EQ(runNow(Orvane2BCLCHealthProbe::run(route())).failure, BCLCHealthProbeFailure::invalidResponse);
}

// --- through real proxies ------------------------------------------------------------------------------

TEST_F(KenoTransportNetTest, ThroughProxiesWithoutWithAndWithAWrongPassword) {
  for (auto kind : {ProxyProcess::Kind::tinyproxy, ProxyProcess::Kind::microsocks}) {
    const char* name = kind == ProxyProcess::Kind::tinyproxy ? "tinyproxy" : "microsocks";
    {
      ProxyProcess open(kind, proxyOptions(std::nullopt, service.port()));
      EXPECT_EQ(runNow(Orvane2BCLCClient(route(proxyOf(open))).fetchLatest()).period, 3400000) << name;
    }
    ProxyProcess guarded(kind, proxyOptions(ProxyProcess::Credentials{"keno", "s3cret-pw"}, service.port()));
    EXPECT_EQ(runNow(Orvane2BCLCClient(route(proxyOf(guarded, "keno", "s3cret-pw"))).fetchLatest()).period, 3400000)
        << name << guarded.output();
    const auto requestsBefore = service.requests().size();
    for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{{"keno", "wrong"}, {"", ""}}) {
      auto refused = route(proxyOf(guarded, user, password));
      EXPECT_EQ(failureOf<BCLCURLError>([&] { runNow(refused->nextDrawXML()); }).urlCode(),
                BCLCURLErrorCode::userAuthenticationRequired)
          << name << " user '" << user << "'";
      EXPECT_EQ(runNow(Orvane2BCLCHealthProbe::run(refused)).failure, BCLCHealthProbeFailure::authentication) << name;
    }
    EXPECT_EQ(service.requests().size(), requestsBefore) << name;  // nothing got through
  }
}

// A name that only the SOCKS5 proxy can resolve: the transport hands names to the proxy unresolved.
TEST(KenoProxyNameNetTest, ANameOnlyTheSocksProxyResolves) {
  constexpr const char* kHost = "keno.proxy-only.test";
  FakeKenoService service(kHost);
  service.setNextDraw(77, FakeKenoService::oneToTwenty());
  const BCLCEndpoints byName{service.nextDrawBase(kHost), service.latestDrawsBase(kHost), service.caPem()};

  auto direct = std::make_shared<URLSessionBCLCTransport>(byName, std::nullopt, 5);
  EXPECT_EQ(failureOf<BCLCURLError>([&] { runNow(direct->nextDrawXML()); }).urlCode(),
            BCLCURLErrorCode::cannotConnectToHost);

  // The resolver lies beside this program (named, not placed, at build time: the build folder's path
  // would make this file's compile differ in every clone).
  const auto resolver = std::filesystem::read_symlink("/proc/self/exe").parent_path() / ORV_PROXY_ONLY_RESOLVER;
  ::setenv("LD_PRELOAD", resolver.c_str(), 1);
  std::optional<ProxyProcess> socks;
  try {
    socks.emplace(ProxyProcess::Kind::microsocks, proxyOptions(ProxyProcess::Credentials{"n", "pw-n"}, service.port()));
  } catch (...) {
    ::unsetenv("LD_PRELOAD");
    throw;
  }
  ::unsetenv("LD_PRELOAD");
  auto proxied = std::make_shared<URLSessionBCLCTransport>(byName, proxyOf(*socks, "n", "pw-n"), 5);
  EXPECT_EQ(runNow(Orvane2BCLCClient(proxied).fetchLatest()).period, 77) << socks->output();
  EXPECT_EQ(service.requests().size(), 1u);
}

// Three routes (direct, tinyproxy and microsocks, both with passwords) each probe healthy; hedged, the
// primary answers the draw 1..20 as 7,3,9, and the draw provider over the same race files it once as
// "live".
TEST_F(KenoTransportNetTest, HedgedOverDirectTinyproxyAndMicrosocks) {
  ProxyProcess http(ProxyProcess::Kind::tinyproxy, proxyOptions(ProxyProcess::Credentials{"h", "pw-h"}, service.port()));
  ProxyProcess socks(ProxyProcess::Kind::microsocks,
                     proxyOptions(ProxyProcess::Credentials{"s", "pw-s"}, service.port()));
  std::vector<std::shared_ptr<BCLCTransport>> routes = {route(), route(proxyOf(http, "h", "pw-h")),
                                                        route(proxyOf(socks, "s", "pw-s"))};
  for (const auto& r : routes) {
    const auto probe = runNow(Orvane2BCLCHealthProbe::run(r));
    EXPECT_TRUE(probe.isHealthy) << (probe.failure ? toString(*probe.failure) : "");
  }
  std::vector<HedgeObservation> observations;
  auto hedged = std::make_shared<HedgedBCLCTransport>(
      routes, 0.8, [&](const HedgeObservation& observation) { observations.push_back(observation); }, nullptr);
  const auto latest = runNow(Orvane2BCLCClient(hedged).fetchLatest(3400000));
  EXPECT_EQ(Orvane2Converter::compute(latest.numbers).resultText(), "7,3,9");
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_TRUE(observations[0].summary().starts_with("主节点·")) << observations[0].summary();

  {
    orv::test::TempDir dir;
    asio::io_context io;
    auto store = Orvane2HistoryStore::open(io.get_executor(), dir.path() / "history.sqlite");
    const auto slot = kit::Instant::fromSecondsSince1970(1796506200.0);
    Orvane2BCLCDrawProvider provider(
        Orvane2BCLCDrawProvider::bclcSourceID(), Orvane2BCLCClient(hedged),
        [slot]() -> asio::awaitable<kit::Instant> { co_return slot; }, store, wallClock);
    for (int call = 0; call < 2; ++call) {
      const auto sample = test::await(io, provider.fetchLatestDraw());
      ASSERT_TRUE(sample);
      EXPECT_EQ(sample->period, "3400000");
      EXPECT_EQ(sample->resultText, "7,3,9");
    }
    EXPECT_EQ(test::await(io, store->count()), 1);
    const auto stored = test::await(io, store->record(3400000));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->source, "live");
    EXPECT_EQ(stored->openAt, slot);
    EXPECT_EQ(stored->raw20, FakeKenoService::oneToTwenty());
  }

  // With the primary stalled, a backup answers.
  service.setNextDraw(3400001, FakeKenoService::oneToTwenty(), 3s);
  observations.clear();
  auto slowPrimary = std::make_shared<URLSessionBCLCTransport>(endpoints(), std::nullopt, 10);
  std::vector<std::shared_ptr<BCLCTransport>> raced = {slowPrimary, routes[2]};
  HedgedBCLCTransport race(
      raced, 0.2, [&](const HedgeObservation& observation) { observations.push_back(observation); }, nullptr);
  const auto start = SteadyClock::now();
  EXPECT_EQ(Orvane2BCLCParsing::parseNextDraw(runNow(race.nextDrawXML())).period, 3400001);
  ASSERT_EQ(observations.size(), 1u);
  EXPECT_TRUE(observations[0].hedgeFired);
  EXPECT_GE(SteadyClock::now() - start, 2500ms);  // both routes reach the same slow service
}

}  // namespace
}  // namespace orv::history
