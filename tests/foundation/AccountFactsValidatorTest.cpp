#include "foundation/AccountFactsValidator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "VocabularyFixtures.h"

namespace orv::foundation {
namespace {

using namespace fixtures;
using enum AccountFactsValidationFailure;
using ValidationResult = std::optional<AccountFactsValidationFailure>;

std::string describe(const ValidationResult& result) { return result ? std::string(toString(*result)) : "valid"; }

AccountPlatformFactsContract validContract() {
  return AccountPlatformFactsContract{{
      {product("orvane20"), {play("sum.13"), play("big")}},
      {product("orvane_disk"), {play("sum.13")}},
  }};
}

AccountPlatformFacts validFacts(double observedAt) {
  AccountPlatformFacts result{"m01", "credit", amount("100"), amount("0"), {}, kit::Instant{observedAt},
                              std::nullopt, std::nullopt};
  putProduct(result, productFacts("orvane20", {"sum.13", "big"}));
  putProduct(result, productFacts("orvane_disk", {"sum.13"}));
  return result;
}

AccountProductFacts& productOf(AccountPlatformFacts& facts, std::string_view id) {
  return facts.products.at(product(id));
}

// --- display facts ---------------------------------------------------------------------------------

struct DisplayScenario {
  AccountPlatformFacts facts = validFacts(1005);
  AccountPlatformFactsContract contract = validContract();
  double startedAt = 1000;
  double completedAt = 1010;
  AccountExecutionFreshnessPolicy freshness{30, 2};
};

struct DisplayCase {
  const char* name;
  std::function<void(DisplayScenario&)> change;
  ValidationResult structural;
  ValidationResult timed;
};

TEST(AccountFactsValidatorTest, DisplayFactsNameTheFirstDefect) {
  const std::vector<DisplayCase> cases = {
      {"exact coverage", [](DisplayScenario&) {}, std::nullopt, std::nullopt},
      {"zero quota, unsettled amount and limits",
       [](DisplayScenario& s) {
         s.facts.platformQuota = amount("0");
         s.facts.unsettledAmount = amount("0.000");
         auto& p = productOf(s.facts, "orvane20");
         p.totalPeriodLimit = amount("0");
         p.plays[0].singleLimit = amount("0");
         p.plays[0].periodLimit = amount("-0");
       },
       std::nullopt, std::nullopt},
      {"blank member account against an invalid contract",
       [](DisplayScenario& s) {
         s.facts.memberAccount = "   ";
         s.contract.expectedPlaysByProduct.clear();
       },
       invalidPlatformContract, invalidPlatformContract},
      {"contract product without plays",
       [](DisplayScenario& s) { s.contract.expectedPlaysByProduct[product("orvane_disk")].clear(); },
       invalidPlatformContract, invalidPlatformContract},
      {"blank member account", [](DisplayScenario& s) { s.facts.memberAccount = " \t\n\u3000"; },
       emptyMemberAccount, emptyMemberAccount},
      {"blank credit type", [](DisplayScenario& s) { s.facts.creditType = "\u2028"; }, emptyCreditType,
       emptyCreditType},
      {"negative quota", [](DisplayScenario& s) { s.facts.platformQuota = amount("-0.01"); }, invalidFinancialValue,
       invalidFinancialValue},
      {"negative unsettled amount", [](DisplayScenario& s) { s.facts.unsettledAmount = amount("-0.01"); },
       invalidFinancialValue, invalidFinancialValue},
      {"negative total period limit",
       [](DisplayScenario& s) { productOf(s.facts, "orvane_disk").totalPeriodLimit = amount("-0.01"); },
       invalidFinancialValue, invalidFinancialValue},
      {"negative single limit",
       [](DisplayScenario& s) { productOf(s.facts, "orvane20").plays[1].singleLimit = amount("-0.01"); },
       invalidFinancialValue, invalidFinancialValue},
      {"negative period limit",
       [](DisplayScenario& s) { productOf(s.facts, "orvane20").plays[1].periodLimit = amount("-1E-20"); },
       invalidFinancialValue, invalidFinancialValue},
      {"missing total period limit",
       [](DisplayScenario& s) { productOf(s.facts, "orvane20").totalPeriodLimit.reset(); }, missingTotalPeriodLimit,
       missingTotalPeriodLimit},
      {"product under another key",
       [](DisplayScenario& s) {
         auto moved = s.facts.products.extract(product("orvane_disk"));
         moved.key() = product("orvane_x");
         s.facts.products.insert(std::move(moved));
       },
       productIdentifierMismatch, productIdentifierMismatch},
      {"play listed twice, and a product missing",
       [](DisplayScenario& s) {
         productOf(s.facts, "orvane20").plays.push_back(playFacts(" big"));
         s.facts.products.erase(product("orvane_disk"));
       },
       duplicatePlay, duplicatePlay},
      {"missing product", [](DisplayScenario& s) { s.facts.products.erase(product("orvane_disk")); }, missingProduct,
       missingProduct},
      {"unexpected product", [](DisplayScenario& s) { putProduct(s.facts, productFacts("orvane30", {"sum.13"})); },
       unexpectedProduct, unexpectedProduct},
      {"missing play", [](DisplayScenario& s) { productOf(s.facts, "orvane20").plays.pop_back(); }, missingPlay,
       missingPlay},
      {"unexpected play",
       [](DisplayScenario& s) { productOf(s.facts, "orvane_disk").plays.push_back(playFacts("small")); },
       unexpectedPlay, unexpectedPlay},
      {"observed exactly skew before the start", [](DisplayScenario& s) { s.facts.observedAt = kit::Instant{998}; },
       std::nullopt, std::nullopt},
      {"observed just over skew before the start",
       [](DisplayScenario& s) { s.facts.observedAt = kit::Instant{997.999}; }, std::nullopt, observedBeforeRequest},
      {"observed exactly skew after completion", [](DisplayScenario& s) { s.facts.observedAt = kit::Instant{1012}; },
       std::nullopt, std::nullopt},
      {"observed just over skew after completion",
       [](DisplayScenario& s) { s.facts.observedAt = kit::Instant{1012.001}; }, std::nullopt, observedInFuture},
      {"freshness ends exactly at completion",
       [](DisplayScenario& s) {
         s.facts.observedAt = kit::Instant{1000};
         s.freshness.ttl = 10;
       },
       std::nullopt, expiredBeforeCompletion},
      {"completion before start", [](DisplayScenario& s) { s.completedAt = 999; }, std::nullopt,
       requestTimelineMismatch},
      {"freshness policy out of range", [](DisplayScenario& s) { s.freshness.ttl = 0.5; }, std::nullopt,
       requestTimelineMismatch},
      {"start time not a number",
       [](DisplayScenario& s) { s.startedAt = std::numeric_limits<double>::quiet_NaN(); }, std::nullopt,
       requestTimelineMismatch},
      {"observation time not a number",
       [](DisplayScenario& s) { s.facts.observedAt = kit::Instant{std::numeric_limits<double>::quiet_NaN()}; },
       std::nullopt, observedBeforeRequest},
      {"defective facts and a bad timeline",
       [](DisplayScenario& s) {
         s.facts.creditType.clear();
         s.completedAt = 0;
       },
       emptyCreditType, emptyCreditType},
  };
  for (const DisplayCase& c : cases) {
    DisplayScenario s;
    c.change(s);
    EXPECT_EQ(describe(AccountFactsValidator::validateDisplayFacts(s.facts, s.contract)), describe(c.structural))
        << c.name;
    EXPECT_EQ(describe(AccountFactsValidator::validateDisplayFacts(s.facts, s.contract, kit::Instant{s.startedAt},
                                                                   kit::Instant{s.completedAt}, s.freshness)),
              describe(c.timed))
        << c.name;
  }
}

// --- execution lease -------------------------------------------------------------------------------

struct LeaseScenario {
  AccountExecutionFactsRequirements requirements{{{product("orvane20"), {play("sum.13")}}}, {30, 2}};
  AccountExecutionFactsLease lease{session(), period("3301234"), RequestID(uuid(0x51)), requirements,
                                   validFacts(1002), kit::Instant{1000}, kit::Instant{1005}, kit::Instant{1032}};
  AccountSessionIdentity expectedIdentity = session();
  PeriodID targetPeriod = period("3301234");
  std::optional<AccountFactsRequestState> current = AccountFactsRequestState{
      AccountFactsRequest{RequestID(uuid(0x51)), session(), AccountFactsRequestKind::execution(period("3301234")),
                          requirements, kit::Instant{1000}},
      AccountFactsRequestPhase::succeeded(), kit::Instant{1005}};
  AccountPlatformFactsContract contract = validContract();
  double now = 1010;

