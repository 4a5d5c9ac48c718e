#include "kit/Decimal.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <unordered_set>

// Expected values come from Python's decimal module with precision 38, exponent limits matching
// coefficients of 38 digits with exponents -128…127 (Emin=-91, Emax=164, clamp=1) and ROUND_HALF_UP.

namespace orv::kit {
namespace {

std::string zeros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }
const std::string k38Nines(38, '9');
// 0.000…01 with the 1 in the 128th place.
const std::string kTiny = "0." + zeros(127) + "1";

Decimal d(std::string_view text) {
  auto value = Decimal::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal::nan());
}

TEST(DecimalTest, ParsesExactlyAndFormatsPositionally) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.50", "1.50"},
      {"1E2", "100"},
      {"1e+2", "100"},
      {"-0.0125", "-0.0125"},
      {"0.000", "0.000"},
      {"-0", "0"},
      {"-0.00", "0.00"},
      {"0E+5", "0"},
      {"0e-500", "0." + zeros(128)},
      {"+7", "7"},
      {".5", "0.5"},
      {"00012.3400", "12.3400"},
      {"12.5e-3", "0.0125"},
      {"1e128", "1" + zeros(128)},
      {"1e164", "1" + zeros(164)},
      {"1e-128", kTiny},
      {"100e-130", kTiny},
      {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
      {"-12345678901234567890123456789012345678", "-12345678901234567890123456789012345678"},
      {"1234567890123456789012345678901234567800", "1234567890123456789012345678901234567800"},
      // Trailing zeros beyond 38 digits are dropped; the value stays exact.
      {"1.0000000000000000000000000000000000000000", "1.0000000000000000000000000000000000000"},
      {k38Nines + "e127", k38Nines + zeros(127)},
      {"18446744073709551616", "18446744073709551616"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(d(text).toString(), expected) << text;
    EXPECT_EQ(d(text).toText().view(), expected) << text;
    EXPECT_EQ(d(expected), d(text)) << text;  // the text form reads back to an equal value
  }
  EXPECT_EQ(Decimal::nan().toString(), "NaN");
  EXPECT_EQ(Decimal(-42).toString(), "-42");
  EXPECT_EQ(Decimal(UINT64_MAX).toString(), "18446744073709551615");
  EXPECT_EQ(Decimal(INT64_MIN).toString(), "-9223372036854775808");
}

TEST(DecimalTest, RefusesMalformedOrUnrepresentableText) {
  using enum DecimalErrorCode;
  const std::pair<std::string, DecimalErrorCode> cases[] = {
      {"", emptyText},
      {"1.", invalidSyntax},
      {".", invalidSyntax},
      {"-", invalidSyntax},
      {"1e", invalidSyntax},
      {"1e+", invalidSyntax},
      {"+-1", invalidSyntax},
      {"--1", invalidSyntax},
      {" 1", invalidSyntax},
      {"1 ", invalidSyntax},
      {"0x10", invalidSyntax},
      {"1,5", invalidSyntax},
      {"1.2.3", invalidSyntax},
      {"NaN", invalidSyntax},
      {"nan", invalidSyntax},
      {"Infinity", invalidSyntax},
      {"-inf", invalidSyntax},
      {"\xEF\xBC\x91", invalidSyntax},  // full-width 1
      {std::string("1\0", 2), invalidSyntax},
      {"123456789012345678901234567890123456789", tooManyDigits},
      {"0.000123456789012345678901234567890123456789", tooManyDigits},
      {"1" + zeros(50) + "1", tooManyDigits},
      {"1e165", exponentOutOfRange},
      {"1e-129", exponentOutOfRange},
      {"1e99999999999999999999", exponentOutOfRange},
      {"0." + zeros(135) + "1", exponentOutOfRange},
  };
  for (const auto& [text, code] : cases) {
    DecimalErrorCode why{};
    EXPECT_FALSE(Decimal::parse(text, &why).has_value()) << text;
    EXPECT_EQ(why, code) << text;
    try {
      Decimal::fromText(text);
      ADD_FAILURE() << text;
    } catch (const DecimalError& e) {
      EXPECT_EQ(e.errorCode(), code);
      EXPECT_EQ(e.code(), toString(code));
    }
  }
  // A zero needs no significant digits, whatever its exponent.
  EXPECT_TRUE(Decimal::parse("0e99999999999999999999").has_value());
  EXPECT_TRUE(Decimal::parse(zeros(60) + "1").has_value());
}

