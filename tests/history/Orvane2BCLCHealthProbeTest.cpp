#include "history/Orvane2BCLCHealthProbe.h"

#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include "../kit/AsyncTestSupport.h"
#include "ScriptedBCLCTransport.h"
#include "kit/VirtualClock.h"

namespace orv::history {
namespace {

using test::answerAfter;
using test::failAfter;

class Orvane2BCLCHealthProbeTest : public ::testing::Test {
 protected:
  BCLCHealthProbeResult probe(test::ScriptedAnswer answer) {
    auto transport = std::make_shared<test::ScriptedBCLCTransport>(clock);
    transport->script({std::move(answer)});
    auto outcome = orv::test::spawn(io.get_executor(), Orvane2BCLCHealthProbe::run(transport, clock));
    clock.runUntilIdle();
    clock.advance(std::chrono::seconds(10));
    EXPECT_TRUE(outcome->value);
    return outcome->value.value_or(BCLCHealthProbeResult{});
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
};

TEST_F(Orvane2BCLCHealthProbeTest, ReasonsOfFailures) {
  using Code = BCLCURLErrorCode;
  using Reason = BCLCHealthProbeFailure;
  struct Case {
    test::ScriptedAnswer answer;
    Reason reason;
  };
  std::string nineteen = "<draw>5</draw>";
  for (int i = 1; i <= 19; ++i) nineteen += "<num>" + std::to_string(i) + "</num>";
  const Case cases[] = {
      {answerAfter(0.1, test::nextDrawText(0)), Reason::invalidResponse},
      {answerAfter(0.1, nineteen), Reason::invalidResponse},
      {answerAfter(0.1, "<html>maintenance</html>"), Reason::invalidResponse},
      {failAfter(0.1, BCLCURLError::badServerResponse(407)), Reason::authentication},
      {failAfter(0.1, BCLCURLError::badServerResponse(401)), Reason::authentication},
      {failAfter(0.1, BCLCURLError::badServerResponse(403)), Reason::authentication},
      {failAfter(0.1, BCLCURLError::badServerResponse(500)), Reason::invalidResponse},
      {failAfter(0.1, BCLCURLError(Code::badServerResponse)), Reason::invalidResponse},
      {failAfter(0.1, BCLCURLError(Code::userAuthenticationRequired)), Reason::authentication},
      {failAfter(0.1, BCLCURLError(Code::userCancelledAuthentication)), Reason::authentication},
      {failAfter(0.1, BCLCURLError(Code::timedOut)), Reason::timedOut},
      {failAfter(0.1, BCLCURLError(Code::cannotFindHost)), Reason::cannotConnect},
      {failAfter(0.1, BCLCURLError(Code::cannotConnectToHost)), Reason::cannotConnect},
      {failAfter(0.1, BCLCURLError(Code::networkConnectionLost)), Reason::cannotConnect},
      {failAfter(0.1, BCLCURLError(Code::cancelled)), Reason::cancelled},
      {failAfter(0.1, BCLCURLError(Code::cannotParseResponse)), Reason::invalidResponse},
      {failAfter(0.1, BCLCURLError(Code::badURL)), Reason::network},
      {failAfter(0.1, BCLCURLError(Code::secureConnectionFailed)), Reason::network},
      {failAfter(0.1, std::runtime_error("anything else")), Reason::invalidResponse},
  };
  for (const auto& c : cases) {
    const auto result = probe(c.answer);
    EXPECT_FALSE(result.isHealthy);
    EXPECT_EQ(result.failure, c.reason) << toString(c.reason);
    EXPECT_EQ(result.elapsedMilliseconds, 100);
  }
  const auto healthy = probe(answerAfter(0.25, test::nextDrawText(3400000)));
  EXPECT_EQ(healthy, (BCLCHealthProbeResult{true, 250, std::nullopt}));
}

TEST_F(Orvane2BCLCHealthProbeTest, AProbeOfACancelledCallerSendsNothing) {
  auto transport = std::make_shared<test::ScriptedBCLCTransport>(clock);
  asio::cancellation_signal signal;
  auto outcome = orv::test::spawn(
      io.get_executor(),
      [](std::shared_ptr<BCLCTransport> t, kit::Clock* c) -> asio::awaitable<BCLCHealthProbeResult> {
        co_await asio::this_coro::throw_if_cancelled(false);
        try {
          co_await c->sleepFor(std::chrono::seconds(1));  // cancelled here
        } catch (...) {
        }
        co_return co_await Orvane2BCLCHealthProbe::run(std::move(t), *c);
      }(transport, &clock),
      signal);
  clock.runUntilIdle();
  signal.emit(asio::cancellation_type::terminal);
  clock.runUntilIdle();
  ASSERT_TRUE(outcome->done);
  ASSERT_TRUE(outcome->value) << outcome->aborted();
  EXPECT_EQ(*outcome->value, (BCLCHealthProbeResult{false, 0, BCLCHealthProbeFailure::cancelled}));
  EXPECT_TRUE(transport->startedAt.empty());
}

TEST(BCLCHealthProbeFailureTest, RawValues) {
  EXPECT_EQ(parseBCLCHealthProbeFailure("timeout"), BCLCHealthProbeFailure::timedOut);
  EXPECT_EQ(parseBCLCHealthProbeFailure("timedOut"), std::nullopt);
  EXPECT_EQ(parseBCLCHealthProbeFailure("cannot_connect"), BCLCHealthProbeFailure::cannotConnect);
  EXPECT_EQ(toString(BCLCHealthProbeFailure::invalidResponse), "invalid_response");
}

}  // namespace
}  // namespace orv::history
