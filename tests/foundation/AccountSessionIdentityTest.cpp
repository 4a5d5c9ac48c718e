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

constexpr const char* kUser = R"({"rawValue":"11111111-1111-1111-1111-111111111111"})";
constexpr const char* kAccount = R"({"rawValue":"22222222-2222-2222-2222-222222222222"})";
constexpr const char* kInstance = R"({"rawValue":"33333333-3333-3333-3333-333333333333"})";

std::string identityJson(const std::string& generation, bool withInstance = true) {
  std::string text = std::string(R"({"userID":)") + kUser + R"(,"accountID":)" + kAccount + R"(,"generation":)" +
                     generation;
  if (withInstance) text += std::string(R"(,"sessionInstanceID":)") + kInstance;
  return text + "}";
}

TEST(AccountSessionIdentityJsonTest, RoundTripsAndRefusesGenerationZeroLast) {
  const AccountSessionIdentity identity = checked(3);
  const std::string written = kit::json::encodeText(identity);
  EXPECT_EQ(written, R"({"userID":{"rawValue":"01010101-0101-0101-0101-010101010101"},)"
                     R"("accountID":{"rawValue":"02020202-0202-0202-0202-020202020202"},"generation":3,)"
                     R"("sessionInstanceID":{"rawValue":"03030303-0303-0303-0303-030303030303"}})");
  EXPECT_EQ(kit::json::decodeText<AccountSessionIdentity>(written), identity);

  const auto zero = jsonDecodeError<AccountSessionIdentity>(identityJson("0"));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->errorCode(), kit::json::ErrorCode::dataCorrupted);
  EXPECT_EQ(zero->path(), "generation");
  EXPECT_EQ(zero->detail(), "Account session generation must be greater than zero");

  const auto missing = jsonDecodeError<AccountSessionIdentity>(identityJson("0", false));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->errorCode(), kit::json::ErrorCode::keyNotFound);

  for (const char* bad : {"-1", "1.5", "18446744073709551616"}) {
    const auto error = jsonDecodeError<AccountSessionIdentity>(identityJson(bad));
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(error->path(), "generation") << bad;
  }
  EXPECT_EQ(kit::json::decodeText<AccountSessionIdentity>(identityJson("18446744073709551615")).generation,
            std::numeric_limits<std::uint64_t>::max());
}

TEST(AccountSessionIdentityJsonTest, ActionIdentityReadsItsSessionAndTrimmedPeriod) {
  const AccountActionIdentity action{ActionID(uuid(9)), checked(2), period("3301234")};
  EXPECT_EQ(kit::json::decodeText<AccountActionIdentity>(kit::json::encodeText(action)), action);

  const std::string actionID = R"({"rawValue":"09090909-0909-0909-0909-090909090909"})";
  const auto text = [&](const std::string& generation, const std::string& targetPeriod) {
    return R"({"actionID":)" + actionID + R"(,"session":)" + identityJson(generation) + R"(,"targetPeriod":)" +
           targetPeriod + "}";
  };
  EXPECT_EQ(kit::json::decodeText<AccountActionIdentity>(text("1", R"(" 3301234 ")")).targetPeriod.rawValue(),
            "3301234");
  const auto nestedZero = jsonDecodeError<AccountActionIdentity>(text("0", R"("3301234")"));
  ASSERT_TRUE(nestedZero);
  EXPECT_EQ(nestedZero->path(), "session.generation");
  EXPECT_EQ(nestedZero->detail(), "Account session generation must be greater than zero");
  const auto blankPeriod = jsonDecodeError<AccountActionIdentity>(text("1", R"("  ")"));
  ASSERT_TRUE(blankPeriod);
  EXPECT_EQ(blankPeriod->errorCode(), kit::json::ErrorCode::dataCorrupted);
  EXPECT_EQ(blankPeriod->path(), "targetPeriod");
}

}  // namespace
}  // namespace orv::foundation