  AccountFactsRequest& request() { return current->request; }
  void setRequirements(const AccountExecutionFactsRequirements& changed) {
    lease.requirements = changed;
    request().executionRequirements = changed;
  }
};

struct LeaseCase {
  const char* name;
  std::function<void(LeaseScenario&)> change;
  ValidationResult expected;
};

TEST(AccountFactsValidatorTest, ExecutionLeaseNamesTheFirstDefect) {
  const std::vector<LeaseCase> cases = {
      {"matching lease", [](LeaseScenario&) {}, std::nullopt},
      {"judged exactly at its end", [](LeaseScenario& s) { s.now = 1032; }, std::nullopt},
      {"judged one instant after its end", [](LeaseScenario& s) { s.now = std::nextafter(1032.0, 2000.0); },
       leaseExpired},
      {"end one instant later than observation plus ttl",
       [](LeaseScenario& s) { s.lease.validUntil = kit::Instant{std::nextafter(1032.0, 2000.0)}; },
       leaseExpiryMismatch},
      {"end a millisecond early", [](LeaseScenario& s) { s.lease.validUntil = kit::Instant{1031.999}; },
       leaseExpiryMismatch},
      {"expected identity of generation 0, lease of another session",
       [](LeaseScenario& s) {
         s.expectedIdentity = session(0);
         s.lease.identity = session(1, 9);
       },
       invalidIdentity},
      {"lease identity of generation 0", [](LeaseScenario& s) { s.lease.identity = session(0); }, invalidIdentity},
      {"lease of another session instance", [](LeaseScenario& s) { s.lease.identity = session(1, 2); },
       identityMismatch},
      {"lease of another generation", [](LeaseScenario& s) { s.lease.identity = session(2); }, identityMismatch},
      {"lease for another period", [](LeaseScenario& s) { s.targetPeriod = period("3301235"); }, periodMismatch},
      {"no current request", [](LeaseScenario& s) { s.current.reset(); }, requestMismatch},
      {"request identity of generation 0", [](LeaseScenario& s) { s.request().identity = session(0); },
       invalidIdentity},
      {"request of another session", [](LeaseScenario& s) { s.request().identity = session(1, 3); },
       identityMismatch},
      {"another request", [](LeaseScenario& s) { s.request().requestID = RequestID(uuid(0x52)); }, requestMismatch},
      {"execution request for the next period",
       [](LeaseScenario& s) { s.request().kind = AccountFactsRequestKind::execution(period("3301235")); },
       requestKindMismatch},
      {"verification request for the period",
       [](LeaseScenario& s) { s.request().kind = AccountFactsRequestKind::userInitiatedVerification(period("3301234")); },
       requestKindMismatch},
      {"initial display request", [](LeaseScenario& s) { s.request().kind = AccountFactsRequestKind::initialDisplay(); },
       requestKindMismatch},
      {"request without requirements", [](LeaseScenario& s) { s.request().executionRequirements.reset(); },
       requestMismatch},
      {"request with other requirements",
       [](LeaseScenario& s) { s.request().executionRequirements->freshness.ttl = 31; }, requestMismatch},
      {"request in flight",
       [](LeaseScenario& s) {
         s.current->phase = AccountFactsRequestPhase::inFlight();
         s.current->completedAt.reset();
       },
       requestNotSucceeded},
      {"request failed", [](LeaseScenario& s) { s.current->phase = AccountFactsRequestPhase::failed("timeout"); },
       requestNotSucceeded},
      {"request cancelled", [](LeaseScenario& s) { s.current->phase = AccountFactsRequestPhase::cancelled(); },
       requestNotSucceeded},
      {"request timed out", [](LeaseScenario& s) { s.current->phase = AccountFactsRequestPhase::timedOut(); },
       requestNotSucceeded},
      {"request superseded", [](LeaseScenario& s) { s.current->phase = AccountFactsRequestPhase::superseded(); },
       requestNotSucceeded},
      {"request started at another time", [](LeaseScenario& s) { s.request().startedAt = kit::Instant{1000.001}; },
       requestTimelineMismatch},
      {"request state without completion", [](LeaseScenario& s) { s.current->completedAt.reset(); },
       requestTimelineMismatch},
      {"request completed at another time", [](LeaseScenario& s) { s.current->completedAt = kit::Instant{1006}; },
       requestTimelineMismatch},
      {"completion before start",
       [](LeaseScenario& s) {
         s.lease.requestStartedAt = kit::Instant{1006};
         s.request().startedAt = kit::Instant{1006};
       },
       requestTimelineMismatch},
      {"completion after now", [](LeaseScenario& s) { s.now = 1004.999; }, requestTimelineMismatch},
      {"requirements naming a play the contract lacks",
       [](LeaseScenario& s) {
         auto changed = s.requirements;
         changed.playsByProduct[product("orvane20")].insert(play("small"));
         s.setRequirements(changed);
       },
       invalidExecutionRequirements},
      {"requirements with a stale freshness policy",
       [](LeaseScenario& s) {
         auto changed = s.requirements;
         changed.freshness.maximumClockSkew = 5.5;
         s.setRequirements(changed);
       },
       invalidExecutionRequirements},
      {"negative quota", [](LeaseScenario& s) { s.lease.facts.platformQuota = amount("-0.01"); },
       invalidFinancialValue},
      {"facts without a product the requirements do not name",
       [](LeaseScenario& s) { s.lease.facts.products.erase(product("orvane_disk")); }, std::nullopt},
      {"plays of an unrequired product are not compared",
       [](LeaseScenario& s) { productOf(s.lease.facts, "orvane_disk").plays.push_back(playFacts("small")); },
       std::nullopt},
      {"facts with a product the contract lacks",
       [](LeaseScenario& s) { putProduct(s.lease.facts, productFacts("orvane30", {"sum.13"})); }, unexpectedProduct},
      {"facts without the required product",
       [](LeaseScenario& s) { s.lease.facts.products.erase(product("orvane20")); }, missingProduct},
      {"required product with a play the contract lacks",
       [](LeaseScenario& s) { productOf(s.lease.facts, "orvane20").plays.push_back(playFacts("small")); },
       unexpectedPlay},
      {"required product without the required play",
       [](LeaseScenario& s) { productOf(s.lease.facts, "orvane20").plays.erase(productOf(s.lease.facts, "orvane20").plays.begin()); },
       missingPlay},
      {"observed exactly skew before the start",
       [](LeaseScenario& s) {
         s.lease.facts.observedAt = kit::Instant{998};
         s.lease.validUntil = kit::Instant{1028};
       },
       std::nullopt},
      {"observed exactly skew after completion",
       [](LeaseScenario& s) {
         s.lease.facts.observedAt = kit::Instant{1007};
         s.lease.validUntil = kit::Instant{1037};
       },
       std::nullopt},
      {"completed at the instant it started",
       [](LeaseScenario& s) {
         s.lease.completedAt = kit::Instant{1000};
         s.current->completedAt = kit::Instant{1000};
       },
       std::nullopt},
      {"judged at the instant of completion", [](LeaseScenario& s) { s.now = 1005; }, std::nullopt},
      {"now not a number", [](LeaseScenario& s) { s.now = std::numeric_limits<double>::quiet_NaN(); },
       requestTimelineMismatch},
      {"end not a number",
       [](LeaseScenario& s) { s.lease.validUntil = kit::Instant{std::numeric_limits<double>::quiet_NaN()}; },
       leaseExpiryMismatch},
      {"observation not a number",
       [](LeaseScenario& s) { s.lease.facts.observedAt = kit::Instant{std::numeric_limits<double>::quiet_NaN()}; },
       observedBeforeRequest},
      {"observed just over skew before the start",
       [](LeaseScenario& s) { s.lease.facts.observedAt = kit::Instant{997.999}; }, observedBeforeRequest},
      {"observed just over skew after completion",
       [](LeaseScenario& s) { s.lease.facts.observedAt = kit::Instant{1007.001}; }, observedInFuture},
      {"freshness ends exactly at completion",
       [](LeaseScenario& s) {
         auto changed = s.requirements;
         changed.freshness.ttl = 5;
         s.setRequirements(changed);
         s.lease.facts.observedAt = kit::Instant{1000};
         s.lease.validUntil = kit::Instant{1005};
       },
       expiredBeforeCompletion},
  };
  for (const LeaseCase& c : cases) {
    LeaseScenario s;
    c.change(s);
    EXPECT_EQ(describe(AccountFactsValidator::validateExecutionLease(s.lease, s.expectedIdentity, s.targetPeriod,
                                                                     s.current, s.contract, kit::Instant{s.now})),
              describe(c.expected))
        << c.name;
  }
}

TEST(AccountFactsValidatorTest, FailureCodesReadBackExactly) {
  for (int i = 0; i <= static_cast<int>(leaseExpired); ++i) {
    const auto failure = static_cast<AccountFactsValidationFailure>(i);
    EXPECT_EQ(parseAccountFactsValidationFailure(toString(failure)), failure);
    EXPECT_EQ(AccountFactsValidationError(failure).code(), toString(failure));
  }
  EXPECT_EQ(toString(invalidPlatformContract), "invalid_platform_contract");
  EXPECT_EQ(toString(leaseExpired), "lease_expired");
  EXPECT_EQ(parseAccountFactsValidationFailure("Lease_Expired"), std::nullopt);
  EXPECT_EQ(parseAccountFactsValidationFailure("lease_expired "), std::nullopt);
}

}  // namespace
}  // namespace orv::foundation
