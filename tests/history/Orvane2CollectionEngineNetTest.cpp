// The collection engine over the real keno route to the local fake keno service over HTTPS. The
// engine keeps virtual time; the test waits on the service's request log before it moves the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HistoryTestSupport.h"
#include "history/Orvane2HistoryRuntime.h"
#include "history/URLSessionBCLCTransport.h"
#include "kit/VirtualClock.h"
#include "support/FakeKenoService.h"
#include "support/TempDir.h"
#include "support/Patience.h"

namespace orv::history {
namespace {

using orv::test::FakeKenoService;

// 2025-06-10 10:02:05 Vancouver: five seconds after the slot of period 1000.
constexpr kit::Instant kStart{1749513600.0 + 7 * 3600 + 10 * 3600 + 2 * 60 + 5};

class CollectionEngineNetTest : public ::testing::Test {
 protected:
  CollectionEngineNetTest() {
    engine = Orvane2HistoryRuntime::create(
        io.get_executor(), io.get_executor(), Orvane2HistoryRuntimeConfig(dir.path() / "history"),
        std::make_shared<URLSessionBCLCTransport>(
            BCLCEndpoints{service.nextDrawBase(), service.latestDrawsBase(), service.caPem()}, std::nullopt, 5, clock),
        clock, nullptr, nullptr);
  }
  ~CollectionEngineNetTest() override {
    engine.reset();
    clock.runUntilIdle();
  }

  // Runs the operation on the engine's context until it ends (or the test's patience runs out).
  template <class T>
  T finish(asio::awaitable<T> op) {
    auto outcome = orv::test::spawn(io.get_executor(), std::move(op));
    const auto give_up = std::chrono::steady_clock::now() + ::orv::test::kPatience;
    while (!outcome->done && std::chrono::steady_clock::now() < give_up) {
      clock.runUntilIdle();
      if (!outcome->done) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the transfer's own thread
    }
    if (!outcome->done) throw std::logic_error("not finished");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }

  FakeKenoService service;
  orv::test::TempDir dir;
  boost::asio::io_context io;
  kit::VirtualClock clock{io, kStart};
  std::shared_ptr<Orvane2HistoryRuntime> engine;
};

TEST_F(CollectionEngineNetTest, ALiveDrawAndARecoveredOneComeThroughTheRealRoute) {
  auto sink = engine->newDraws();
  service.setNextDraw(1000, test::numbersFrom(5));
  EXPECT_EQ(finish(engine->collectAndEmit(1000)), std::optional<std::int64_t>(1000));
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].target.rfind(std::string(FakeKenoService::nextDrawPath), 0), 0u);
  const auto live = finish(engine->tempStore()->record(1000));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->source, "live");
  EXPECT_EQ(sink.tryNext()->period, 1000);

  // Period 1001 missing: the recovery finds it on the page of the five newest draws.
  service.setPage(5, 0, {{1001, test::numbersFrom(9)}, {1000, test::numbersFrom(5)}});
  finish(engine->recoverExpectedDraw(1001));
  const auto recovered = finish(engine->tempStore()->record(1001));
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->source, "backfill-target");
  EXPECT_EQ(sink.tryNext()->period, 1001);
  EXPECT_EQ(service.requests().back().target.rfind(std::string(FakeKenoService::latestDrawsPath) + "5/0?", 0), 0u);
}

}  // namespace
}  // namespace orv::history
