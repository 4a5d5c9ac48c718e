#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "AccountFixtures.h"
#include "VocabularyFixtures.h"
#include "foundation/AccountConfiguration.h"
#include "foundation/AccountFeatureContractError.h"
#include "foundation/AccountFeatureStatus.h"
#include "foundation/DiagnosticEvent.h"
#include "kit/Regex.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace orv::foundation {
namespace {

using fixtures::instance;
using fixtures::jsonDecodeError;
using fixtures::kT0;
using fixtures::revision;
using fixtures::route;
using fixtures::thrown;
using ContractError = AccountFeatureContractError;

TEST(AccountFeatureRouteTest, GenerationAndRouteJson) {
  EXPECT_FALSE(AccountBrowserGeneration::make(0));
  EXPECT_EQ(thrown<ContractError>([] { AccountBrowserGeneration::validating(0); })->errorCase(),
            ContractError::Case(ContractError::InvalidBrowserGeneration{0}));
  EXPECT_EQ(jsonDecodeError<AccountBrowserGeneration>("0")->detail(), "浏览器会话代次必须大于零");
  EXPECT_EQ(kit::json::decodeText<AccountBrowserGeneration>("1").rawValue(), 1u);
  EXPECT_LT(AccountBrowserGeneration::validating(1), AccountBrowserGeneration::validating(2));

  const std::string text =
      R"({"accountInstanceID":"account-000001","configurationRevision":3,"browserGeneration":1})";
  const auto decoded = kit::json::decodeText<AccountFeatureRoute>(text);
  EXPECT_EQ(decoded, route(3, 1));
  EXPECT_EQ(kit::json::encodeText(decoded), text);
  EXPECT_NE(route(3, 1), route(3, 2));

  const std::string zeroMessage = "账号路由配置版本与浏览器代次必须大于零";
  EXPECT_EQ(jsonDecodeError<AccountFeatureRoute>(
                R"({"accountInstanceID":"account-000001","configurationRevision":3,"browserGeneration":0})")
                ->detail(),
            zeroMessage);
  EXPECT_EQ(jsonDecodeError<AccountFeatureRoute>(
                R"({"accountInstanceID":"account-000001","configurationRevision":0,"browserGeneration":1})")
                ->detail(),
            zeroMessage);
  // The numbers are read before the identifier.
  const auto missing =
      jsonDecodeError<AccountFeatureRoute>(R"({"accountInstanceID":"bad","browserGeneration":1})");
  EXPECT_EQ(missing->errorCode(), kit::json::ErrorCode::keyNotFound);
  EXPECT_EQ(missing->path(), "configurationRevision");
}

TEST(AccountFeatureStatusTest, RawValuesAndStates) {
  EXPECT_EQ(parseRawValue<AccountAPICaptureError>("staleRoute"), AccountAPICaptureError::staleRoute);
  EXPECT_EQ(parseRawValue<AccountAPICaptureError>("StaleRoute"), std::nullopt);
  EXPECT_EQ(parseRawValue<AccountProxyConnectivityFailure>("timedOut"),
            AccountProxyConnectivityFailure::timedOut);
  EXPECT_EQ(kit::json::encodeText(AccountAPICaptureCommand::resume), "\"resume\"");
  EXPECT_EQ(fixtures::jsonDecodeFailure<AccountAPICaptureCommand>("\"Resume\""),
            kit::json::ErrorCode::dataCorrupted);

  using State = AccountProxyConnectivityState;
  const State timedOut{State::Failed{AccountProxyConnectivityFailure::timedOut}};
  EXPECT_EQ(timedOut, (State{State::Failed{AccountProxyConnectivityFailure::timedOut}}));
  EXPECT_NE(timedOut, (State{State::Failed{AccountProxyConnectivityFailure::cancelled}}));
  EXPECT_NE(timedOut, State{State::Checking{}});
  const AccountProxyConnectivityStatus status{route(1, 1), timedOut, kT0};
  EXPECT_EQ(status.accountInstanceID(), instance());
}

DiagnosticEventKind kind(auto code) { return DiagnosticEventKind{code}; }

std::optional<ContractError::Case> eventFailure(const DiagnosticScope& scope, const DiagnosticEventKind& k,
                                                DiagnosticOutcome outcome = DiagnosticOutcome::succeeded,
                                                std::optional<DiagnosticReasonCode> reason = std::nullopt,
                                                kit::Instant at = kT0) {
  const auto error = thrown<ContractError>([&] {
    DiagnosticEvent::make(scope, k, reason, kit::DiagnosticSeverity::notice, outcome,
                          RedactedDiagnosticMeasurements::make(), at);
  });
  return error ? std::optional(error->errorCase()) : std::nullopt;
}

TEST(DiagnosticEventTest, KindsAcceptTheirScopes) {
  const auto account = DiagnosticScope::account(instance());
  const auto configuration = DiagnosticScope::configuration(instance(), revision(2));
  const auto session = DiagnosticScope::session(route(2, 1));
  const auto application = DiagnosticScope::application();
  struct Case {
    DiagnosticEventKind kind;
    std::vector<bool> accepted;  // account, configuration, session, application
  };
  const std::vector<Case> cases = {
      {kind(ApplicationDiagnosticCode::startup), {false, false, false, true}},
      {kind(AccountDiagnosticCode::created), {false, true, false, false}},
      {kind(AccountDiagnosticCode::configurationLoaded), {false, true, false, false}},
      {kind(AccountDiagnosticCode::recovery), {true, true, false, false}},
      {kind(AccountDiagnosticCode::secretCleanupPending), {true, true, false, false}},
      {kind(AccountDiagnosticCode::selectionChanged), {true, false, false, false}},
      {kind(ProxyDiagnosticCode::connected), {false, true, true, false}},
      {kind(BrowserSessionDiagnosticCode::sessionShown), {false, false, true, false}},
      {kind(APICaptureDiagnosticCode::start), {false, false, true, false}},
      {kind(ParserDiagnosticCode::accepted), {false, false, true, false}},
      {kind(RealtimeStoreDiagnosticCode::cardApplied), {false, false, true, false}},
  };
  const std::vector<DiagnosticScope> scopes = {account, configuration, session, application};
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < scopes.size(); ++i) {
      const auto failure = eventFailure(scopes[i], c.kind);
      EXPECT_EQ(!failure, c.accepted[i]) << c.kind.codeWord() << " in " << scopes[i].caseWord();
      if (failure) {
        EXPECT_EQ(*failure,
                  ContractError::Case(ContractError::InvalidDiagnosticScope{c.kind.module(), scopes[i]}));
      }
    }
  }
}

