#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "capture/AccountCaptureNormalizer.h"
#include "capture/AccountCaptureParser.h"

namespace orv::capture {
namespace {

using foundation::AccountAPICaptureError;

class RecordingSink final : public foundation::RedactedDiagnosticSink {
 public:
  asio::awaitable<void> record(foundation::DiagnosticEvent event) override {
    events.push_back(std::move(event));
    co_return;
  }
  std::vector<foundation::DiagnosticEvent> events;
};

const foundation::AccountFeatureRoute kRoute{*foundation::AccountInstanceID::make("acct-000000000001"),
                                             foundation::AccountConfigurationRevision::validating(3),
                                             foundation::AccountBrowserGeneration::validating(2)};

struct Envelope {
  std::string schemaVersion = "1";
  std::string sequence = "7";
  std::string observedAt = "\"2026-01-02T03:04:05.678Z\"";
  std::string kind = "network_response";
  std::string url = "https://Site.TEST:443/PlaceBet/QueryResult?x=1#f";
  std::string extra = R"(,"statusCode":200,"payload":{"balance":"1,000.5"})";

  std::string text() const {
    return R"({"schemaVersion":)" + schemaVersion + R"(,"sequence":)" + sequence + R"(,"observedAt":)" + observedAt +
           R"(,"sourceKind":")" + kind + R"(","url":")" + url + "\"" + extra + "}";
  }
};

Envelope with(std::function<void(Envelope&)> edit) {
  Envelope e;
  edit(e);
  return e;
}

class AccountCaptureParserTest : public ::testing::Test {
 protected:
  AccountCaptureParser parser(std::ptrdiff_t bound = AccountCaptureParser::defaultMaximumPayloadBytes) {
    return AccountCaptureParser(bound, sink_, io_.get_executor());
  }
  AccountAPICaptureError failure(const std::string& bytes, std::ptrdiff_t bound = AccountCaptureParser::defaultMaximumPayloadBytes) {
    try {
      parser(bound).parseFixture(bytes, kRoute);
    } catch (const AccountAPICaptureFailure& error) {
      return error.error();
    }
    ADD_FAILURE() << bytes.substr(0, 160);
    return AccountAPICaptureError::cancelled;
  }

