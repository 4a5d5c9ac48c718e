// The Google sign-in's loopback listener with a raw socket as the browser. Time-outs run on a virtual
// clock; the sockets run for real on the same io_context, pumped by the test.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <future>
#include <regex>

#include "hub/GoogleSignIn.h"
#include "kit/Url.h"
#include "kit/VirtualClock.h"
#include "support/Patience.h"

namespace orv::hub {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

// What the browser got: the whole answer, or "" when the connection closed unanswered; "refused"
// when nothing listens.
struct BrowserVisit {
  std::future<std::string> answer;
};

class GoogleSignInNetTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (waitSignal) {
      flow.reset();
      pump([] { return false; }, 20ms);
    }
  }

  template <class Predicate>
  bool pump(Predicate predicate, std::chrono::milliseconds limit = ::orv::test::kPatience) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > end) return false;
      io.restart();
      io.run_for(2ms);
    }
    clock.runUntilIdle();
    return true;
  }

  template <class T>
  T run(asio::awaitable<T> operation) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
      failure = e;
      if (!e) result = std::move(value);
      done = true;
    });
    EXPECT_TRUE(pump([&] { return done; }));
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
  void run(asio::awaitable<void> operation) {
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr) { done = true; });
    EXPECT_TRUE(pump([&] { return done; }));
  }

  GoogleSignIn::Started startFlow() {
    flow = GoogleSignIn::create(io.get_executor(), clock, "https://accounts.example/o/oauth2/v2/auth");
    started = run(flow->start("client-1.apps"));
    port = run(flow->port());
    auto url = kit::Url::parse(started.authorizationURL);
    std::smatch match;
    std::string query = url->query.value_or("");
    if (std::regex_search(query, match, std::regex("state=([^&]*)"))) state = match[1];
    return started;
  }

  // A browser on its own thread: connects, sends `request` (nothing when empty), reads to the end.
  // With `go`, it connects at once but sends only when `go` is ready.
  std::future<std::string> visit(std::string request, bool closeAtOnce = false,
                                 std::shared_future<void> go = {}) {
    return std::async(std::launch::async, [port = port, request = std::move(request), closeAtOnce, go] {
      asio::io_context client;
      tcp::socket socket(client);
      boost::system::error_code ec;
      socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
      if (ec) return std::string("refused");
      if (go.valid()) go.wait();
      if (!request.empty()) asio::write(socket, asio::buffer(request), ec);
      if (closeAtOnce) {
        socket.shutdown(tcp::socket::shutdown_send, ec);
      }
      std::string answer;
      asio::read(socket, asio::dynamic_buffer(answer), ec);
      return answer;
    });
  }

  std::string finishVisit(std::future<std::string>& visit) {
    EXPECT_TRUE(pump([&] { return visit.wait_for(0s) == std::future_status::ready; }));
    return visit.get();
  }

  std::string callback(const std::string& query) { return "GET /callback?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

  // Starts waitForCode; the outcome lands in `outcome` ("code:<c>" or "error:<code>").
  void beginWait(double timeout) {
    waitSignal = std::make_unique<asio::cancellation_signal>();
    asio::co_spawn(io, flow->waitForCode(timeout),
                   asio::bind_cancellation_slot(
                       waitSignal->slot(), asio::bind_executor(io, [this](std::exception_ptr e, std::string code) {
                         if (!e) {
                           outcome = "code:" + code;
                           return;
                         }
                         try {
                           std::rethrow_exception(e);
                         } catch (const HubAccountError& error) {
                           outcome = "error:" + error.code();
                         } catch (const std::exception& error) {
                           outcome = std::string("other:") + error.what();
                         }
                       })));
    pump([] { return false; }, 20ms);
  }

  std::string waitAgain(double timeout = 180) {
    try {
      return "code:" + run(flow->waitForCode(timeout));
    } catch (const HubAccountError& error) {
      return "error:" + error.code();
    }
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<GoogleSignIn> flow;
  GoogleSignIn::Started started;
  std::uint16_t port = 0;
  std::string state;
  std::unique_ptr<asio::cancellation_signal> waitSignal;
  std::optional<std::string> outcome;
};

const std::string kSuccessAnswer = GoogleSignIn::answer(true);
const std::string kFailureAnswer = GoogleSignIn::answer(false);

TEST_F(GoogleSignInNetTest, StartBuildsTheVerifierStateAndUrl) {
  startFlow();
  const std::regex alphabet("[A-Za-z0-9_-]*");
  EXPECT_EQ(started.verifier.size(), 86u);
  EXPECT_EQ(state.size(), 32u);
  EXPECT_TRUE(std::regex_match(started.verifier, alphabet));
  EXPECT_TRUE(std::regex_match(state, alphabet));
  const std::string challenge = GoogleSignIn::codeChallenge(started.verifier);
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_EQ(started.redirectURI, "http://127.0.0.1:" + std::to_string(port) + "/callback");
  EXPECT_NE(port, 0);
  EXPECT_EQ(started.authorizationURL,
            "https://accounts.example/o/oauth2/v2/auth?client_id=client-1.apps&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                std::to_string(port) +
                "%2Fcallback&response_type=code&scope=openid%20email%20profile&code_challenge=" + challenge +
                "&code_challenge_method=S256&state=" + state + "&prompt=select_account");
  // A second flow gets other values.
  auto other = GoogleSignIn::create(io.get_executor(), clock);
  auto otherStarted = run(other->start("c"));
  EXPECT_NE(otherStarted.verifier, started.verifier);
  EXPECT_EQ(otherStarted.authorizationURL.rfind("https://accounts.google.com/o/oauth2/v2/auth?client_id=c&", 0), 0u);
}

TEST_F(GoogleSignInNetTest, BadRequestsGetTheFailurePageAndTheFlowWaitsOn) {
  startFlow();
  beginWait(180);
  const std::string bad[] = {
      callback("state=wrong&code=abc"),
      callback("state=" + state + "&code="),
      callback("state=" + state + "&error=access_denied"),
      "GET /favicon.ico HTTP/1.1\r\n\r\n",
      callback("state=" + state + "&code=a&code=b"),
  };
  for (const auto& request : bad) {
    auto v = visit(request);
    EXPECT_EQ(finishVisit(v), kFailureAnswer) << request;
  }
  EXPECT_FALSE(outcome);
  auto good = visit(callback("state=" + state + "&code=4%2F0AbC"));
  EXPECT_EQ(finishVisit(good), kSuccessAnswer);
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, "code:4/0AbC");
  // The listener is closed once the outcome is there, and the outcome stays.
  auto late = visit(callback("state=" + state + "&code=again"));
  EXPECT_EQ(finishVisit(late), "refused");
  EXPECT_EQ(waitAgain(), "code:4/0AbC");
}

