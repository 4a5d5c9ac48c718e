// kit::http against real sockets on loopback: a local HTTPS server, microsocks and tinyproxy.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "AsyncTestSupport.h"
#include "kit/Http.h"
#include "support/LocalHttpsServer.h"
#include "support/LocalPorts.h"
#include "support/ProxyProcess.h"
#include "support/TestCertificate.h"

namespace orv::kit::http {
namespace {

using namespace std::chrono_literals;
using test::HttpRoute;
using test::LocalHttpsServer;
using test::ProxyProcess;
using test::TestCertificate;
using SteadyClock = std::chrono::steady_clock;

// Runs the request and returns the error code it fails with (the test fails if it succeeds).
HttpErrorCode failureOf(const HttpClient& client, const HttpRequest& request,
                        const HttpCancellation& cancellation = HttpCancellation()) {
  try {
    auto response = client.perform(request, cancellation);
    ADD_FAILURE() << "expected a failure, got status " << response.status;
  } catch (const HttpError& error) {
    return error.kind();
  }
  return HttpErrorCode::transferFailed;
}

HttpRoute answer(std::string body, int status = 200) {
  HttpRoute route;
  route.status = status;
  route.body = std::move(body);
  return route;
}

HttpRoute delayed(std::string body, std::chrono::milliseconds delay) {
  HttpRoute route = answer(std::move(body));
  route.delay = delay;
  return route;
}

HttpRoute unannounced(std::string body) {
  HttpRoute route = answer(std::move(body));
  route.omitContentLength = true;
  return route;
}

HttpRoute echo() {
  HttpRoute route;
  route.echo = true;
  return route;
}

ProxyProcess::Options proxyOptions(std::optional<ProxyProcess::Credentials> credentials,
                                   std::vector<std::uint16_t> connectPorts = {}) {
  ProxyProcess::Options options;
  options.credentials = std::move(credentials);
  options.connectPorts = std::move(connectPorts);
  return options;
}

class HttpNetTest : public ::testing::Test {
 protected:
  HttpNetTest() : server(certificate) {
    HttpRoute hello = answer("hello, world");
    hello.headers.emplace_back("X-Answer", "42");
    server.route("/hello", hello);
    server.route("/echo", echo());
    server.route("/slow", delayed("late", 3s));
    server.route("/big", answer(std::string(10'000, 'b')));
    server.route("/big-unannounced", unannounced(std::string(10'000, 'b')));
    server.route("/missing-length", unannounced("until close"));
    server.route("/teapot", answer("short and stout", 418));
  }

  HttpRequest get(std::string_view path, std::string_view host = "127.0.0.1") const {
    HttpRequest request;
    request.url = server.url(path, host);
    request.caPem = certificate.certificatePem();
    request.timeout = 10s;
    request.connectTimeout = 5s;
    return request;
  }

  TestCertificate certificate;
  TestCertificate otherCertificate;
  LocalHttpsServer server;
  HttpClient client;
};

TEST_F(HttpNetTest, GetReachesTheServerDirectly) {
  auto response = client.perform(get("/hello"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello, world");
  EXPECT_EQ(response.headers.get("x-answer"), "42");
  EXPECT_EQ(response.headers.get("X-ANSWER"), "42");
  EXPECT_EQ(response.headers.get("content-length"), "12");
  EXPECT_EQ(server.requestCount("/hello"), 1u);
}

TEST_F(HttpNetTest, HostNameIsCheckedAgainstTheCertificate) {
  EXPECT_EQ(client.perform(get("/hello", "localhost")).status, 200);

  TestCertificate elsewhere("elsewhere.test", {"DNS:elsewhere.test"});
  LocalHttpsServer other(elsewhere);
  other.route("/hello", answer("hi"));
  HttpRequest request;
  request.url = other.url("/hello");  // 127.0.0.1, not a name of the certificate
  request.caPem = elsewhere.certificatePem();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::tlsFailed);
}

TEST_F(HttpNetTest, CaFileWorksLikeCaPem) {
  HttpRequest request = get("/hello");
  request.caPem.reset();
  request.caFile = certificate.certificateFile().string();
  EXPECT_EQ(client.perform(request).body, "hello, world");
}

TEST_F(HttpNetTest, StatusOtherThan200IsAnAnswer) {
  auto response = client.perform(get("/teapot"));
  EXPECT_EQ(response.status, 418);
  EXPECT_EQ(response.body, "short and stout");
  EXPECT_EQ(client.perform(get("/nowhere")).status, 404);
}

TEST_F(HttpNetTest, PostSendsMethodHeadersAndBody) {
  HttpRequest request = get("/echo?x=1");
  request.method = HttpMethod::post;
  request.headers.add("Content-Type", "application/json");
  request.headers.add("X-Trace", "abc");
  request.body = R"({"stake":"10.50"})";
  auto response = client.perform(request);
  ASSERT_EQ(response.status, 200);
  auto echo = nlohmann::json::parse(response.body);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["path"], "/echo?x=1");
  EXPECT_EQ(echo["headers"]["content-type"], "application/json");
  EXPECT_EQ(echo["headers"]["x-trace"], "abc");
  EXPECT_FALSE(echo["headers"].contains("expect"));
  EXPECT_EQ(echo["body"], R"({"stake":"10.50"})");
}

TEST_F(HttpNetTest, OtherMethodsAreSentAsAsked) {
  for (HttpMethod method : {HttpMethod::put, HttpMethod::patch, HttpMethod::del, HttpMethod::get}) {
    HttpRequest request = get("/echo");
    request.method = method;
    request.body = method == HttpMethod::del ? "" : "payload";
    auto echo = nlohmann::json::parse(client.perform(request).body);
    EXPECT_EQ(echo["method"], std::string(toString(method)));
    EXPECT_EQ(echo["body"], request.body);
  }
  HttpRequest head = get("/hello");
  head.method = HttpMethod::head;
  auto response = client.perform(head);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "");
}

TEST_F(HttpNetTest, BodyEndingAtCloseIsRead) {
  auto response = client.perform(get("/missing-length"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "until close");
}

TEST_F(HttpNetTest, SelfSignedServerWithoutCaOrPinIsATlsFailure) {
  HttpRequest request = get("/hello");
  request.caPem.reset();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::tlsFailed);
}

TEST_F(HttpNetTest, WrongCaIsATlsFailure) {
  HttpRequest request = get("/hello");
  request.caPem = otherCertificate.certificatePem();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::tlsFailed);
}

TEST_F(HttpNetTest, RightPinWorksWithoutCa) {
  HttpRequest request = get("/hello");
  request.caPem.reset();
  request.pinnedLeafDer = certificate.der();
  EXPECT_EQ(client.perform(request).body, "hello, world");
}

TEST_F(HttpNetTest, PinWithoutCaSkipsTheHostNameCheck) {
  // The pinned certificate names only elsewhere.test; reached as 127.0.0.1 it still is the one.
  TestCertificate elsewhere("elsewhere.test", {"DNS:elsewhere.test"});
  LocalHttpsServer other(elsewhere);
  other.route("/hello", answer("hi"));
  HttpRequest request;
  request.url = other.url("/hello");
  request.pinnedLeafDer = elsewhere.der();
  EXPECT_EQ(client.perform(request).body, "hi");

  // With a CA as well, the normal checks apply too: the host name does not match.
  request.caPem = elsewhere.certificatePem();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::tlsFailed);
  EXPECT_EQ(other.requestCount(), 1u);
}

TEST_F(HttpNetTest, RightPinWithCaWorks) {
  HttpRequest request = get("/hello");
  request.pinnedLeafDer = certificate.der();
  EXPECT_EQ(client.perform(request).body, "hello, world");
}

TEST_F(HttpNetTest, WrongPinIsRefusedWithPinMismatch) {
  HttpRequest request = get("/hello");
  request.caPem.reset();
  request.pinnedLeafDer = otherCertificate.der();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::pinMismatch);

  // With a CA that trusts the server, a wrong pin still refuses: no fall-back to the CA alone.
  request.caPem = certificate.certificatePem();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::pinMismatch);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpNetTest, TimeoutAgainstASlowRouteInRealTime) {
  HttpRequest request = get("/slow");
  request.timeout = 500ms;
  auto start = SteadyClock::now();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::timeout);
  auto elapsed = SteadyClock::now() - start;
  EXPECT_GE(elapsed, 450ms);
  EXPECT_LT(elapsed, 2s);
}

TEST_F(HttpNetTest, ConnectTimeoutWhenTheServerNeverSpeaks) {
  test::SilentListener silent;
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  request.connectTimeout = 300ms;
  auto start = SteadyClock::now();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::timeout);
  EXPECT_LT(SteadyClock::now() - start, 2s);
}

TEST_F(HttpNetTest, CancellationFromAnotherThreadEndsASlowRequestPromptly) {
  HttpRequest request = get("/slow");
  HttpCancellation cancellation;
  auto start = SteadyClock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    cancellation.cancel();
  });
  EXPECT_EQ(failureOf(client, request, cancellation), HttpErrorCode::cancelled);
  auto elapsed = SteadyClock::now() - start;
  canceller.join();
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 1500ms);  // far sooner than the 3 s route (about 210 ms when idle)
  EXPECT_TRUE(cancellation.isCancelled());
}