TEST(DecimalTest, EqualityAndHashAreNumeric) {
  const std::vector<std::vector<std::string>> groups = {
      {"1.5", "1.50", "1.500000", "15e-1", "0.15E1"}, {"100", "1E2", "100.00", "0.1e3"},
      {"0", "-0", "0.000", "0e9", "-0.0e-50"},        {"-3", "-3.0", "-300e-2"},
      {"1e127", "10000000000000000000e108"},
  };
  std::unordered_set<Decimal> all;
  for (const auto& group : groups) {
    for (const auto& a : group) {
      all.insert(d(a));
      for (const auto& b : group) {
        EXPECT_EQ(d(a), d(b)) << a << " " << b;
        EXPECT_EQ(d(a).hash(), d(b).hash()) << a << " " << b;
        EXPECT_EQ(std::hash<Decimal>{}(d(a)), d(b).hash());
      }
    }
  }
  EXPECT_EQ(all.size(), groups.size());
  EXPECT_NE(d("1.5"), d("-1.5"));
  EXPECT_NE(d("1.5"), d("1.05"));
  EXPECT_EQ(Decimal(5), d("5.0"));
  EXPECT_EQ(Decimal::zero(), d("0.00"));
}

TEST(DecimalTest, OrdersNumericallyAndLeavesNaNUnordered) {
  const std::vector<std::string> ascending = {"-1e127", "-2",   "-1.5", "-0.0001", "0",     "1e-128",
                                              "0.1",    "1.49", "1.5",  "1e2",     "100.1", "1e127"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = d(ascending[i]);
      const auto b = d(ascending[j]);
      EXPECT_EQ(a < b, i < j) << ascending[i] << " " << ascending[j];
      EXPECT_EQ(a == b, i == j) << ascending[i] << " " << ascending[j];
    }
  }
  const auto nan = Decimal::nan();
  EXPECT_TRUE(nan.isNaN());
  EXPECT_FALSE(nan < Decimal(1));
  EXPECT_FALSE(nan > Decimal(1));
  EXPECT_FALSE(nan <= nan);
  EXPECT_FALSE(nan == Decimal(0));
  EXPECT_TRUE(nan == Decimal::nan());  // == stays an equivalence, consistent with hash()
  EXPECT_EQ(nan <=> nan, std::partial_ordering::unordered);
  EXPECT_FALSE(nan.isZero());
  EXPECT_FALSE(nan.isNegative());
  EXPECT_TRUE(d("-0.5").isNegative());
  EXPECT_FALSE(d("-0.0").isNegative());
  EXPECT_TRUE(d("0.00").isZero());
}

struct ArithmeticCase {
  std::string a;
  std::string b;
  std::string sum;         // empty: overflow
  std::string difference;  // empty: overflow
};

