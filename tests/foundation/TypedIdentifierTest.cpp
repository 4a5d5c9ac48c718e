#include <gtest/gtest.h>

#include <unordered_set>

#include "VocabularyFixtures.h"
#include "foundation/PeriodNumber.h"
#include "foundation/StrategySchemaVersion.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"

namespace orv::foundation {
namespace {

using namespace fixtures;

TEST(TypedIdentifierTest, TextIdentifiersTrimTheWhiteSpaceSetOnly) {
  struct Case {
    const char* input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  3301234\n", "3301234"},
      {" orvane 20 ", "orvane 20"},
      {"\t\u00A0\u3000\u2028\u2029\u0085\r\v\fsum.13\u2003", "sum.13"},
      {"\u200Bsum.13", "\u200Bsum.13"},  // a zero-width space is not trimmed
      {"", std::nullopt},
      {" \t\n\r ", std::nullopt},
      {"\u3000\u2029", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto id = ProductID::make(c.input);
    ASSERT_EQ(id.has_value(), c.expected.has_value()) << c.input;
    if (id) EXPECT_EQ(id->rawValue(), *c.expected);
  }
}

TEST(TypedIdentifierTest, TextIdentifiersCompareCanonicallyEquivalentTextsAlike) {
  EXPECT_EQ(play(" sum.13"), play("sum.13 "));
  EXPECT_EQ(std::hash<PlayID>{}(play(" sum.13")), std::hash<PlayID>{}(play("sum.13 ")));

  const PlayID composed = play("caf\u00E9");
  const PlayID decomposed = play("cafe\u0301");
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<PlayID>{}(composed), std::hash<PlayID>{}(decomposed));
  EXPECT_EQ(decomposed.rawValue(), "cafe\u0301");  // the text is kept as given
  EXPECT_EQ((std::unordered_set<PlayID>{composed, decomposed}.size()), 1u);
  EXPECT_NE(play("sum.13"), play("Sum.13"));
  // Bytes that are not UTF-8 are compared as they are, never folded into one replacement character.
  EXPECT_NE(play("3301\xff"), play("3301\xfe"));
  EXPECT_EQ(play("3301\xff"), play("3301\xff"));
}

TEST(TypedIdentifierTest, SchemaVersionsArePositiveAndOrdered) {
  EXPECT_FALSE(StrategySchemaVersion::make(0));
  ASSERT_TRUE(StrategySchemaVersion::make(1));
  EXPECT_LT(*StrategySchemaVersion::make(1), *StrategySchemaVersion::make(2));
  EXPECT_EQ(StrategySchemaVersion::make(UINT64_MAX)->rawValue(), UINT64_MAX);
}

TEST(TypedIdentifierTest, UuidIdentifiersCompareAllBits) {
  kit::Uuid::Bytes bytes{};
  const AccountID nil{kit::Uuid(bytes)};
  bytes[15] = 1;
  const AccountID last{kit::Uuid(bytes)};
  EXPECT_NE(nil, last);
  EXPECT_EQ(AccountID(uuid(7)), AccountID(uuid(7)));
  EXPECT_EQ(std::hash<AccountID>{}(AccountID(uuid(7))), std::hash<AccountID>{}(AccountID(uuid(7))));
}

TEST(PeriodNumberTest, OnlyOneToEighteenAsciiDigitsArePeriodNumbers) {
  struct Case {
    const char* text;
    std::optional<std::string> canonical;
  };
  const Case cases[] = {
      {"3301234", "3301234"},
      {"0003301234", "3301234"},
      {"0", "0"},
      {"000", "0"},
      {"999999999999999999", "999999999999999999"},
      {"1000000000000000000", std::nullopt},   // 19 digits
      {"000000000000000001", "1"},             // 18 digits with leading zeros
      {"0000000000000000001", std::nullopt},   // 19 digits, even though the value is small
      {"\uFF13\uFF13\uFF10", std::nullopt},    // full-width digits
      {"\u0663\u0663", std::nullopt},          // Arabic-Indic digits
      {"\u00BD", std::nullopt},                // a fraction is numeric, not a digit
      {"+33", std::nullopt},
      {"-33", std::nullopt},
      {"3 3", std::nullopt},
      {"33.0", std::nullopt},
      {"../33", std::nullopt},
      {"33'; DROP TABLE", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto number = PeriodNumber::fromPeriodID(period(c.text));
    ASSERT_EQ(number.has_value(), c.canonical.has_value()) << c.text;
    if (!number) continue;
    EXPECT_EQ(number->text(), *c.canonical);
    EXPECT_EQ(number->periodID(), period(*c.canonical));
    EXPECT_EQ(isCanonicalPeriodNumber(period(c.text)), *c.canonical == c.text) << c.text;
  }
}

TEST(PeriodNumberTest, NumbersOrderNumericallyNotByText) {
  const auto nine = *PeriodNumber::parse("9");
  const auto ten = *PeriodNumber::parse("10");
  EXPECT_LT(nine, ten);
  EXPECT_EQ(*PeriodNumber::parse("010"), ten);
  EXPECT_FALSE(PeriodNumber::parse(" 10"));  // trimming belongs to PeriodID
  EXPECT_FALSE(PeriodNumber::parse(""));
  EXPECT_EQ(PeriodNumber::fromValue(PeriodNumber::kMaximum)->text(), "999999999999999999");
  EXPECT_FALSE(PeriodNumber::fromValue(PeriodNumber::kMaximum + 1));
}

constexpr const char* kUpper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

TEST(TypedIdentifierJsonTest, UuidIdentifiersWriteUpperCaseAndReadEitherCase) {
  const AccountID account(*kit::Uuid::parse(kUpper));
  EXPECT_EQ(kit::json::encodeText(account), std::string(R"({"rawValue":")") + kUpper + "\"}");
  EXPECT_EQ(kit::json::decodeText<AccountID>(R"({"rawValue":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})"), account);
  EXPECT_EQ(kit::json::decodeText<AccountID>(R"({"rawValue":"E621e1f8-C36C-495a-93FC-0c247A3E6E5F","x":1})"), account);

  using enum kit::json::ErrorCode;
  struct Case {
    const char* text;
    kit::json::ErrorCode error;
  };
  const Case refused[] = {
      {R"({})", keyNotFound},
      {R"({"rawValue":"not-a-uuid"})", dataCorrupted},
      {R"({"rawValue":"E621E1F8C36C495A93FC0C247A3E6E5F"})", dataCorrupted},
      {R"({"rawValue":" E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})", dataCorrupted},
      {R"({"rawValue":null})", valueNotFound},
      {R"({"rawValue":42})", typeMismatch},
      {R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")", typeMismatch},
  };
  for (const Case& c : refused) EXPECT_EQ(jsonDecodeFailure<SessionInstanceID>(c.text), c.error) << c.text;
}

TEST(TypedIdentifierJsonTest, TextIdentifiersAreTrimmedStrings) {
  EXPECT_EQ(kit::json::decodeText<PeriodID>(R"("  3301234\n")").rawValue(), "3301234");
  EXPECT_EQ(kit::json::encodeText(kit::json::decodeText<PeriodID>(R"(" 3301234 ")")), R"("3301234")");
  EXPECT_EQ(kit::json::encodeText(play("sum.13")), R"("sum.13")");
  using enum kit::json::ErrorCode;
  EXPECT_EQ(jsonDecodeFailure<PeriodID>(R"("")"), dataCorrupted);
  EXPECT_EQ(jsonDecodeFailure<PeriodID>(R"(" \t\n\u3000")"), dataCorrupted);
  EXPECT_EQ(jsonDecodeFailure<PeriodID>(R"(3301234)"), typeMismatch);
  EXPECT_EQ(jsonDecodeFailure<PeriodID>(R"({"rawValue":"3301234"})"), typeMismatch);
}

TEST(TypedIdentifierJsonTest, SchemaVersionsArePlainPositiveIntegers) {
  EXPECT_EQ(kit::json::decodeText<StrategySchemaVersion>("2"), *StrategySchemaVersion::make(2));
  EXPECT_EQ(kit::json::encodeText(*StrategySchemaVersion::make(7)), "7");
  using enum kit::json::ErrorCode;
  EXPECT_EQ(jsonDecodeFailure<StrategySchemaVersion>("0"), dataCorrupted);
  EXPECT_EQ(jsonDecodeFailure<StrategySchemaVersion>("-1"), dataCorrupted);
  EXPECT_EQ(jsonDecodeFailure<StrategySchemaVersion>("1.5"), dataCorrupted);
  EXPECT_EQ(jsonDecodeFailure<StrategySchemaVersion>(R"("1")"), typeMismatch);
}

}  // namespace
}  // namespace orv::foundation