TEST_F(HttpNetTest, StallLimitEndsAnAnswerThatStopsComing) {
  HttpRequest request = get("/slow");  // nothing flows for 3 s
  request.timeout = 10s;
  request.stallTimeout = 1s;
  auto start = SteadyClock::now();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::timeout);
  EXPECT_LT(SteadyClock::now() - start, 2800ms);
  request.stallTimeout = 5s;  // a limit longer than the pause lets the answer through
  EXPECT_EQ(client.perform(request).body, "late");
}

TEST_F(HttpNetTest, AwaitableRequestsRunAtOnceAndCancelPromptly) {
  boost::asio::io_context io;
  // Four slow requests on a context with one thread: they overlap instead of queueing.
  std::vector<std::shared_ptr<test::Outcome<HttpResponse>>> outcomes;
  auto start = SteadyClock::now();
  for (int i = 0; i < 4; ++i) {
    HttpRequest request = get("/slow");
    outcomes.push_back(test::spawn(io.get_executor(), client.performAsync(request)));
  }
  io.run();
  EXPECT_LT(SteadyClock::now() - start, 5s);
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(outcome->value->body, "late");
  }

  io.restart();
  boost::asio::cancellation_signal signal;
  auto cancelled = test::spawn(io.get_executor(), client.performAsync(get("/slow")), signal);
  boost::asio::steady_timer timer(io, 200ms);
  timer.async_wait([&](auto) { signal.emit(boost::asio::cancellation_type::terminal); });
  start = SteadyClock::now();
  io.run();
  EXPECT_LT(SteadyClock::now() - start, 2s);
  ASSERT_TRUE(cancelled->done);
  try {
    std::rethrow_exception(cancelled->error);
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpErrorCode::cancelled);
  }
}