TEST(DecimalTest, AddsAndSubtractsExactlyOrReportsOverflow) {
  const ArithmeticCase cases[] = {
      {"1.50", "1", "2.50", "0.50"},
      {"0.1", "0.2", "0.3", "-0.1"},
      {"1.5", "-1.5", "0.0", "3.0"},
      {"-2.75", "1.005", "-1.745", "-3.755"},
      {k38Nines, "1", "1" + zeros(38), "99999999999999999999999999999999999998"},
      {k38Nines, "2", "", "99999999999999999999999999999999999997"},
      {"1E30", "1.000000000", "1000000000000000000000000000001.0000000",
       "999999999999999999999999999999.00000000"},
      {"1E40", "1", "", ""},
      {"5E40", "-5E40", "0", "1" + zeros(41)},
      {"1E127", "1E127", "2" + zeros(127), "0"},
      {k38Nines + "E127", "1E127", "", "99999999999999999999999999999999999998" + zeros(127)},
      {"0.00", "5E3", "5000.00", "-5000.00"},
      {"1E-128", "-1E-128", "0." + zeros(128), "0." + zeros(127) + "2"},
      {"12345678901234567890123456789012345678", "0.1", "", ""},
      {"-0.0000001", "1E20", "99999999999999999999.9999999", "-100000000000000000000.0000001"},
  };
  for (const auto& c : cases) {
    const auto a = d(c.a);
    const auto b = d(c.b);
    DecimalErrorCode why{};
    const auto sum = Decimal::tryAdd(a, b, &why);
    if (c.sum.empty()) {
      EXPECT_FALSE(sum.has_value()) << c.a << " + " << c.b << " = " << *sum;
      EXPECT_EQ(why, DecimalErrorCode::overflow);
      EXPECT_THROW(a + b, DecimalError);
    } else {
      ASSERT_TRUE(sum.has_value()) << c.a << " + " << c.b;
      EXPECT_EQ(sum->toString(), c.sum) << c.a << " + " << c.b;
      EXPECT_EQ((b + a).toString(), c.sum) << c.b << " + " << c.a;
    }
    const auto difference = Decimal::trySubtract(a, b);
    if (c.difference.empty()) {
      EXPECT_FALSE(difference.has_value()) << c.a << " - " << c.b;
    } else {
      ASSERT_TRUE(difference.has_value()) << c.a << " - " << c.b;
      EXPECT_EQ(difference->toString(), c.difference) << c.a << " - " << c.b;
    }
  }
}

using Operation = std::optional<Decimal> (*)(const Decimal&, const Decimal&, DecimalErrorCode*) noexcept;

// Checks rows of {a, b, a op b}, where an empty result stands for an overflow.
void expectResults(Operation op, std::string_view sign, std::span<const std::array<std::string, 3>> cases) {
  for (const auto& [a, b, expected] : cases) {
    DecimalErrorCode why{};
    const auto result = op(d(a), d(b), &why);
    if (expected.empty()) {
      EXPECT_FALSE(result.has_value()) << a << sign << b;
      EXPECT_EQ(why, DecimalErrorCode::overflow) << a << sign << b;
    } else {
      ASSERT_TRUE(result.has_value()) << a << sign << b;
      EXPECT_EQ(result->toString(), expected) << a << sign << b;
    }
  }
}

TEST(DecimalTest, MultipliesExactlyOrReportsOverflow) {
  const std::array<std::string, 3> cases[] = {
      {"10.50", "1.985", "20.84250"},
      {"-1.5", "2", "-3.0"},
      {"0.1", "0.1", "0.01"},
      {"-0.1", "-0.1", "0.01"},
      {k38Nines, "1", k38Nines},
      {"9999999999999999999", "9999999999999999999", "99999999999999999980000000000000000001"},
      {k38Nines, "10", k38Nines + "0"},
      {k38Nines, k38Nines, ""},
      {"1234567890123456789012345", "1E10", "12345678901234567890123450000000000"},
      {"12345678901234567890123456789012345678", "100", "1234567890123456789012345678901234567800"},
      {"1.00E-100", "1E-30", ""},
      {"1E-100", "1E-28", kTiny},
      {"1E100", "1E64", "1" + zeros(164)},
      {"1E100", "1E65", ""},
      {"0.00", "5E3", "0"},
      {"-3", "0", "0"},
  };
  expectResults(Decimal::tryMultiply, " * ", cases);
  for (const auto& [a, b, product] : cases) {
    if (!product.empty()) EXPECT_EQ((d(b) * d(a)).toString(), product);  // commutes, through the operator
  }
  try {
    d(k38Nines) * d("0.3");
    ADD_FAILURE();
  } catch (const DecimalError& e) {
    EXPECT_EQ(e.code(), "overflow");
  }
}