  boost::asio::io_context io_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
};

TEST_F(AccountCaptureParserTest, SizeBoundIsInclusive) {
  auto padded = with([](Envelope& e) { e.extra += R"(,"pad":")"; });
  const std::size_t fill = 65536 - padded.text().size() - 1;
  padded.extra += std::string(fill, 'x') + "\"";
  ASSERT_EQ(padded.text().size(), 65536U);
  EXPECT_NO_THROW(parser().parseFixture(padded.text(), kRoute));
  padded.extra.insert(padded.extra.size() - 1, "x");
  EXPECT_EQ(failure(padded.text()), AccountAPICaptureError::payloadTooLarge);
  EXPECT_EQ(parser(0).maximumPayloadBytes(), 1U);
  EXPECT_EQ(failure("{}", -5), AccountAPICaptureError::payloadTooLarge);
}

TEST_F(AccountCaptureParserTest, RefusalsTable) {
  using E = AccountAPICaptureError;
  std::string deep = "{\"a\":";
  for (int i = 0; i < 200; ++i) deep += "[";
  std::string manyOdds = R"(,"statusCode":200,"payload":{"odds":[)";
  for (int i = 0; i < 101; ++i) manyOdds += std::string(i ? "," : "") + R"({"playCode":"DX1","value":"1.9"})";
  manyOdds += "]}";
  const std::pair<std::string, E> cases[] = {
      {"", E::envelopeMalformed},
      {"[1]", E::envelopeMalformed},
      {"{", E::envelopeMalformed},
      {deep, E::envelopeMalformed},
      {with([](Envelope& e) { e.extra = R"(,"statusCode":200,"payload":{"balance":"1","SessionId":"x"})"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.extra = R"(,"statusCode":200,"payload":{"odds":[{"playCode":"a","value":"1","xToken":"x"}]})"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.extra += R"(,"Cookie":1)"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.extra += R"(,"footprint":1)"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.schemaVersion = "2"; }).text(), E::schemaVersionUnsupported},
      {with([](Envelope& e) { e.sequence = "0"; }).text(), E::sequenceRejected},
      {with([](Envelope& e) { e.observedAt = "\"2026-01-02T03:04:05Z\""; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.url = "https://u@site.test/PlaceBet/QueryResult"; }).text(), E::parserRejected},
      {with([](Envelope& e) { e.url = "ftp://site.test/PlaceBet/QueryResult"; }).text(), E::parserRejected},
      {with([](Envelope& e) { e.url = "/PlaceBet/QueryResult"; }).text(), E::parserRejected},
      {with([](Envelope& e) { e.url = "https://site.test/Other"; }).text(), E::parserRejected},
      {with([](Envelope& e) { e.extra = R"(,"statusCode":99,"payload":{"balance":"1"})"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.extra = R"(,"statusCode":600,"payload":{"balance":"1"})"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.kind = "network_request"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) {
         e.kind = "account_fields";
         e.url = "https://site.test/Report/x";
         e.extra = R"(,"payload":{"balance":"1"})";
       }).text(),
       E::parserRejected},
      {with([](Envelope& e) { e.extra = R"(,"statusCode":200)"; }).text(), E::parserRejected},
      {with([](Envelope& e) { e.extra += R"(,"lotteryProduct":"orvane30")"; }).text(), E::parserRejected},
      {with([](Envelope& e) { e.extra = R"(,"statusCode":200,"payload":{"balance":1})"; }).text(), E::envelopeMalformed},
      {with([](Envelope& e) { e.kind = "network_reply"; }).text(), E::envelopeMalformed},
      {with([&](Envelope& e) { e.extra = manyOdds; }).text(), E::payloadTooLarge},
  };
  for (const auto& [bytes, error] : cases) EXPECT_EQ(failure(bytes), error) << bytes.substr(0, 200);
}

TEST_F(AccountCaptureParserTest, AcceptedEnvelopeIsSanitisedClassifiedAndReported) {
  const auto observation = parser().parseFixture(Envelope{}.text(), kRoute);
  EXPECT_EQ(observation.url, (AccountCaptureSanitizedURL{"https://site.test:443", "/PlaceBet/QueryResult"}));
  EXPECT_EQ(observation.endpoint, AccountCaptureEndpoint::queryResult);
  EXPECT_EQ(observation.fields.balance, "1,000.5");
  EXPECT_EQ(observation.statusCode, 200);
  EXPECT_FALSE(observation.lotteryProduct);

  const auto request = parser().parseFixture(with([](Envelope& e) {
                                               e.kind = "network_request";
                                               e.extra = "";
                                             }).text(),
                                             kRoute);
  EXPECT_EQ(AccountCaptureParser::sanitizeURL("HTTPS://SITE.test"), (AccountCaptureSanitizedURL{"https://site.test", "/"}));
  EXPECT_TRUE(request.fields.isEmpty());
  EXPECT_EQ(AccountCaptureParser::matchEndpoint(AccountCaptureSourceKind::networkRequest, "/x/PlaceBet/LoadData"),
            AccountCaptureEndpoint::loadData);
  EXPECT_EQ(AccountCaptureParser::matchEndpoint(AccountCaptureSourceKind::networkRequest, "/placebet/submit"),
            AccountCaptureEndpoint::confirmBet);
  EXPECT_EQ(AccountCaptureParser::matchEndpoint(AccountCaptureSourceKind::pageNavigation, "/a/lotteryresult"),
            AccountCaptureEndpoint::historyResult);
  EXPECT_FALSE(AccountCaptureParser::matchEndpoint(AccountCaptureSourceKind::networkRequest, "/Member/Logout"));

  EXPECT_THROW(parser().parseFixture("[]", kRoute), AccountAPICaptureFailure);
  io_.run();
  ASSERT_EQ(sink_->events.size(), 3U);
  EXPECT_EQ(sink_->events[0].outcome(), foundation::DiagnosticOutcome::succeeded);
  EXPECT_EQ(sink_->events[0].measurements().sourceSequence(), 7U);
  EXPECT_EQ(sink_->events[2].reason(), foundation::DiagnosticReasonCode::envelopeMalformed);
  EXPECT_EQ(sink_->events[2].severity(), kit::DiagnosticSeverity::warning);
}

AccountCaptureFields F(const std::function<void(AccountCaptureFields&)>& edit) {
  AccountCaptureFields fields;
  edit(fields);
  return fields;
}

AccountCaptureObservation observation(AccountCaptureSourceKind kind, AccountCaptureFields fields,
                                      std::vector<AccountCaptureOddsQuote> odds = {},
                                      std::optional<std::int64_t> status = std::nullopt) {
  return {kRoute,
          foundation::AccountRealtimeSequence::validating(9),
          kit::Instant{1700000000},
          kind,
          AccountCaptureEndpoint::queryResult,
          {"https://site.test", "/PlaceBet/QueryResult"},
          status,
          std::nullopt,
          std::move(fields),
          std::move(odds),
          std::nullopt,
          std::nullopt};
}

TEST_F(AccountCaptureParserTest, NormalizerConvertsOrRefusesEachFact) {
  const AccountCaptureNormalizer normalizer(sink_, io_.get_executor());
  using K = AccountCaptureSourceKind;
  const auto ok = normalizer.normalize(observation(
      K::accountFields, F([](AccountCaptureFields& f) {
        f.memberAccount = "  m01 ";
        f.marketType = "a";
        f.balance = "1,234.50";
        f.todayProfit = "-5";
        f.closeCountdown = 0;
        f.drawCountdown = 86400;
      }),
      {{" DX1 ", "1.98"}}));
  ASSERT_TRUE(ok.realtimeObservation);
  const auto& snapshot = ok.realtimeObservation->snapshot();
  EXPECT_EQ(snapshot.memberAccount, "m01");
  EXPECT_EQ(snapshot.marketType, "A");
  EXPECT_EQ(snapshot.balance, kit::Decimal::fromText("1234.50"));
  EXPECT_EQ(snapshot.todayProfit, kit::Decimal::fromText("-5"));
  EXPECT_EQ(ok.odds.at("DX1"), kit::Decimal::fromText("1.98"));

  const std::vector<AccountCaptureObservation> refused = {
      observation(K::networkResponse, F([](AccountCaptureFields& f) { f.balance = "1"; }), {}, 404),
      observation(K::networkResponse, F([](AccountCaptureFields& f) { f.balance = "1"; })),
      observation(K::accountFields, F([](AccountCaptureFields& f) { f.memberAccount = " "; })),
      observation(K::accountFields, F([](AccountCaptureFields& f) { f.memberAccount = std::string(81, 'm'); })),
      observation(K::accountFields, F([](AccountCaptureFields& f) { f.memberAccount = "a\u200Bb"; })),
      observation(K::accountFields, F([](AccountCaptureFields& f) { f.balance = "-5"; })),
      observation(K::accountFields, F([](AccountCaptureFields& f) { f.balance = std::string(41, '1'); })),
      observation(K::accountFields, F([](AccountCaptureFields& f) { f.closeCountdown = -1; })),
      observation(K::accountFields, F([](AccountCaptureFields& f) { f.drawCountdown = 86401; })),
      observation(K::accountFields, {}, {{"D X1", "1"}}),
      observation(K::accountFields, {}, {{"D/X1", "1"}}),
      observation(K::accountFields, {}, {{"DX1", "1"}, {"DX1", "2"}}),
      observation(K::accountFields, {}, {{"DX1", "0"}}),
      observation(K::accountFields, {}, {{"DX1", "-1.5"}}),
      observation(K::accountFields, {}),
  };
  for (const auto& o : refused) EXPECT_THROW(normalizer.normalize(o), AccountAPICaptureFailure);
  auto notFinite = observation(K::accountFields, F([](AccountCaptureFields& f) { f.balance = "1"; }));
  notFinite.observedAt = kit::Instant{std::numeric_limits<double>::infinity()};
  EXPECT_THROW(normalizer.normalize(notFinite), AccountAPICaptureFailure);

  const auto empty = normalizer.normalize(observation(K::networkRequest, {}));
  EXPECT_FALSE(empty.realtimeObservation);
  EXPECT_TRUE(empty.odds.empty());

  sink_->events.clear();
  io_.restart();
  io_.run();
  EXPECT_EQ(sink_->events.size(), refused.size() + 3);
  std::size_t rejected = 0;
  for (const auto& event : sink_->events) {
    if (event.outcome() == foundation::DiagnosticOutcome::rejected) {
      ++rejected;
      EXPECT_EQ(event.reason(), foundation::DiagnosticReasonCode::normalizationRejected);
    }
  }
  EXPECT_EQ(rejected, refused.size() + 1);
}

}  // namespace
}  // namespace orv::capture
