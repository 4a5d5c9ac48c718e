#include "foundation/AccountFactsRequest.h"

#include <gtest/gtest.h>

#include "VocabularyFixtures.h"

namespace orv::foundation {
namespace {

using namespace fixtures;
using Kind = AccountFactsRequestKind;
using RequestPhase = AccountFactsRequestPhase;

AccountExecutionFactsRequirements invalidRequirements() { return {{}, {0, 0}}; }

TEST(AccountFactsRequestTest, KindAndRequirementsMustAgree) {
  struct Case {
    Kind kind;
    bool withRequirements;
    bool valid;
  };
  const Case cases[] = {
      {Kind::execution(period("1")), false, false},
      {Kind::execution(period("1")), true, true},  // even when the requirements themselves are invalid
      {Kind::initialDisplay(), true, false},
      {Kind::initialDisplay(), false, true},
      {Kind::userInitiatedVerification(period("1")), true, false},
      {Kind::userInitiatedVerification(period("1")), false, true},
  };
  for (const Case& c : cases) {
    const AccountFactsRequest request{
        RequestID(uuid(1)), session(), c.kind,
        c.withRequirements ? std::optional(invalidRequirements()) : std::nullopt, kit::Instant{0}};
    EXPECT_EQ(request.isStructurallyValid(), c.valid) << c.kind.value.index() << c.withRequirements;
  }
}

TEST(AccountFactsRequestTest, KindsAndPhasesCompareByCaseAndPayload) {
  EXPECT_NE(Kind::execution(period("3301234")), Kind::execution(period("3301235")));
  EXPECT_NE(Kind::execution(period("3301234")), Kind::userInitiatedVerification(period("3301234")));
  EXPECT_EQ(Kind::execution(period("3301234")), Kind::execution(period(" 3301234\n")));
  EXPECT_EQ(Kind::initialDisplay(), Kind::initialDisplay());

  EXPECT_NE(RequestPhase::failed("timeout"), RequestPhase::timedOut());
  EXPECT_NE(RequestPhase::failed("timeout"), RequestPhase::failed("unavailable"));
  EXPECT_EQ(RequestPhase::failed("timeout"), RequestPhase::failed("timeout"));
}

TEST(AccountFactsRequestTest, StatesAndLeasesCompareEveryField) {
  const AccountFactsRequest request{RequestID(uuid(1)), session(), Kind::initialDisplay(), std::nullopt,
                                    kit::Instant{10}};
  const AccountFactsRequestState completed{request, RequestPhase::succeeded(), kit::Instant{12}};
  AccountFactsRequestState open = completed;
  open.completedAt.reset();
  EXPECT_NE(completed, open);

  AccountPlatformFacts facts{"m01", "credit", amount("0"), amount("0"), {}, kit::Instant{11}, {}, {}};
  const AccountExecutionFactsLease lease{session(), period("1"), RequestID(uuid(1)), invalidRequirements(), facts,
                                         kit::Instant{10}, kit::Instant{12}, kit::Instant{41}};
  AccountExecutionFactsLease later = lease;
  EXPECT_EQ(lease, later);
  later.validUntil = kit::Instant{41.001};
  EXPECT_NE(lease, later);
}

}  // namespace
}  // namespace orv::foundation