TEST_F(HttpNetTest, CancelledTokenRefusesANewRequest) {
  HttpCancellation cancellation;
  HttpCancellation copy = cancellation;
  copy.cancel();
  EXPECT_EQ(failureOf(client, get("/hello"), cancellation), HttpErrorCode::cancelled);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpNetTest, ConcurrentRequestsFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        if (client.perform(get("/hello")).body == "hello, world") ++ok;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), 40);
}

TEST_F(HttpNetTest, TooLargeBodyIsRefused) {
  HttpRequest request = get("/big");
  request.maxResponseBodyBytes = 1000;
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::bodyTooLarge);  // announced by Content-Length
  request.url = server.url("/big-unannounced");
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::bodyTooLarge);  // counted while it arrives
  request.maxResponseBodyBytes = 10'000;
  EXPECT_EQ(client.perform(request).body.size(), 10'000u);  // exactly the limit is fine
}

TEST_F(HttpNetTest, ClosedPortIsAConnectFailure) {
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(test::unusedLocalPort()) + "/";
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::connectFailed);
}

TEST_F(HttpNetTest, BadUrlsAndHeaders) {
  HttpRequest request;
  request.url = "not a url";
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::badUrl);
  request.url = "ftp://127.0.0.1/file";
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::badUrl);
  request.url = "file:///etc/passwd";
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::badUrl);
  request = get("/echo");
  request.headers.add("X-Evil", "a\r\nInjected: yes");
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::badRequest);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpNetTest, PlainHttpServerWorks) {
  LocalHttpsServer plain;
  plain.route("/p", answer("plain"));
  HttpRequest request;
  request.url = plain.url("/p");
  EXPECT_EQ(client.perform(request).body, "plain");
}

// --- through real proxies ---------------------------------------------------------------------------

class HttpProxyNetTest : public HttpNetTest {
 protected:
  static HttpProxy proxyFor(const ProxyProcess& process, std::optional<std::string> user = {},
                            std::optional<std::string> password = {}) {
    HttpProxy proxy;
    proxy.kind = process.kind() == ProxyProcess::Kind::microsocks ? HttpProxy::Kind::socks5
                                                                  : HttpProxy::Kind::httpConnect;
    proxy.host = process.host();
    proxy.port = process.port();
    proxy.username = std::move(user);
    proxy.password = std::move(password);
    return proxy;
  }
};

TEST_F(HttpProxyNetTest, ThroughMicrosocksWithUsernameAndPassword) {
  ProxyProcess socks(ProxyProcess::Kind::microsocks,
                     proxyOptions(ProxyProcess::Credentials{"alice", "s3cret pw"}));
  HttpRequest request = get("/echo", "localhost");  // the name is resolved by the proxy
  request.proxy = proxyFor(socks, "alice", "s3cret pw");
  auto response = client.perform(request);
  ASSERT_EQ(response.status, 200) << socks.output();
  auto echo = nlohmann::json::parse(response.body);
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_FALSE(echo["headers"].contains("proxy-authorization"));
}

