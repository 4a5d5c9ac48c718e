#include "foundation/CoreBettingError.h"

#include <gtest/gtest.h>

namespace orv::foundation {
namespace {

using E = CoreBettingError;

TEST(CoreBettingErrorTest, EqualOnlyForSameCaseAndPayload) {
  EXPECT_EQ(E(E::InvalidActualShare{"A", "x"}), E(E::InvalidActualShare{"A", "x"}));
  EXPECT_NE(E(E::InvalidActualShare{"A", "x"}), E(E::InvalidActualShare{"A", "y"}));
  EXPECT_NE(E(E::IncompleteAccounts{3, 2}), E(E::IncompleteAccounts{3, 1}));
  EXPECT_EQ(E(E::MixedBatch{}), E(E::MixedBatch{}));
  EXPECT_NE(E(E::MixedBatch{}), E(E::BatchNotFound{}));
  // Same payload shape, different case.
  EXPECT_NE(E(E::DuplicateItem{"A", "大"}), E(E::AmountMismatch{"A", "大"}));
  EXPECT_NE(E(E::ArchivedAccount{"A"}), E(E::DistributionDisabled{"A"}));
  // Texts compare exactly.
  EXPECT_NE(E(E::InvalidAccountInstanceID{" abc"}), E(E::InvalidAccountInstanceID{"abc"}));
}

TEST(CoreBettingErrorTest, CodeIsTheCaseNameAndThereIsNoMessage) {
  const struct {
    E error;
    const char* code;
  } cases[] = {
      {E::MissingActualShare{"A"}, "missingActualShare"},
      {E::InvalidAccountInstanceID{"x"}, "invalidAccountInstanceID"},
      {E::IncompleteAccounts{3, 2}, "incompleteAccounts"},
      {E::BetPlanItemKeyUnmapped{"空"}, "betPlanItemKeyUnmapped"},
      {E::MixedPeriodOrLottery{}, "mixedPeriodOrLottery"},
      {E::UnsettledSnapshotIdentityMismatch{}, "unsettledSnapshotIdentityMismatch"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), "");
  }
  EXPECT_EQ(std::variant_size_v<E::Case>, 35u);
}

TEST(CoreBettingErrorTest, CaughtAsKitErrorKeepsItsCase) {
  try {
    throw E(E::ExecutionRecordSemantic{"接管记录不存在"});
  } catch (const kit::Error& error) {
    const auto* betting = dynamic_cast<const E*>(&error);
    ASSERT_NE(betting, nullptr);
    ASSERT_TRUE(betting->is<E::ExecutionRecordSemantic>());
    EXPECT_EQ(std::get<E::ExecutionRecordSemantic>(betting->errorCase()).text, "接管记录不存在");
  }
}

TEST(CoreBettingErrorTest, LogTextNamesCaseAndPayload) {
  // Account names are masked in log text.
  EXPECT_EQ(E(E::DuplicateItem{"A", "大"}).logText(), "duplicateItem(account: •••, itemKey: 大)");
  EXPECT_EQ(E(E::MissingActualShare{"northwind"}).logText(), "missingActualShare(account: n••••••d)");
  EXPECT_EQ(E(E::InvalidActualShare{"guest", "12abc"}).logText(), "invalidActualShare(account: g•••t, value: 12abc)");
  EXPECT_EQ(E(E::IncompleteAccounts{3, 1}).logText(), "incompleteAccounts(expected: 3, covered: 1)");
  EXPECT_EQ(E(E::EmptyPlan{}).logText(), "emptyPlan");
}

}  // namespace
}  // namespace orv::foundation