TEST(DecimalTest, RoundingFormsRoundTo38DigitsWhereTheExactFormsOverflow) {
  const std::array<std::string, 3> sums[] = {
      {"1.50", "1", "2.50"},  // exact results keep the exact forms' digits
      {"1E37", "0.5", "10000000000000000000000000000000000001"},
      {"1E37", "0.4", "10000000000000000000000000000000000000"},
      {"-1E37", "-0.5", "-10000000000000000000000000000000000001"},
      {k38Nines, "0.5", "1" + zeros(38)},
      {"12345678901234567890123456789012345678", "0.1", "12345678901234567890123456789012345678"},
      {"1E40", "1E-100", "1" + zeros(40)},
      {k38Nines + "E127", "1E127", ""},
  };
  expectResults(Decimal::roundingAdd, " + ", sums);
  const std::array<std::string, 3> differences[] = {
      {"1E40", "1E-100", "1" + zeros(40)},
      {"1E38", "0.4", "1" + zeros(38)},
      {"1E-128", "1E-128", "0." + zeros(128)},
      {"-" + k38Nines + "E127", "1E127", ""},
  };
  expectResults(Decimal::roundingSubtract, " - ", differences);
  const std::array<std::string, 3> products[] = {
      {"1.5", "2", "3.0"},
      {"10000000000000000001", "10000000000000000001", "10000000000000000002" + zeros(19)},
      {"0.66666666666666666666666666666666666667", "3", "2." + zeros(37)},
      {"1.5E-100", "1E-28", "0." + zeros(127) + "2"},  // below the range: rounded at exponent -128
      {"1E-100", "1E-100", "0." + zeros(128)},
      {"1E127", "10", "1" + zeros(128)},
      {k38Nines + "E127", "10", ""},
  };
  expectResults(Decimal::roundingMultiply, " * ", products);

  // The exact forms still refuse what the rounding forms round.
  EXPECT_FALSE(Decimal::tryAdd(d("1E37"), d("0.5")).has_value());
  EXPECT_FALSE(Decimal::tryMultiply(d("10000000000000000001"), d("10000000000000000001")).has_value());
  DecimalErrorCode why{};
  EXPECT_FALSE(Decimal::roundingAdd(Decimal::nan(), d("1"), &why).has_value());
  EXPECT_EQ(why, DecimalErrorCode::notANumber);
  EXPECT_FALSE(Decimal::roundingMultiply(d("1"), Decimal::nan(), &why).has_value());
  EXPECT_EQ(why, DecimalErrorCode::notANumber);
}

TEST(DecimalTest, DividesRoundingHalfAwayFromZeroTo38Digits) {
  const std::array<std::string, 3> cases[] = {
      {"1", "3", "0.33333333333333333333333333333333333333"},
      {"2", "3", "0.66666666666666666666666666666666666667"},
      {"-2", "3", "-0.66666666666666666666666666666666666667"},
      {"-1", "6", "-0.16666666666666666666666666666666666667"},
      {"0.5", "3", "0.16666666666666666666666666666666666667"},
      {"1", "7", "0.14285714285714285714285714285714285714"},
      {"1", "4", "0.25"},
      {"1.00", "4", "0.25"},
      {"10", "4", "2.5"},
      {"4.0", "2", "2.0"},
      {"100", "4", "25"},
      {"7", "-0.125", "-56"},
      {"0.00", "5", "0.00"},
      {"0", "0.5", "0"},
      {k38Nines, "3", "33333333333333333333333333333333333333"},
      {"12345678901234567890123456789012345678", "0.0000000000000000000000000000000000007",
       "17636684144620811271604938270017636683" + zeros(36)},
      // Below the exponent range the quotient is rounded at the 128th fraction digit.
      {"1E-128", "3", "0." + zeros(128)},
      {"1E-128", "2", kTiny},
      {"1E-128", "1.5", kTiny},
      {"5E-128", "10", kTiny},
      {"1E127", "1E-10", "1" + zeros(137)},
      {"1E127", "1E-38", ""},
      {"1E127", "1E-40", ""},
  };
  expectResults(Decimal::tryDivide, " / ", cases);
  DecimalErrorCode why{};
  EXPECT_FALSE(Decimal::tryDivide(Decimal(1), d("0.00"), &why).has_value());
  EXPECT_EQ(why, DecimalErrorCode::divisionByZero);
  EXPECT_FALSE(Decimal::tryDivide(Decimal(0), Decimal(0), &why).has_value());
  EXPECT_EQ(why, DecimalErrorCode::divisionByZero);
}

