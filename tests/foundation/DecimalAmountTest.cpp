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

TEST(DecimalAmountTest, JsonReadsTheNumberInValueExactly) {
  using enum kit::json::ErrorCode;
  EXPECT_EQ(kit::json::decodeText<DecimalAmount>(R"({"value": 12.5})"), amount("12.5"));
  EXPECT_EQ(kit::json::decodeText<DecimalAmount>(R"({"value": 1, "currency": "CNY"})"), amount("1"));
  EXPECT_EQ(kit::json::decodeText<DecimalAmount>(R"({"value": -3})"), amount("-3"));
  EXPECT_EQ(kit::json::decodeText<DecimalAmount>(R"({"value": 1.25e-2})"), amount("0.0125"));

  struct Case {
    const char* text;
    kit::json::ErrorCode error;
  };
  const Case refused[] = {
      {R"({"value": "12.5"})", typeMismatch},
      {R"({"value": null})", valueNotFound},
      {R"({})", keyNotFound},
      {R"(12.5)", typeMismatch},
      {R"({"value": 123456789012345678901234567890123456789})", dataCorrupted},  // 39 digits
  };
  for (const Case& c : refused) EXPECT_EQ(jsonDecodeFailure<DecimalAmount>(c.text), c.error) << c.text;
}

TEST(DecimalAmountTest, JsonWritesTheDigitsAndRoundTripsExactly) {
  EXPECT_EQ(kit::json::encodeText(amount("0.1")), R"({"value":0.1})");
  EXPECT_EQ(kit::json::encodeText(amount("-0.0125")), R"({"value":-0.0125})");
  for (const char* text : {"0.1", "0.3", "-3", "1E-20", "12345678901234567890.123456789012345678", "0"}) {
    const DecimalAmount original = amount(text);
    const auto back = kit::json::decodeText<DecimalAmount>(kit::json::encodeText(original));
    EXPECT_EQ(back, original) << text;
    EXPECT_EQ(back.value().toString(), original.value().toString()) << text;
  }
}

}  // namespace
}  // namespace orv::foundation
