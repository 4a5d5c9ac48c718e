// Releasing the draw feed and the collection engine while their tasks are suspended: in a read on the
// blocking pool, in a wait on the clock, on a network answer. Nothing resumes into a released engine
// (ASan shows it), and each goes once its tasks have unwound.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "InProcessBCLCTransport.h"
#include "history/Orvane2HistoryRuntime.h"
#include "history/V3ServerDrawFeed.h"
#include "kit/Base64.h"
#include "kit/Uncaught.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace orv::history {
namespace {

using namespace std::chrono_literals;

enum class Suspended { poolRead, clockWait, networkAnswer };

std::string describe(Suspended kind) {
  switch (kind) {
    case Suspended::poolRead: return "poolRead";
    case Suspended::clockWait: return "clockWait";
    case Suspended::networkAnswer: return "networkAnswer";
  }
  return "?";
}

// The service io_context with the engines' strands, a second one as the blocking pool (it runs only
// when the test says so), virtual time, and a marker that the engine under test holds on its heap:
// once the marker has expired, the engine is gone.
class RuntimeReleaseTest : public ::testing::TestWithParam<Suspended> {
 protected:
  RuntimeReleaseTest() {
    previous_ = kit::setUncaughtReporter([this](std::string_view where, std::exception_ptr error) {
      reports.push_back(std::string(where) + ": " + kit::describeException(error));
    });
  }
  ~RuntimeReleaseTest() override { kit::setUncaughtReporter(std::move(previous_)); }

  std::shared_ptr<int> newMarker() {
    auto held = std::make_shared<int>(0);
    marker = held;
    return held;
  }
  asio::any_io_executor poolFor(Suspended kind) {
    return kind == Suspended::poolRead ? pool.get_executor() : io.get_executor();
  }
  // Runs both contexts until neither has work ready.
  void settle() {
    for (int turn = 0; turn < 1000; ++turn) {
      pool.restart();
      const auto pooled = pool.poll();
      clock.runUntilIdle();
      if (pooled == 0 && io.poll() == 0) return;
    }
  }
  // Runs the service context on real time until `done` holds (socket work is real).
  template <class Pred>
  bool pumpUntil(Pred done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
      io.restart();
      io.run_for(2ms);
    }
    return done();
  }
  void expectGoneQuietly() {
    settle();
    clock.advance(120s);
    settle();
    EXPECT_TRUE(marker.expired()) << describe(GetParam());
    EXPECT_EQ(clock.sleeperCount(), 0u);
    EXPECT_TRUE(reports.empty()) << reports.front();
  }

  orv::test::TempDir dir;
  boost::asio::io_context io;
  boost::asio::io_context pool;
  kit::VirtualClock clock{io, kit::Instant{1749582060}};  // 2025-06-10 12:01:00 Vancouver, an official slot
  orv::test::TestCertificate certificate;
  std::weak_ptr<int> marker;
  std::vector<std::string> reports;

 private:
  kit::UncaughtReporter previous_;
};

// A TCP listener that takes one connection and never answers it.
struct SilentListener {
  explicit SilentListener(boost::asio::io_context& io) : acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    acceptor.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
      if (!error) accepted = std::move(socket);
    });
  }
  // True once the peer closed the accepted connection.
  bool peerClosed() {
    if (!accepted) return false;
    if (!reading) {
      reading = true;
      accepted->async_read_some(boost::asio::buffer(buffer), [this](boost::system::error_code error, std::size_t) {
        if (error) closed = true;
        reading = false;
      });
    }
    return closed;
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }

  boost::asio::ip::tcp::acceptor acceptor;
  std::optional<boost::asio::ip::tcp::socket> accepted;
  std::array<char, 4096> buffer{};
  bool reading = false;
  bool closed = false;
};

using ServerDrawFeedReleaseTest = RuntimeReleaseTest;

TEST_P(ServerDrawFeedReleaseTest, AReleasedFeedIsNeverResumedInto) {
  const Suspended kind = GetParam();
  SilentListener listener(io);
  V3ServerFeedConfiguration config;
  config.url = "wss://localhost:" + std::to_string(kind == Suspended::networkAnswer ? listener.port() : 1) + "/feed";
  config.client = "client-1";
  config.token = "token-1";
  // A certificate that does not decode fails every connection at once: the loop backs off on the clock.
  config.certificateDER = kind == Suspended::clockWait ? "?" : kit::base64::encode(certificate.der());
  V3ServerDrawFeed::Options options;
  options.uniform = [held = newMarker()](double low, double) { return low; };
  auto feed = V3ServerDrawFeed::create(
      io.get_executor(), poolFor(kind), dir.path(), config,
      [](V3HistoryRecord) -> asio::awaitable<bool> { co_return true; },
      []() -> asio::awaitable<bool> { co_return true; }, clock, std::move(options));
  auto driver = feed->driver();
  auto started = orv::test::spawn(io.get_executor(), driver.start());
  clock.runUntilIdle();
  ASSERT_TRUE(started->done);

  switch (kind) {
    case Suspended::poolRead:
      break;  // the loop's first read of the stores waits on the pool
    case Suspended::clockWait:
      ASSERT_EQ(clock.sleeperCount(), 1u);  // the back-off
      break;
    case Suspended::networkAnswer:
      ASSERT_TRUE(pumpUntil([&] { return listener.accepted.has_value(); }));
      break;
  }
  driver = {};
  feed.reset();
  clock.runUntilIdle();
  if (kind == Suspended::poolRead) EXPECT_FALSE(marker.expired());  // held by the loop until its read ends
  if (kind == Suspended::networkAnswer) {
    EXPECT_TRUE(pumpUntil([&] { return listener.peerClosed(); }));  // the release drops the connection
  }
  expectGoneQuietly();
}

INSTANTIATE_TEST_SUITE_P(EachWait, ServerDrawFeedReleaseTest,
                         ::testing::Values(Suspended::poolRead, Suspended::clockWait, Suspended::networkAnswer),
                         [](const auto& info) { return describe(info.param); });

using CollectionEngineReleaseTest = RuntimeReleaseTest;

TEST_P(CollectionEngineReleaseTest, AReleasedEngineStopsItsLoopAndIsNeverResumedInto) {
  const Suspended kind = GetParam();
  auto transport = std::make_shared<test::InProcessBCLCTransport>(clock);
  transport->list({2'000'100});
  transport->pageDelaySeconds = 30;  // a keno answer that takes its time
  transport->nextDrawDelaySeconds = 30;
  auto engine = Orvane2HistoryRuntime::create(
      io.get_executor(), poolFor(kind), Orvane2HistoryRuntimeConfig(dir.path() / "history"), transport, clock,
      [held = newMarker()](Orvane2HistoryRecord) -> asio::awaitable<bool> { co_return true; }, nullptr);
  engine->start();
  clock.runUntilIdle();
  if (kind == Suspended::clockWait) {
    settle();
    ASSERT_GT(clock.sleeperCount(), 0u);  // a keno answer or the next slot
  }
  engine.reset();
  clock.runUntilIdle();
  // In the start-up integrity check of the base store on the pool, the loop still holds the engine.
  if (kind == Suspended::poolRead) EXPECT_FALSE(marker.expired());
  expectGoneQuietly();
}

INSTANTIATE_TEST_SUITE_P(EachWait, CollectionEngineReleaseTest,
                         ::testing::Values(Suspended::poolRead, Suspended::clockWait),
                         [](const auto& info) { return describe(info.param); });

}  // namespace
}  // namespace orv::history