TEST(DecimalTest, OperationsOnNaNFailWithNotANumber) {
  const auto nan = Decimal::nan();
  for (const auto& [a, b] : {std::pair{nan, Decimal(1)}, std::pair{Decimal(1), nan}}) {
    DecimalErrorCode why{};
    EXPECT_FALSE(Decimal::tryAdd(a, b, &why));
    EXPECT_EQ(why, DecimalErrorCode::notANumber);
    EXPECT_FALSE(Decimal::trySubtract(a, b, &why));
    EXPECT_EQ(why, DecimalErrorCode::notANumber);
    EXPECT_FALSE(Decimal::tryMultiply(a, b, &why));
    EXPECT_EQ(why, DecimalErrorCode::notANumber);
    EXPECT_FALSE(Decimal::tryDivide(a, b, &why));
    EXPECT_EQ(why, DecimalErrorCode::notANumber);
  }
  try {
    nan.rounded(2);
    ADD_FAILURE();
  } catch (const DecimalError& e) {
    EXPECT_EQ(e.code(), "notANumber");
  }
  EXPECT_TRUE((-nan).isNaN());
  EXPECT_EQ(nan.toInt64(), std::nullopt);
}

TEST(DecimalTest, RoundsToAScaleInEachMode) {
  struct Case {
    std::string value;
    int scale;
    std::array<std::string, 6> expected;  // in the order of RoundingMode
  };
  const Case cases[] = {
      {"2.5", 0, {"3", "2", "2", "3", "2", "3"}},
      {"-2.5", 0, {"-3", "-2", "-2", "-3", "-3", "-2"}},
      {"3.5", 0, {"4", "4", "3", "4", "3", "4"}},
      {"-3.5", 0, {"-4", "-4", "-3", "-4", "-4", "-3"}},
      {"2.4", 0, {"2", "2", "2", "3", "2", "3"}},
      {"-2.6", 0, {"-3", "-3", "-2", "-3", "-3", "-2"}},
      {"1.005", 2, {"1.01", "1.00", "1.00", "1.01", "1.00", "1.01"}},
      {"-1.005", 2, {"-1.01", "-1.00", "-1.00", "-1.01", "-1.01", "-1.00"}},
      {"1.015", 2, {"1.02", "1.02", "1.01", "1.02", "1.01", "1.02"}},
      {"-0.125", 2, {"-0.13", "-0.12", "-0.12", "-0.13", "-0.13", "-0.12"}},
      {"0.0001", 2, {"0.00", "0.00", "0.00", "0.01", "0.00", "0.01"}},
      {"-0.0001", 2, {"0.00", "0.00", "0.00", "-0.01", "-0.01", "0.00"}},
      {"1250", -2, {"1300", "1200", "1200", "1300", "1200", "1300"}},
      {"-1350", -2, {"-1400", "-1400", "-1300", "-1400", "-1400", "-1300"}},
      {"-" + kTiny, 2, {"0.00", "0.00", "0.00", "-0.01", "-0.01", "0.00"}},
      {"1.5", 4, {"1.5000", "1.5000", "1.5000", "1.5000", "1.5000", "1.5000"}},
  };
  constexpr RoundingMode modes[] = {RoundingMode::halfAwayFromZero,
                                    RoundingMode::halfEven,
                                    RoundingMode::towardZero,
                                    RoundingMode::awayFromZero,
                                    RoundingMode::towardNegativeInfinity,
                                    RoundingMode::towardPositiveInfinity};
  for (const auto& c : cases) {
    for (std::size_t m = 0; m < 6; ++m) {
      const auto r = d(c.value).rounded(c.scale, modes[m]);
      EXPECT_EQ(r.toString(), c.expected[m]) << c.value << " scale " << c.scale << " mode " << m;
    }
  }
  EXPECT_EQ(d("2.345").rounded(2).toString(), "2.35");  // half away from zero by default
  EXPECT_EQ(d("-2.345").rounded(2).toString(), "-2.35");
  // Padding stops at 38 digits; the value stays exact.
  EXPECT_EQ(d("12345678901234567890123456789012345.6").rounded(5).toString(),
            "12345678901234567890123456789012345.600");
  EXPECT_EQ(d(k38Nines).rounded(-1).toString(), "1" + zeros(38));
  EXPECT_FALSE(d(k38Nines + "e127").tryRounded(-128).has_value());
}

