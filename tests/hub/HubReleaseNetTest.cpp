// Releasing the hub client, the account service and the Google sign-in while their work is suspended:
// on a network answer that never comes, on a wait on the clock, on a request queued on the blocking
// pool, or on a call that has not reached the strand yet. Nothing resumes into a released object
// (ASan shows it), each goes once its work has unwound, and no timer is left behind.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "hub/GoogleSignIn.h"
#include "hub/HubAccountAPI.h"
#include "hub/HubClient.h"
#include "hub/HubSettings.h"
#include "kit/Base64.h"
#include "kit/VirtualClock.h"
#include "support/Patience.h"
#include "support/TestCertificate.h"

namespace orv::hub {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

enum class HubWait { networkAnswer, clockWait, poolRequest, callNotYetRun };

std::string describeHubWait(HubWait kind) {
  switch (kind) {
    case HubWait::networkAnswer:
      return "networkAnswer";
    case HubWait::clockWait:
      return "clockWait";
    case HubWait::poolRequest:
      return "poolRequest";
    case HubWait::callNotYetRun:
      return "callNotYetRun";
  }
  return "?";
}

// A loopback listener that takes connections and never says a word; it sees when the peer closes.
struct MuteListener {
  explicit MuteListener(boost::asio::io_context& io) : acceptor(io, {ip::make_address("127.0.0.1"), 0}) {
    accept();
  }
  void accept() {
    acceptor.async_accept([this](boost::system::error_code error, ip::tcp::socket socket) {
      if (error) return;
      accepted = std::move(socket);
      accepted->async_read_some(
          boost::asio::buffer(buffer), [this](boost::system::error_code e, std::size_t) {
            if (e) closed = true;  // the first bytes (a TLS hello) are read and left unanswered
            if (!e) readOn();
          });
    });
  }
  void readOn() {
    accepted->async_read_some(boost::asio::buffer(buffer), [this](boost::system::error_code e, std::size_t) {
      if (e) {
        closed = true;
      } else {
        readOn();
      }
    });
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }

  ip::tcp::acceptor acceptor;
  std::optional<ip::tcp::socket> accepted;
  std::array<char, 4096> buffer{};
  bool closed = false;
};

// A loopback port that refuses connections.
std::uint16_t refusingPort(boost::asio::io_context& io) {
  ip::tcp::acceptor probe(io, {ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

struct CallOutcome {
  bool done = false;
  std::exception_ptr error;
};

template <class T>
std::shared_ptr<CallOutcome> spawnCall(boost::asio::io_context& io, asio::awaitable<T> call) {
  auto outcome = std::make_shared<CallOutcome>();
  asio::co_spawn(io, std::move(call), [outcome](std::exception_ptr error, auto&&...) {
    outcome->error = error;
    outcome->done = true;
  });
  return outcome;
}

std::string errorCode(const std::exception_ptr& error) {
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const HubAccountError& e) {
    return e.code();
  } catch (const std::exception& e) {
    return e.what();
  }
}

class HubReleaseNetTest : public ::testing::TestWithParam<HubWait> {
 protected:
  void SetUp() override {
    useHubSettings(std::make_shared<kit::SettingsStore>());
    HubServerDirectory::setShared(std::nullopt);
  }
  void TearDown() override { HubServerDirectory::setShared(std::nullopt); }

  // Runs the service context on real time (sockets are real) until `done` holds.
  template <class Pred>
  bool pumpUntil(Pred done, std::chrono::milliseconds limit = test::kPatience) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
      io.restart();
      io.run_for(2ms);
    }
    return done();
  }
  void expectNoTimerLeft() {
    clock.advance(600s);
    pumpUntil([] { return false; }, 20ms);
    EXPECT_EQ(clock.sleeperCount(), 0u) << describeHubWait(GetParam());
  }

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  test::TestCertificate certificate;
};

// ---- The hub client ---------------------------------------------------------------------------

using HubClientReleaseNetTest = HubReleaseNetTest;

TEST_P(HubClientReleaseNetTest, AClientLetGoIsFreedAndNeverResumedInto) {
  const HubWait kind = GetParam();
  MuteListener listener(io);
  const std::uint16_t port = kind == HubWait::clockWait ? refusingPort(io) : listener.port();
  HubClientConfiguration c("127.0.0.1", port, "group1", HubRole::scheduler, "node1", "token1");
  c.servers = {HubServerAddress{std::string("s1"), "127.0.0.1", port, std::nullopt}};
  c.certificateDER = certificate.der();
  auto client = HubClient::create(io.get_executor(), std::move(c), 0, HubClientEnvironment{&clock, {}, {}});
  std::weak_ptr<HubClient> gone = client;
  auto started = spawnCall(io, client->start());
  ASSERT_TRUE(pumpUntil([&] { return started->done; }));

  std::shared_ptr<CallOutcome> call;
  switch (kind) {
    case HubWait::networkAnswer:
      ASSERT_TRUE(
          pumpUntil([&] { return listener.accepted.has_value(); }));  // the TLS hello waits unanswered
      break;
    case HubWait::clockWait: {
      // Refused at once: the reconnect waits on the clock.
      auto refused = [&] {
        auto snapshot = spawnCall(io, [](std::shared_ptr<HubClient> c) -> asio::awaitable<void> {
          auto s = co_await c->snapshot();
          if (!s.lastDisconnect) throw std::runtime_error("not yet");
        }(client));
        pumpUntil([&] { return snapshot->done; });
        return !snapshot->error;
      };
      ASSERT_TRUE(pumpUntil(refused));
      ASSERT_GT(clock.sleeperCount(), 0u);
      break;
    }
    case HubWait::callNotYetRun:
      call = spawnCall(io, client->snapshot());  // its step on the strand has not run yet
      break;
    case HubWait::poolRequest:
      FAIL() << "not a wait of the client";
  }
  client.reset();
  if (call) {
    ASSERT_TRUE(pumpUntil([&] { return call->done; }));
    EXPECT_FALSE(call->error);
  }
  EXPECT_TRUE(pumpUntil([&] { return gone.expired(); }));
  if (kind == HubWait::networkAnswer) EXPECT_TRUE(pumpUntil([&] { return listener.closed; }));
  expectNoTimerLeft();
}

INSTANTIATE_TEST_SUITE_P(EachWait, HubClientReleaseNetTest,
                         ::testing::Values(HubWait::networkAnswer, HubWait::clockWait,
                                           HubWait::callNotYetRun),
                         [](const auto& info) { return describeHubWait(info.param); });

// ---- The account service ----------------------------------------------------------------------

using HubAccountAPIReleaseNetTest = HubReleaseNetTest;

TEST_P(HubAccountAPIReleaseNetTest, AServiceLetGoWhileARequestIsUnderWayGoesWhenTheRequestEnds) {
  const HubWait kind = GetParam();
  MuteListener listener(io);
  // The answer of a mute server never comes: the request's time-out ends it.
  const std::uint16_t apiPort = kind == HubWait::networkAnswer ? listener.port() : refusingPort(io);
  HubServerDirectory directory;
  directory.servers = {
      HubServerAddress{std::nullopt, "127.0.0.1", static_cast<std::uint16_t>(apiPort - 1), std::nullopt}};
  directory.certificateDER = kit::base64::encode(certificate.der());
  boost::asio::io_context queued;  // a blocking pool that runs only when the test says so
  boost::asio::thread_pool running(1);
  asio::any_io_executor blocking = running.get_executor();
  if (kind == HubWait::poolRequest) blocking = queued.get_executor();
  auto api = std::make_shared<HubAccountAPI>(io.get_executor(), blocking, directory, 0.5);
  std::weak_ptr<HubAccountAPI> gone = api;

  std::shared_ptr<CallOutcome> call;
  switch (kind) {
    case HubWait::networkAnswer:
      call = spawnCall(io, api->loginPassword("alice", "pw"));
      ASSERT_TRUE(pumpUntil([&] { return listener.accepted.has_value(); }));
      break;
    case HubWait::poolRequest:
      call = spawnCall(io, api->loginPassword("alice", "pw"));
      io.restart();
      io.poll();  // the request goes onto the pool, which does not run yet
      break;
    case HubWait::callNotYetRun:
      call = spawnCall(io, api->sendCode("a@example.com", "register", "alice"));
      break;
    case HubWait::clockWait:
      FAIL() << "the service takes no clock";
  }
  api.reset();
  EXPECT_FALSE(gone.expired());  // the request holds the service
  ASSERT_TRUE(pumpUntil([&] {
    queued.restart();
    queued.poll();
    return call->done;
  }));
  EXPECT_EQ(errorCode(call->error), "no_server");
  EXPECT_TRUE(pumpUntil([&] { return gone.expired(); }));
  running.join();
}

INSTANTIATE_TEST_SUITE_P(EachWait, HubAccountAPIReleaseNetTest,
                         ::testing::Values(HubWait::networkAnswer, HubWait::poolRequest,
                                           HubWait::callNotYetRun),
                         [](const auto& info) { return describeHubWait(info.param); });

// ---- The Google sign-in -----------------------------------------------------------------------

using GoogleSignInReleaseNetTest = HubReleaseNetTest;

TEST_P(GoogleSignInReleaseNetTest, AFlowLetGoIsFreedAndNeverResumedInto) {
  const HubWait kind = GetParam();
  auto flow = GoogleSignIn::create(io.get_executor(), clock, "https://accounts.example/o/oauth2/v2/auth");
  std::weak_ptr<GoogleSignIn> gone = flow;
  auto started = spawnCall(io, flow->start("client-1.apps"));
  ASSERT_TRUE(pumpUntil([&] { return started->done; }));
  ASSERT_FALSE(started->error);
  std::optional<std::uint16_t> port;
  asio::co_spawn(io, flow->port(), [&](std::exception_ptr, std::uint16_t p) { port = p; });
  ASSERT_TRUE(pumpUntil([&] { return port.has_value(); }));

  std::shared_ptr<CallOutcome> call;
  ip::tcp::socket browser(io);
  switch (kind) {
    case HubWait::networkAnswer:
      // A browser that connects and says nothing: the connection waits for its first bytes.
      browser.connect({ip::make_address("127.0.0.1"), *port});
      ASSERT_TRUE(pumpUntil([&] { return clock.sleeperCount() == 1; }));  // its silence limit
      break;
    case HubWait::clockWait:
      call = spawnCall(io, flow->waitForCode(30));
      ASSERT_TRUE(pumpUntil([&] { return clock.sleeperCount() == 1; }));  // the time-out
      break;
    case HubWait::callNotYetRun:
      call = spawnCall(io, flow->cancel());
      break;
    case HubWait::poolRequest:
      FAIL() << "the flow has no blocking work";
  }
  flow.reset();
  if (kind == HubWait::clockWait) {
    pumpUntil([] { return false; }, 20ms);
    EXPECT_FALSE(gone.expired());  // the wait holds the flow until it ends
    clock.advance(31s);
    ASSERT_TRUE(pumpUntil([&] { return call->done; }));
    EXPECT_EQ(errorCode(call->error), "timeout");
  }
  if (kind == HubWait::callNotYetRun) {
    ASSERT_TRUE(pumpUntil([&] { return call->done; }));
    EXPECT_FALSE(call->error);
  }
  EXPECT_TRUE(pumpUntil([&] { return gone.expired(); }));
  if (kind == HubWait::networkAnswer) {
    // The released flow drops the browser's connection.
    bool ended = false;
    std::array<char, 64> buffer{};
    browser.async_read_some(boost::asio::buffer(buffer),
                            [&](boost::system::error_code e, std::size_t) { ended = !!e; });
    EXPECT_TRUE(pumpUntil([&] { return ended; }));
  }
  expectNoTimerLeft();
}

INSTANTIATE_TEST_SUITE_P(EachWait, GoogleSignInReleaseNetTest,
                         ::testing::Values(HubWait::networkAnswer, HubWait::clockWait,
                                           HubWait::callNotYetRun),
                         [](const auto& info) { return describeHubWait(info.param); });

}  // namespace
}  // namespace orv::hub
