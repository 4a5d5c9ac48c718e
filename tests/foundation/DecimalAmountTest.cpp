#include "foundation/DecimalAmount.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "VocabularyFixtures.h"

namespace orv::foundation {
namespace {

using namespace fixtures;

TEST(DecimalAmountTest, WrapsEveryDecimalButNotANumber) {
  for (const char* text : {"0", "-0.01", "1E-20", "-99999999999999999999999999999999999999", "1.50"}) {
    EXPECT_EQ(DecimalAmount(decimal(text)).value().toString(), decimal(text).toString()) << text;
  }
  try {
    DecimalAmount{kit::Decimal::nan()};
    FAIL() << "not-a-number was wrapped";
  } catch (const DecimalAmountError& error) {
    EXPECT_EQ(error.failure(), DecimalAmountFailure::notANumber);
    EXPECT_EQ(error.code(), "notANumber");
    EXPECT_EQ(error.message(), "");
  }
}

TEST(DecimalAmountTest, EqualityAndHashingAreNumeric) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"1.5", "1.50", true}, {"100", "1E2", true}, {"0", "0.000", true}, {"0", "-0", true},
      {"1.5", "1.51", false}, {"-1", "1", false}, {"0.1", "0.10000000000000000000000000000000000001", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amount(c.a) == amount(c.b), c.equal) << c.a << " " << c.b;
    if (c.equal) EXPECT_EQ(std::hash<DecimalAmount>{}(amount(c.a)), std::hash<DecimalAmount>{}(amount(c.b)));
  }
  EXPECT_EQ(DecimalAmount::zero(), amount("0.000"));
  EXPECT_EQ(DecimalAmount::zero(), amount("0"));
  EXPECT_EQ((std::unordered_set<DecimalAmount>{amount("1.5"), amount("1.50"), amount("15E-1")}.size()), 1u);
}

}  // namespace
}  // namespace orv::foundation