TEST(DecimalTest, ConvertsIntegers) {
  EXPECT_EQ(d("1.00").toInt64(), 1);
  EXPECT_EQ(d("-12e3").toInt64(), -12000);
  EXPECT_EQ(d("9223372036854775807").toInt64(), INT64_MAX);
  EXPECT_EQ(d("-9223372036854775808").toInt64(), INT64_MIN);
  EXPECT_EQ(d("9223372036854775808").toInt64(), std::nullopt);
  EXPECT_EQ(d("-9223372036854775809").toInt64(), std::nullopt);
  EXPECT_EQ(d("9223372036854775808").toUint64(), 9223372036854775808u);
  EXPECT_EQ(d("18446744073709551616").toUint64(), std::nullopt);
  EXPECT_EQ(d("-1").toUint64(), std::nullopt);
  EXPECT_EQ(d("1.5").toInt64(), std::nullopt);
  EXPECT_EQ(d("1e20").toInt64(), std::nullopt);
  EXPECT_EQ(d("1e-100").toInt64(), std::nullopt);
  EXPECT_EQ(d("0.000").toInt64(), 0);
  EXPECT_EQ(Decimal(std::int8_t{-5}), d("-5"));
  EXPECT_EQ(Decimal(7u) + 3, Decimal(10));
}

TEST(DecimalTest, ExposesCoefficientExponentAndNormalizedForm) {
  const auto x = d("-1.500");
  EXPECT_EQ(x.coefficient(), Decimal::Coefficient{1500});
  EXPECT_EQ(x.exponent(), -3);
  EXPECT_EQ(x.scale(), 3);
  EXPECT_EQ(x.normalized().toString(), "-1.5");
  EXPECT_EQ(x.normalized().scale(), 1);
  EXPECT_EQ(d("1E2").scale(), -2);
  EXPECT_EQ(d("100").normalized().exponent(), 2);
  EXPECT_EQ(d("0.000").normalized().exponent(), 0);
  EXPECT_EQ(x.abs().toString(), "1.500");
  EXPECT_EQ((-x).toString(), "1.500");
  EXPECT_EQ(Decimal::make(true, 125, -4)->toString(), "-0.0125");
  EXPECT_EQ(Decimal::make(false, 1, 128), std::nullopt);
  EXPECT_EQ(Decimal::make(false, Decimal::Coefficient{1} * 10000000000000000000u * 10000000000000000000u, 0),
            std::nullopt);  // 10^38 is one digit too many
  static_assert(sizeof(Decimal) == 24);
}

}  // namespace
}  // namespace orv::kit
