#include "distribution/DistributionDecimalMath.h"

#include <gtest/gtest.h>

#include "distribution/DistributionLedgerError.h"
#include "distribution/DistributionLedgerFieldContract.h"
#include "distribution/LedgerDecimalText.h"

namespace orv::distribution {
namespace {

namespace M = DistributionDecimalMath;
using kit::Decimal;
using K = DistributionLedgerDecimalKind;

Decimal d(std::string_view text) { return Decimal::fromText(text); }

TEST(DistributionDecimalMathTest, ArithmeticIsExactOrRefused) {
  EXPECT_EQ(M::add(d("0.1"), d("0.2")), d("0.3"));
  EXPECT_EQ(M::subtract(d("1"), d("1.25")), d("-0.25"));
  EXPECT_EQ(M::multiply(d("12.5"), M::ten), d("125"));
  EXPECT_EQ(M::divide(d("10"), d("4")), d("2.5"));
  // A quotient that needs more than 38 digits is rounded, which is not a refusal.
  EXPECT_EQ(M::divide(d("1"), d("3")).toString(), "0.33333333333333333333333333333333333333");
  EXPECT_THROW(M::divide(d("0"), d("0")), DistributionDecimalMathError);
  EXPECT_THROW(M::divide(d("5"), d("0.000")), DistributionDecimalMathError);
  // 38 nines plus a fraction digit need 39 digits: refused, never rounded.
  const Decimal nines = d(std::string(38, '9'));
  EXPECT_THROW(M::add(nines, d("0.1")), DistributionDecimalMathError);
  EXPECT_THROW(M::multiply(nines, d("1.1")), DistributionDecimalMathError);
  EXPECT_THROW(M::subtract(-nines, d("0.1")), DistributionDecimalMathError);
  EXPECT_THROW(M::add(Decimal::nan(), d("1")), DistributionDecimalMathError);
  EXPECT_EQ(M::sum({}), d("0"));
  const std::vector<Decimal> values{d("1.5"), d("2.25"), d("-0.75")};
  EXPECT_EQ(M::sum(values), d("3"));
  const std::vector<Decimal> overflowing{nines, d("0.5")};
  EXPECT_THROW(M::sum(overflowing), DistributionDecimalMathError);
}

TEST(DistributionDecimalMathTest, RoundsWholeNumbersByMode) {
  using Mode = DistributionInputAmountMode;
  using Rule = DistributionVirtualRoundingRule;
  EXPECT_EQ(M::normalizedInput(d("12.5"), Mode::actual).toString(), "12.5");
  EXPECT_EQ(M::normalizedInput(d("12.5"), Mode::truncate), d("12"));
  EXPECT_EQ(M::normalizedInput(d("12.5"), Mode::halfUp), d("13"));
  EXPECT_EQ(M::normalizedInput(d("12.5"), Mode::roundUp), d("13"));
  EXPECT_EQ(M::normalizedInput(d("12.4"), Mode::roundUp), d("13"));
  EXPECT_EQ(M::roundedVirtual(d("0.5"), Rule::halfUp), d("1"));
  EXPECT_EQ(M::roundedVirtual(d("0.5"), Rule::truncate), d("0"));
  EXPECT_EQ(M::roundedVirtual(d("0.1"), Rule::roundUp), d("1"));
  EXPECT_EQ(M::floor(d("-1.5")), d("-2"));
  EXPECT_EQ(M::ceil(d("-1.5")), d("-1"));
  EXPECT_EQ(M::rounded(d("-2.5"), M::Rounding::plain), d("-3"));
}

TEST(DistributionDecimalMathTest, CanonicalTextHasNoTrailingZerosExponentOrMinusZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.50", "1.5"}, {"2.000", "2"},   {"100", "100"},     {"0.000", "0"}, {"0", "0"},
      {"0.10", "0.1"}, {"-3.20", "-3.2"}, {"1E2", "100"},    {"-0.00", "0"}, {"12.340", "12.34"},
      {"1e-5", "0.00001"}, {"1000000000000.000", "1000000000000"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(M::canonicalText(d(in)), out) << in;
  EXPECT_EQ(M::ledgerText(d("1.50"))->rawValue(), "1.5");
  EXPECT_FALSE(M::ledgerText(d("-1")));
  EXPECT_FALSE(M::ledgerText(Decimal::nan()));
}

TEST(DistributionDecimalMathTest, AcceptsAmountsWithinTheirKindsBounds) {
  EXPECT_FALSE(DistributionLedgerFieldContract::accepts(d("0"), K::moneyPositive));
  EXPECT_TRUE(DistributionLedgerFieldContract::accepts(d("0"), K::moneyNonnegative));
  EXPECT_TRUE(DistributionLedgerFieldContract::accepts(d("0"), K::rebate));
  EXPECT_TRUE(DistributionLedgerFieldContract::accepts(d("1000000000000"), K::moneyPositive));
  EXPECT_FALSE(DistributionLedgerFieldContract::accepts(d("1000000000000.01"), K::moneyPositive));
  EXPECT_FALSE(DistributionLedgerFieldContract::accepts(d("1000000000000.01"), K::moneyNonnegative));
  EXPECT_TRUE(DistributionLedgerFieldContract::accepts(d("10"), K::share));
  EXPECT_FALSE(DistributionLedgerFieldContract::accepts(d("10.5"), K::share));
  EXPECT_FALSE(DistributionLedgerFieldContract::accepts(d("-1"), K::rebate));
  const Decimal fine = d("0." + std::string(24, '0') + "5");  // 25 fraction digits
  EXPECT_FALSE(DistributionLedgerFieldContract::accepts(fine, K::odds));
  EXPECT_TRUE(DistributionLedgerFieldContract::accepts(fine.rounded(24), K::odds));
}

}  // namespace
}  // namespace orv::distribution
