#include "foundation/ExactJSONKeyValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AccountPlatformReadFailure.h"

namespace orv::foundation {
namespace {

// "accepted", or the failure's reason code.
std::string verdict(const std::string& text) {
  try {
    ExactJSONKeyValidator::validate(text);
    return "accepted";
  } catch (const AccountPlatformReadError& error) {
    return std::string(reasonCode(error.failure()));
  }
}

std::string nested(int arrays, const std::string& inner = "") {
  return std::string(static_cast<std::size_t>(arrays), '[') + inner +
         std::string(static_cast<std::size_t>(arrays), ']');
}

TEST(ExactJSONKeyValidatorTest, AcceptsExactlyOneStrictValueWithoutRepeatedKeys) {
  struct Row {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::vector<Row> rows = {
      // Any single value may stand at the top; white space around it, nothing else.
      {"null", "null", true},
      {"number", "-12.5e+3", true},
      {"string", R"("x")", true},
      {"object in white space", " \t\r\n{}\n ", true},
      {"empty", "", false},
      {"only white space", " \n", false},
      {"two values", "{} {}", false},
      {"byte order mark", "\xEF\xBB\xBF{}", false},
      {"form feed around", "\f{}", false},
      {"comment", "{} // x", false},
      // Depth: the top value is depth 0, nothing may sit below depth 64.
      {"65 nested empty arrays", nested(65), true},
      {"66 nested empty arrays", nested(66), false},
      {"64 arrays around a number", nested(64, "1"), true},
      {"65 arrays around a number", nested(65, "1"), false},
      // Numbers.
      {"leading zero", "01", false},
      {"minus alone", "-", false},
      {"point without fraction", "1.", false},
      {"point without integer", ".5", false},
      {"exponent without digits", "1e", false},
      {"plus sign", "+1", false},
      {"negative zero", "-0", true},
      {"fraction and signed exponent", "0.5E-7", true},
      {"NaN", "NaN", false},
      // Strings.
      {"raw line feed", "\"a\nb\"", false},
      {"escaped line feed", R"("a\nb")", true},
      {"bad hex escape", R"("\u12G4")", false},
      {"short hex escape", R"("\u12")", false},
      {"unknown escape", R"("\q")", false},
      {"ill-formed UTF-8", "\"\xFF\"", false},
      {"raw tab", "\"a\tb\"", false},
      {"unterminated", R"("abc)", false},
      // Literals and containers.
      {"true", "true", true},
      {"truth", "tru", false},
      {"trailing comma in object", R"({"a":1,})", false},
      {"trailing comma in array", "[1,]", false},
      {"missing colon", R"({"a" 1})", false},
      {"key not a string", "{a:1}", false},
      // Repeated keys, compared after unescaping and under canonical equivalence.
      {"repeated key", R"({"a":1,"a":2})", false},
      {"repeated key with an escape", R"({"a":1,"\u0061":2})", false},
      {"repeated key composed and decomposed", "{\"\xC3\xA9\":1,\"e\xCC\x81\":2}", false},
      {"repeated key as a Kelvin sign", "{\"K\":1,\"\xE2\x84\xAA\":2}", false},
      {"repeated key deep inside", R"([{"x":{"a":1,"b":{"c":0,"c":0}}}])", false},
      {"same key in two objects", R"([{"a":1},{"a":2},{"a":{"a":3}}])", true},
      {"keys differing in case", R"({"a":1,"A":2})", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(verdict(row.text), row.accepted ? "accepted" : "unavailable") << row.name;
  }
}

TEST(ExactJSONKeyValidatorTest, RepeatedKeysAmongManyMembersAreFound) {
  std::string text = "{";
  for (int i = 0; i < 200; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_EQ(verdict(text + "\"k999\":0}"), "accepted");
  EXPECT_EQ(verdict(text + "\"k17\":0}"), "unavailable");
}

}  // namespace
}  // namespace orv::foundation
