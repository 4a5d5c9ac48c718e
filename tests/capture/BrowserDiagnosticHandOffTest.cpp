#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "capture/AccountCaptureParser.h"
#include "capture/BrowserRedactedDiagnostics.h"
#include "kit/AsyncNotifier.h"

namespace orv::capture {
namespace {

// Takes each event only once the test opens the gate.
class GatedSink final : public foundation::RedactedDiagnosticSink {
 public:
  asio::awaitable<void> record(foundation::DiagnosticEvent event) override {
    ++entered;
    while (!open) {
      const auto seen = gate.generation();
      if (open) break;
      co_await gate.waitChange(seen);
    }
    events.push_back(std::move(event));
  }
  void release() {
    open = true;
    gate.notifyAll();
  }
  bool open = false;
  int entered = 0;
  kit::AsyncNotifier gate;
  std::vector<foundation::DiagnosticEvent> events;
};

const foundation::AccountFeatureRoute kHandOffRoute{*foundation::AccountInstanceID::make("acct-000000000001"),
                                                    foundation::AccountConfigurationRevision::validating(3),
                                                    foundation::AccountBrowserGeneration::validating(2)};
const foundation::DiagnosticEventKind kAccepted{foundation::ParserDiagnosticCode::accepted};

TEST(BrowserDiagnosticHandOffTest, QueuedEventsReachTheSinkWithoutTheCallerWaiting) {
  boost::asio::io_context io;
  auto sink = std::make_shared<GatedSink>();
  BrowserDiagnosticHandOff tasks(io.get_executor());
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
    BrowserRedactedDiagnostics::enqueue(tasks, sink, kHandOffRoute, kAccepted, std::nullopt,
                                        kit::DiagnosticSeverity::informational,
                                        foundation::DiagnosticOutcome::succeeded, sequence);
  }
  // An event that cannot be built is dropped before any task starts.
  BrowserRedactedDiagnostics::enqueue(tasks, sink, kHandOffRoute, kAccepted, std::nullopt,
                                      kit::DiagnosticSeverity::notice, foundation::DiagnosticOutcome::rejected);
  EXPECT_EQ(tasks.pending(), 3U);
  io.poll();
  EXPECT_EQ(sink->entered, 3);
  EXPECT_TRUE(sink->events.empty());
  sink->release();
  io.poll();
  EXPECT_EQ(sink->events.size(), 3U);
  EXPECT_EQ(tasks.pending(), 0U);
}

TEST(BrowserDiagnosticHandOffTest, DestroyingTheOwnerWithEventsInFlightIsSafe) {
  boost::asio::io_context io;
  auto sink = std::make_shared<GatedSink>();
  {
    // The parser owns its hand-overs; it goes while the sink still holds two of them.
    AccountCaptureParser parser(AccountCaptureParser::defaultMaximumPayloadBytes, sink, io.get_executor());
    EXPECT_THROW(parser.parseFixture("{", kHandOffRoute), AccountAPICaptureFailure);
    EXPECT_THROW(parser.parseFixture("[]", kHandOffRoute), AccountAPICaptureFailure);
    io.poll();
    EXPECT_EQ(sink->entered, 2);
  }
  io.poll();
  sink->release();
  io.run();
  // The cancelled hand-overs ended without touching their owner; the sink is intact and still usable.
  EXPECT_TRUE(sink->events.empty());
  BrowserDiagnosticHandOff tasks(io.get_executor());
  BrowserRedactedDiagnostics::enqueue(tasks, sink, kHandOffRoute, kAccepted, std::nullopt);
  io.restart();
  io.run();
  EXPECT_EQ(sink->events.size(), 1U);
}

}  // namespace
}  // namespace orv::capture
