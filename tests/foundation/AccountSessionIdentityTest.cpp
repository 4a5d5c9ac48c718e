#include "foundation/AccountSessionIdentity.h"

#include <gtest/gtest.h>

#include <limits>

#include "VocabularyFixtures.h"
#include "foundation/AccountActionIdentity.h"
#include "foundation/AccountPlatformReadFailure.h"

namespace orv::foundation {
namespace {

using namespace fixtures;

AccountSessionIdentity checked(std::uint64_t generation) {
  return AccountSessionIdentity::make(UserID(uuid(1)), AccountID(uuid(2)), generation, SessionInstanceID(uuid(3)));
}

TEST(AccountSessionIdentityTest, CheckedConstructionRefusesGenerationZero) {
  try {
    checked(0);
    FAIL() << "generation 0 was accepted";
  } catch (const AccountSessionIdentityValidationError& error) {
    EXPECT_EQ(error.failure(), AccountSessionIdentityValidationFailure::invalidGeneration);
    EXPECT_EQ(error.code(), "invalidGeneration");
  }
  EXPECT_EQ(checked(1).generation, 1u);
  EXPECT_EQ(checked(std::numeric_limits<std::uint64_t>::max()).generation,
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(session(0).isStructurallyValid());
  EXPECT_TRUE(session(1).isStructurallyValid());
}

TEST(AccountSessionIdentityTest, EverySessionFieldTellsSessionsApart) {
  EXPECT_EQ(session(3, 4), session(3, 4));
  EXPECT_EQ(std::hash<AccountSessionIdentity>{}(session(3, 4)), std::hash<AccountSessionIdentity>{}(session(3, 4)));
  EXPECT_NE(session(3, 4), session(3, 5));
  EXPECT_NE(session(3, 4), session(4, 4));
  AccountSessionIdentity otherAccount = session(3, 4);
  otherAccount.accountID = AccountID(uuid(0x77));
  EXPECT_NE(otherAccount, session(3, 4));

  const AccountActionIdentity action{ActionID(uuid(9)), session(1), period("3301234")};
  EXPECT_NE(action, (AccountActionIdentity{ActionID(uuid(9)), session(2), period("3301234")}));
  EXPECT_EQ(action, (AccountActionIdentity{ActionID(uuid(9)), session(1), period(" 3301234 ")}));
  EXPECT_EQ(std::hash<AccountActionIdentity>{}(action),
            std::hash<AccountActionIdentity>{}(AccountActionIdentity{ActionID(uuid(9)), session(1), period("3301234")}));
}

TEST(AccountSessionIdentityTest, ReadFailuresCarryTheirReasonCodes) {
  using enum AccountPlatformReadFailure;
  const std::pair<AccountPlatformReadFailure, const char*> cases[] = {
      {timeout, "timeout"},
      {cancelled, "cancelled"},
      {sessionChanged, "session_changed"},
      {identityMismatch, "identity_mismatch"},
      {unavailable, "unavailable"},
  };
  for (const auto& [failure, code] : cases) {
    EXPECT_EQ(reasonCode(failure), code);
    EXPECT_EQ(AccountPlatformReadError(failure).code(), code);
  }
}

}  // namespace
}  // namespace orv::foundation
