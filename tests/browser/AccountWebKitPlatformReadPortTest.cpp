#include "browser/AccountWebKitPlatformReadPort.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/AccountWebKitProfile.h"
#include "foundation/AccountPlatformReadFailure.h"

namespace orv::browser {
namespace {

using foundation::AccountPlatformReadError;

struct AdaptFixture {
  foundation::AccountSessionIdentity identity{foundation::UserID(kit::Uuid::random()),
                                              foundation::AccountID(kit::Uuid::random()), 3,
                                              foundation::SessionInstanceID(kit::Uuid::random())};
  foundation::AccountFactsRequest request{foundation::RequestID(kit::Uuid::random()), identity,
                                          foundation::AccountFactsRequestKind::initialDisplay(), std::nullopt,
                                          kit::Instant{1735689600.0}};

  AccountPlatformReadMessage message() const {
    AccountPlatformReadMessage m;
    m.userID = identity.userID.rawValue();
    m.accountID = identity.accountID.rawValue();
    m.generation = identity.generation;
    m.sessionInstanceID = identity.sessionInstanceID.rawValue();
    m.requestID = request.requestID.rawValue();
    m.memberAccount = "member01";
    m.creditType = "cash";
    m.platformQuota = "100.50";
    m.unsettledAmount = "0";
    m.products = {{"orvane20", "20000", {{"sum.13", "500", "5000", "1.98", std::nullopt}, {"big", "500", "5000", std::nullopt, "0.5"}}},
                  {"orvane_disk", "20000", {{"sum.13", "500", "5000", "2.05", std::nullopt}}}};
    m.observedAt = 1735689600.5;
    return m;
  }

  // "ok", or the failure's reason code.
  std::string verdict(const std::function<void(AccountPlatformReadMessage&)>& change) const {
    AccountPlatformReadMessage m = message();
    change(m);
    try {
      (void)AccountWebKitPlatformReadPort::adapt(identity, m, request, std::nullopt);
      return "ok";
    } catch (const AccountPlatformReadError& error) {
      return error.code();
    }
  }
};

foundation::DecimalAmount readAmount(const char* text) { return foundation::DecimalAmount(*kit::Decimal::parse(text)); }

TEST(AccountWebKitPlatformReadPortTest, TurnsTheMessageIntoFactsOfThePortsSession) {
  AdaptFixture f;
  const foundation::AccountFactsEnvelope envelope =
      AccountWebKitPlatformReadPort::adapt(f.identity, f.message(), f.request, std::nullopt);
  EXPECT_EQ(envelope.requestID, f.request.requestID);
  EXPECT_EQ(envelope.identity, f.identity);
  EXPECT_EQ(envelope.facts.platformQuota.value().toString(), "100.50");
  EXPECT_EQ(envelope.facts.observedAt, kit::Instant{1735689600.5});
  EXPECT_EQ(envelope.facts.todayProfit, std::nullopt);
  EXPECT_EQ(envelope.facts.marketCode, std::nullopt);
  const auto& plays = envelope.facts.products.at(*foundation::ProductID::make("orvane20")).plays;
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[0].odds, readAmount("1.98"));
  EXPECT_EQ(plays[1].odds, std::nullopt);  // absent, not zero
  EXPECT_EQ(plays[1].rebate, readAmount("0.5"));
}

TEST(AccountWebKitPlatformReadPortTest, RefusesMessagesOfAnotherSessionAndUnreadableAmounts) {
  AdaptFixture f;
  using M = AccountPlatformReadMessage;
  struct Row {
    const char* name;
    std::function<void(M&)> change;
    const char* verdict;
  };
  const std::vector<Row> rows = {
      {"another generation", [](M& m) { m.generation = 4; }, "identity_mismatch"},
      {"another session instance", [](M& m) { m.sessionInstanceID = kit::Uuid::random(); }, "identity_mismatch"},
      {"another request", [](M& m) { m.requestID = kit::Uuid::random(); }, "identity_mismatch"},
      {"a period for a display read", [](M& m) { m.period = "3281234"; }, "identity_mismatch"},
      {"quota with a leading blank", [](M& m) { m.platformQuota = " 100"; }, "unavailable"},
      {"quota with a trailing newline", [](M& m) { m.platformQuota = "100\n"; }, "unavailable"},
      {"empty quota", [](M& m) { m.platformQuota = ""; }, "unavailable"},
      {"quota with a comma", [](M& m) { m.platformQuota = "1,000"; }, "unavailable"},
      {"odds not a number", [](M& m) { m.products[0].plays[0].odds = "abc"; }, "unavailable"},
      {"blank product id", [](M& m) { m.products[0].id = "   "; }, "unavailable"},
      {"product ids equal once trimmed", [](M& m) { m.products[1].id = " orvane20"; }, "unavailable"},
      {"product id with a leading blank", [](M& m) { m.products[0].id = " orvane20x"; }, "ok"},
      {"blank play id", [](M& m) { m.products[1].plays[0].id = "\t"; }, "unavailable"},
  };
  for (const Row& row : rows) EXPECT_EQ(f.verdict(row.change), row.verdict) << row.name;
}

TEST(AccountWebKitPlatformReadPortTest, ExecutionReadsExpectTheirOwnPeriod) {
  AdaptFixture f;
  f.request.kind = foundation::AccountFactsRequestKind::execution(*foundation::PeriodID::make("3281234"));
  const auto expected = AccountWebKitPlatformReadPort::expectedPeriod(f.request.kind);
  ASSERT_TRUE(expected.has_value());
  AccountPlatformReadMessage m = f.message();
  m.period = "3281234";
  EXPECT_NO_THROW((void)AccountWebKitPlatformReadPort::adapt(f.identity, m, f.request, expected));
  m.period = "3281235";
  EXPECT_THROW((void)AccountWebKitPlatformReadPort::adapt(f.identity, m, f.request, expected), AccountPlatformReadError);
  EXPECT_EQ(AccountWebKitPlatformReadPort::expectedPeriod(foundation::AccountFactsRequestKind::initialDisplay()),
            std::nullopt);
}

TEST(AccountWebKitPlatformReadPortTest, AnswersCountOnlyFromTheFixedPagesOrigin) {
  struct Row {
    const char* fixed;
    const char* page;
    bool matches;
  };
  const std::vector<Row> rows = {
      {"https://bet.example/p", "https://bet.example/q", true},
      {"https://bet.example/p", "https://bet.example:443/p", true},
      {"https://bet.example/p", "https://bet.example:0/p", true},
      {"https://bet.example/p", "https://bet.example:8443/p", false},
      {"https://bet.example:8443/p", "https://bet.example:8443/p", true},
      {"https://bet.example:8443/p", "https://bet.example/p", false},
      {"HTTPS://BET.example/p", "https://bet.EXAMPLE/p", true},
      {"https://bet.example/p", "http://bet.example/p", false},
      {"https://bet.example/p", "https://other.example/p", false},
      {"http://127.0.0.1/p", "http://127.0.0.1:80/p", true},
      {"https://bet.example/p", "about:blank", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AccountWebKitProfile::originMatches(row.fixed, row.page), row.matches) << row.fixed << " " << row.page;
  }
  EXPECT_EQ(AccountWebKitProfile::messageHandlerName(
                foundation::RequestID(*kit::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"))),
            "v3AccountPlatformRead_E621E1F8C36C495A93FC0C247A3E6E5F");
}

}  // namespace
}  // namespace orv::browser