TEST(DiagnosticEventTest, ReasonsFollowTheOutcomeAndTimeIsFinite) {
  const auto session = DiagnosticScope::session(route(1, 1));
  const auto parser = kind(ParserDiagnosticCode::rejected);
  using O = DiagnosticOutcome;
  const auto reason = DiagnosticReasonCode::parserRejected;
  EXPECT_EQ(eventFailure(session, parser, O::succeeded, reason),
            ContractError::Case(ContractError::UnexpectedDiagnosticReason{O::succeeded}));
  EXPECT_EQ(eventFailure(session, parser, O::failed),
            ContractError::Case(ContractError::MissingDiagnosticReason{O::failed}));
  EXPECT_EQ(eventFailure(session, parser, O::cancelled),
            ContractError::Case(ContractError::MissingDiagnosticReason{O::cancelled}));
  EXPECT_FALSE(eventFailure(session, parser, O::started));
  EXPECT_FALSE(eventFailure(session, parser, O::rejected, reason));
  // A wrong scope is reported before a wrong reason.
  EXPECT_TRUE(std::holds_alternative<ContractError::InvalidDiagnosticScope>(
      *eventFailure(DiagnosticScope::application(), parser, O::failed)));
  for (const double bad :
       {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(eventFailure(session, parser, O::started, std::nullopt, kit::Instant{bad}),
              ContractError::Case(ContractError::InvalidDiagnosticObservedAt{}));
  }
}

TEST(DiagnosticEventTest, MeasurementsStayWithinTheirLimits) {
  using M = RedactedDiagnosticMeasurements;
  const auto failure = [](std::int64_t occurrences, std::optional<std::int64_t> items,
                          std::optional<std::uint64_t> duration, std::optional<std::uint64_t> sequence) {
    const auto error = thrown<ContractError>([&] { M::make(occurrences, items, duration, sequence); });
    return error ? std::optional(error->errorCase()) : std::nullopt;
  };
  EXPECT_EQ(failure(0, {}, {}, {}), ContractError::Case(ContractError::InvalidDiagnosticOccurrenceCount{0}));
  EXPECT_EQ(failure(1001, {}, {}, {}),
            ContractError::Case(ContractError::InvalidDiagnosticOccurrenceCount{1001}));
  EXPECT_EQ(failure(1, -1, {}, {}), ContractError::Case(ContractError::InvalidDiagnosticItemCount{-1}));
  EXPECT_EQ(failure(1, 100001, {}, {}),
            ContractError::Case(ContractError::InvalidDiagnosticItemCount{100001}));
  EXPECT_EQ(failure(1, {}, 600001, {}),
            ContractError::Case(ContractError::InvalidDiagnosticDurationMilliseconds{600001}));
  EXPECT_EQ(failure(1, {}, {}, 0), ContractError::Case(ContractError::InvalidDiagnosticSourceSequence{0}));
  EXPECT_EQ(failure(0, 100001, {}, {}),
            ContractError::Case(ContractError::InvalidDiagnosticOccurrenceCount{0}));
  EXPECT_FALSE(failure(1, 0, 600000, 1));
  EXPECT_FALSE(failure(1000, 100000, {}, {}));
  EXPECT_FALSE(failure(1, {}, {}, {}));
}

TEST(DiagnosticEventTest, VocabularyWordsAreExact) {
  EXPECT_EQ(kit::json::decodeText<DiagnosticModule>("\"browserSession\""), DiagnosticModule::browserSession);
  EXPECT_EQ(fixtures::jsonDecodeFailure<DiagnosticModule>("\"BrowserSession\""),
            kit::json::ErrorCode::dataCorrupted);
  EXPECT_EQ(toString(DiagnosticReasonCode::shutdownIncomplete), "shutdownIncomplete");
  EXPECT_EQ(RawValues<DiagnosticReasonCode>::table.all().size(), 32u);
  EXPECT_EQ(kind(APICaptureDiagnosticCode::stop).module(), DiagnosticModule::apiCapture);
}

// Every value that can enter an event is a word, a number or an account instance identifier, so the
// clear account name, the password and the proxy credentials of an account cannot reach one, nor the
// log line its sink writes. The connection values that do hold account text never show it clear.
TEST(DiagnosticRedactionTest, NoAccountNameOrSecretReachesAnEventOrItsLogLine) {
  const std::string clearName = "northwind";
  const std::string secret = "hunter2-Secret";

  // The connection values refuse every place where a name or secret could ride along.
  EXPECT_FALSE(AccountHomeURL::make("https://" + clearName + ":" + secret + "@example.com/"));
  EXPECT_FALSE(AccountHomeURL::make("https://example.com/?user=" + clearName));
  EXPECT_FALSE(AccountProxyHost::make(clearName + ":" + secret + "@proxy.example.com"));
  EXPECT_FALSE(PlatformPasswordKeychainReference::make(secret));
  EXPECT_FALSE(PlatformPasswordKeychainReference::make(
      std::string(PlatformPasswordKeychainReference::kPrefix) + secret));
  const auto masked = RedactedPlatformAccountDisplayValue::redacting(clearName);
  EXPECT_EQ(masked.rawValue().find("orthwin"), std::string::npos);
  // A display label without a mask is masked for logs.
  EXPECT_EQ(RedactedPlatformAccountDisplayValue::validating(clearName).logText(), "n••••••d");
  EXPECT_EQ(masked.logText(), masked.rawValue());

  // Events of every scope, written as log lines, hold only vocabulary words, numbers and identifiers.
  std::vector<std::string> lines;
  const auto previous = kit::replaceLogOutput({[&](std::string_view line) { lines.emplace_back(line); }, {}});
  const auto level = kit::DiagnosticLogSwitch::current();
  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
  boost::asio::io_context io;
  LogRedactedDiagnosticSink sink;
  const std::vector<DiagnosticEvent> events = {
      DiagnosticEvent::make(DiagnosticScope::configuration(instance(), revision(4)),
                            kind(AccountDiagnosticCode::created), std::nullopt,
                            kit::DiagnosticSeverity::notice, DiagnosticOutcome::succeeded,
                            RedactedDiagnosticMeasurements::make(1, 3), kT0),
      DiagnosticEvent::make(
          DiagnosticScope::session(route(4, 2)), kind(ProxyDiagnosticCode::connectivityFailed),
          DiagnosticReasonCode::credentialReferenceUnavailable, kit::DiagnosticSeverity::error,
          DiagnosticOutcome::failed, RedactedDiagnosticMeasurements::make(2, {}, 1500, 9), kT0),
      DiagnosticEvent::make(DiagnosticScope::account(instance()),
                            kind(AccountDiagnosticCode::selectionChanged), std::nullopt,
                            kit::DiagnosticSeverity::debug, DiagnosticOutcome::started,
                            RedactedDiagnosticMeasurements::make(), kT0),
      DiagnosticEvent::make(DiagnosticScope::application(), kind(ApplicationDiagnosticCode::shutdown),
                            std::nullopt, kit::DiagnosticSeverity::informational,
                            DiagnosticOutcome::succeeded, RedactedDiagnosticMeasurements::make(), kT0),
  };
  for (const auto& event : events) {
    boost::asio::co_spawn(io, sink.record(event), boost::asio::detached);
    boost::asio::co_spawn(io, NoopRedactedDiagnosticSink().record(event), boost::asio::detached);
  }
  io.run();
  kit::DiagnosticLogSwitch::setCurrent(level);
  kit::replaceLogOutput(previous);

  ASSERT_EQ(lines.size(), events.size());
  EXPECT_NE(lines[1].find(
                "[account-diagnostic] proxy.connectivityFailed failed reason=credentialReferenceUnavailable "
                "scope=session(account-000001, revision 4, generation 2) occurrences=2 durationMs=1500 "
                "sourceSequence=9"),
            std::string::npos)
      << lines[1];
  const auto vocabularyOnly = kit::Regex::compile(
      R"(\S+ \[account-diagnostic\] [a-zA-Z]+\.[a-zA-Z]+ [a-z]+( reason=[a-zA-Z]+)? scope=[a-z]+(\([a-zA-Z0-9_, -]+\))?( [a-zA-Z]+=[0-9]+)+\n)");
  for (const auto& line : lines) {
    EXPECT_TRUE(vocabularyOnly.matchesWhole(line)) << line;
    EXPECT_EQ(line.find(clearName), std::string::npos);
    EXPECT_EQ(line.find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace orv::foundation
