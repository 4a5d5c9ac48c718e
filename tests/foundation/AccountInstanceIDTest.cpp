#include "foundation/AccountInstanceID.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "foundation/CoreBettingError.h"
#include "foundation/LotteryProduct.h"

namespace orv::foundation {
namespace {

TEST(AccountInstanceIDTest, LengthBoundsAndCharacters) {
  const struct {
    std::string text;
    bool valid;
  } rows[] = {
      {std::string(11, 'a'), false},
      {std::string(12, 'a'), true},
      {std::string(120, 'Z'), true},
      {std::string(121, 'Z'), false},
      {"abc_DEF-0123", true},
      {"------------", true},
      {"abcdef.ghijkl", false},
      {"abcdef ghijkl", false},
      {"abcdef\tghijkl", false},
      {"abcdefghijk１", false},  // full-width digit
      {"abcdefghijké", false},
      {"abcdefghijk\xff", false},
      {std::string("abcdefghijk\0l", 13), false},
      {"", false},
      {"   ", false},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(AccountInstanceID::make(row.text).has_value(), row.valid) << row.text;
  }
}

TEST(AccountInstanceIDTest, TrimsBeforeChecking) {
  const auto id = AccountInstanceID::make(" ABCDEFGHIJKL\n");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->rawValue(), "ABCDEFGHIJKL");
  EXPECT_EQ(id->description(), "ABCDEFGHIJKL");
  EXPECT_EQ(AccountInstanceID::make("\u3000\u2029ABCDEFGHIJKL\u0085"), id);
  // Trimming does not count towards the length: 11 characters between blanks stay too short.
  EXPECT_FALSE(AccountInstanceID::make(" ABCDEFGHIJK "));
  // 120 characters with blanks around are still valid.
  EXPECT_TRUE(AccountInstanceID::make(" " + std::string(120, 'x') + " "));
}

TEST(AccountInstanceIDTest, ValidatingCarriesTheTextAsPassed) {
  EXPECT_EQ(AccountInstanceID::validating("\tABCDEFGHIJKL").rawValue(), "ABCDEFGHIJKL");
  try {
    AccountInstanceID::validating("  abc  ");
    FAIL();
  } catch (const CoreBettingError& error) {
    EXPECT_EQ(error, CoreBettingError(CoreBettingError::InvalidAccountInstanceID{"  abc  "}));
  }
}

TEST(AccountInstanceIDTest, LetterCaseIsSignificant) {
  const auto lower = *AccountInstanceID::make("abcdefghijkl");
  const auto upper = *AccountInstanceID::make("ABCDEFGHIJKL");
  EXPECT_NE(lower, upper);
  EXPECT_EQ((std::unordered_set<AccountInstanceID>{lower, upper}.size()), 2u);
}

TEST(LotteryProductTest, RawValuesAreExact) {
  EXPECT_EQ(toString(LotteryProduct::orvane20), "orvane20");
  EXPECT_EQ(toString(LotteryProduct::orvaneDisk), "orvane_disk");
  EXPECT_EQ(toString(Gameplay::main), "main");
  EXPECT_EQ(toString(Gameplay::single), "single");
  for (const auto product : kAllLotteryProducts) EXPECT_EQ(parseLotteryProduct(toString(product)), product);
  for (const auto gameplay : kAllGameplays) EXPECT_EQ(parseGameplay(toString(gameplay)), gameplay);
  for (const char* text : {"Orvane20", "orvane-disk", " orvane20", "orvane_disk ", "orvaneDisk", ""}) {
    EXPECT_FALSE(parseLotteryProduct(text)) << text;
  }
  for (const char* text : {"Main", "single ", "SINGLE", ""}) EXPECT_FALSE(parseGameplay(text)) << text;
}

}  // namespace
}  // namespace orv::foundation