TEST_F(HttpProxyNetTest, MicrosocksWrongOrMissingPasswordIsARefusedAuthentication) {
  ProxyProcess socks(ProxyProcess::Kind::microsocks,
                     proxyOptions(ProxyProcess::Credentials{"alice", "right"}));
  HttpRequest request = get("/hello");
  request.proxy = proxyFor(socks, "alice", "wrong");
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::proxyAuthenticationRefused);
  request.proxy = proxyFor(socks);  // no credentials at all
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::proxyAuthenticationRefused);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpProxyNetTest, ThroughMicrosocksWithoutAuthenticationAndWithAPin) {
  ProxyProcess socks(ProxyProcess::Kind::microsocks, proxyOptions(std::nullopt));
  HttpRequest request = get("/hello");
  request.caPem.reset();
  request.pinnedLeafDer = certificate.der();
  request.proxy = proxyFor(socks);
  EXPECT_EQ(client.perform(request).body, "hello, world");
  request.pinnedLeafDer = otherCertificate.der();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::pinMismatch);
}

TEST_F(HttpProxyNetTest, ThroughTinyproxy) {
  ProxyProcess http(ProxyProcess::Kind::tinyproxy, proxyOptions(std::nullopt, {server.port()}));
  HttpRequest request = get("/hello", "localhost");
  request.proxy = proxyFor(http);
  auto response = client.perform(request);
  EXPECT_EQ(response.status, 200) << http.output();
  EXPECT_EQ(response.body, "hello, world");
  EXPECT_FALSE(response.headers.contains("proxy-agent"));  // the CONNECT answer's fields are not the answer's
}

TEST_F(HttpProxyNetTest, ThroughTinyproxyWithBasicAuth) {
  ProxyProcess http(ProxyProcess::Kind::tinyproxy,
                    proxyOptions(ProxyProcess::Credentials{"bob", "hunter2"}, {server.port()}));
  HttpRequest request = get("/echo");
  request.proxy = proxyFor(http, "bob", "hunter2");
  auto response = client.perform(request);
  ASSERT_EQ(response.status, 200) << http.output();
  auto echo = nlohmann::json::parse(response.body);
  EXPECT_FALSE(echo["headers"].contains("proxy-authorization"));  // stays with the proxy
}

TEST_F(HttpProxyNetTest, TinyproxyWrongOrMissingPasswordIsARefusedAuthentication) {
  ProxyProcess http(ProxyProcess::Kind::tinyproxy,
                    proxyOptions(ProxyProcess::Credentials{"bob", "hunter2"}, {server.port()}));
  auto expectProxyFailure = [&](const HttpRequest& request, const std::string& connectCode) {
    try {
      client.perform(request);
      ADD_FAILURE() << "expected a proxy failure";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.kind(), HttpErrorCode::proxyAuthenticationRefused) << error.what();
      EXPECT_NE(std::string(error.what()).find(connectCode), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find("wrong-pw"), std::string::npos)
          << "the password must not show";
    }
  };
  HttpRequest request = get("/hello");
  // tinyproxy 1.11 answers a CONNECT with wrong credentials with 401, one without any with 407.
  request.proxy = proxyFor(http, "bob", "wrong-pw");
  expectProxyFailure(request, "401");
  request.proxy = proxyFor(http);
  expectProxyFailure(request, "407");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpProxyNetTest, TinyproxyRefusesAPortNotAllowedForConnect) {
  ProxyProcess http(ProxyProcess::Kind::tinyproxy, proxyOptions(std::nullopt, {443}));
  HttpRequest request = get("/hello");
  request.proxy = proxyFor(http);
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::proxyFailed);
}

TEST_F(HttpProxyNetTest, UnreachableProxyIsAProxyFailure) {
  HttpRequest request = get("/hello");
  HttpProxy nowhere;
  nowhere.kind = HttpProxy::Kind::socks5;
  nowhere.host = "127.0.0.1";
  nowhere.port = test::unusedLocalPort();
  request.proxy = nowhere;
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::proxyFailed);
  request.proxy->kind = HttpProxy::Kind::httpConnect;
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::proxyFailed);
}

TEST_F(HttpProxyNetTest, TimeoutThroughAProxy) {
  ProxyProcess socks(ProxyProcess::Kind::microsocks, proxyOptions(std::nullopt));
  HttpRequest request = get("/slow");
  request.proxy = proxyFor(socks);
  request.timeout = 500ms;
  auto start = SteadyClock::now();
  EXPECT_EQ(failureOf(client, request), HttpErrorCode::timeout);
  EXPECT_LT(SteadyClock::now() - start, 2s);
}

}  // namespace
}  // namespace orv::kit::http
