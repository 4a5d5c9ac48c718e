#include "browser/BrowserSessionDiagnostics.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "capture/BrowserRedactedDiagnostics.h"

namespace orv::browser {
namespace {

class SessionRecordingSink final : public foundation::RedactedDiagnosticSink {
 public:
  asio::awaitable<void> record(foundation::DiagnosticEvent event) override {
    events.push_back(std::move(event));
    co_return;
  }
  std::vector<foundation::DiagnosticEvent> events;
};

TEST(BrowserSessionDiagnosticsTest, ControllerErrorsMapToReasons) {
  using E = AccountWebSessionControllerError;
  using R = foundation::DiagnosticReasonCode;
  const std::pair<E, R> table[] = {{E::hostUnavailable, R::unavailable},
                                   {E::accountNotOpen, R::staleRoute},
                                   {E::unmanagedOpenSession, R::routeReplaced},
                                   {E::configurationRevisionMismatch, R::revisionMismatch},
                                   {E::configurationChangedRequiresClose, R::revisionMismatch},
                                   {E::staleBrowserGeneration, R::staleGeneration},
                                   {E::untrustedHome, R::navigationBlocked},
                                   {E::browserUnavailable, R::browserUnavailable}};
  for (const auto& [error, reason] : table) EXPECT_EQ(diagnosticReason(error), reason) << toString(error);
}

TEST(BrowserSessionDiagnosticsTest, RecordAwaitsTheSinkAndDropsEventsThatCannotBeBuilt) {
  const foundation::AccountFeatureRoute route{*foundation::AccountInstanceID::make("acct-000000000001"),
                                              foundation::AccountConfigurationRevision::validating(3),
                                              foundation::AccountBrowserGeneration::validating(2)};
  const foundation::DiagnosticEventKind kind{foundation::BrowserSessionDiagnosticCode::navigationBlocked};
  auto sink = std::make_shared<SessionRecordingSink>();
  using capture::BrowserRedactedDiagnostics;
  using O = foundation::DiagnosticOutcome;
  boost::asio::io_context io;
  auto body = [&]() -> asio::awaitable<void> {
    co_await BrowserRedactedDiagnostics::record(sink, route, kind, std::nullopt, kit::DiagnosticSeverity::notice,
                                                O::succeeded, 0);
    co_await BrowserRedactedDiagnostics::record(sink, route, kind, std::nullopt, kit::DiagnosticSeverity::notice,
                                                O::rejected);
    co_await BrowserRedactedDiagnostics::record(sink, route, kind, foundation::DiagnosticReasonCode::staleRoute);
    EXPECT_TRUE(sink->events.empty());
    co_await BrowserRedactedDiagnostics::record(sink, route, kind, std::nullopt);
    EXPECT_EQ(sink->events.size(), 1U);  // taken before record returns
  };
  boost::asio::co_spawn(io, body(), boost::asio::detached);
  io.run();
  ASSERT_EQ(sink->events.size(), 1U);
  const auto& event = sink->events.front();
  EXPECT_EQ(event.severity(), kit::DiagnosticSeverity::informational);
  EXPECT_EQ(event.outcome(), O::succeeded);
  EXPECT_EQ(event.measurements().occurrenceCount(), 1);
  EXPECT_FALSE(event.measurements().sourceSequence());
  EXPECT_GT(event.observedAt().secondsSince1970, 1.7e9);
}

}  // namespace
}  // namespace orv::browser