TEST_F(GoogleSignInNetTest, CodesBeforeTheWaitAreKeptAndTheLastWins) {
  startFlow();
  auto first = visit(callback("state=" + state + "&code=first"));
  EXPECT_EQ(finishVisit(first), kSuccessAnswer);
  auto second = visit(callback("state=" + state + "&code=second"));
  EXPECT_EQ(finishVisit(second), kSuccessAnswer);
  EXPECT_EQ(waitAgain(), "code:second");
  EXPECT_EQ(run(flow->port()), 0);
}

TEST_F(GoogleSignInNetTest, TimeOutOnTheClockThenLaterCodesAreDropped) {
  startFlow();
  beginWait(1);
  clock.advance(999ms);
  EXPECT_FALSE(outcome);
  clock.advance(1ms);
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, "error:timeout");
  EXPECT_EQ(waitAgain(), "error:timeout");
  auto late = visit(callback("state=" + state + "&code=late"));
  EXPECT_EQ(finishVisit(late), "refused");
}

TEST_F(GoogleSignInNetTest, CancellingTheWaitingCoroutineCancelsTheFlow) {
  startFlow();
  beginWait(180);
  waitSignal->emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, "error:cancelled");
  EXPECT_EQ(run(flow->port()), 0);
  EXPECT_EQ(waitAgain(), "error:cancelled");
  // No time-out fires later.
  clock.advance(200s);
  EXPECT_EQ(waitAgain(), "error:cancelled");
}

TEST_F(GoogleSignInNetTest, CancelBeforeAnyWaitFinishesTheFlow) {
  startFlow();
  run(flow->cancel());
  EXPECT_EQ(waitAgain(), "error:cancelled");
  auto late = visit(callback("state=" + state + "&code=x"));
  EXPECT_EQ(finishVisit(late), "refused");
}

TEST_F(GoogleSignInNetTest, ConnectionsThatSayNothingUsableGetNoAnswer) {
  startFlow();
  beginWait(180);
  auto empty = visit("", true);
  EXPECT_EQ(finishVisit(empty), "");
  auto binary = visit(std::string("GET /callback?\xff\xfe HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(finishVisit(binary), "");
  // A silent connection is closed after ten seconds of clock time.
  auto silent = visit("");
  pump([] { return false; }, 50ms);
  EXPECT_NE(silent.wait_for(0s), std::future_status::ready);
  clock.advance(9s);
  pump([] { return false; }, 20ms);
  EXPECT_NE(silent.wait_for(0s), std::future_status::ready);
  clock.advance(1s);
  EXPECT_EQ(finishVisit(silent), "");
  EXPECT_FALSE(outcome);
  auto good = visit(callback("state=" + state + "&code=ok"));
  EXPECT_EQ(finishVisit(good), kSuccessAnswer);
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, "code:ok");
}

// A connection accepted before the flow finished is still answered; its code is dropped.
TEST_F(GoogleSignInNetTest, ConnectionAcceptedBeforeTheEndIsAnsweredButItsCodeDropped) {
  startFlow();
  beginWait(180);
  std::promise<void> go;
  auto early = visit(callback("state=" + state + "&code=early"), false, go.get_future().share());
  pump([] { return false; }, 50ms);  // accepted, nothing sent yet
  auto winner = visit(callback("state=" + state + "&code=winner"));
  EXPECT_EQ(finishVisit(winner), kSuccessAnswer);
  ASSERT_TRUE(pump([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, "code:winner");
  auto refused = visit(callback("state=" + state + "&code=x"));
  EXPECT_EQ(finishVisit(refused), "refused");
  go.set_value();
  EXPECT_EQ(finishVisit(early), kSuccessAnswer);
  EXPECT_EQ(waitAgain(), "code:winner");
}

}  // namespace
}  // namespace orv::hub
