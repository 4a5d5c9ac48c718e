#include "assistant/BalanceSwingParticipants.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"

namespace orv::assistant {
namespace {

using fixtures::dec;

foundation::AccountInstanceID swingAccountID(std::string_view letter) {
  return fixtures::instance("swing-account-" + std::string(letter));
}

TEST(BalanceSwingParticipantsTest, NumberValuesAndLegacyShares) {
  const struct {
    std::optional<std::string_view> text;
    const char* value;  // nullptr: nothing
  } numbers[] = {{"1,234.50", "1234.50"}, {" 12 ", "12"}, {"0", "0"}, {"1,000", "1000"}, {std::nullopt, nullptr},
                 {"", nullptr},           {"   ", nullptr}, {"-5", nullptr}, {"abc", nullptr}, {"1e3", nullptr},
                 {"100元", nullptr},      {".", nullptr}};
  for (const auto& row : numbers) {
    SCOPED_TRACE(std::string(row.text.value_or("<missing>")));
    const auto value = BalanceSwingParticipants::numberValue(row.text);
    if (row.value) {
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, dec(row.value));
    } else {
      EXPECT_FALSE(value);
    }
  }
  EXPECT_TRUE(BalanceSwingParticipants::legacyActualShare(std::nullopt).isMissing());
  EXPECT_TRUE(BalanceSwingParticipants::legacyActualShare("  ").isMissing());
  EXPECT_EQ(BalanceSwingParticipants::legacyActualShare("5").ratio, dec("0.5"));
  EXPECT_EQ(BalanceSwingParticipants::legacyActualShare(" 0.5 ").ratio, dec("0.05"));
  for (const char* invalid : {"abc", "12", "0"}) {
    EXPECT_EQ(BalanceSwingParticipants::legacyActualShare(invalid).ratio, dec("0")) << invalid;
  }
  EXPECT_EQ(BalanceSwingParticipants::legacyMinimumRealAmountPerItem(), dec("5"));
}

TEST(BalanceSwingParticipantsTest, HighFrequencyBalanceTakesTheFirstReadableText) {
  BalanceSwingAccountSnapshot snapshot;
  snapshot.credit = "abc";
  snapshot.quota = "300";
  snapshot.actualBalance = "9";
  EXPECT_EQ(BalanceSwingParticipants::highFrequencyBalance(snapshot), dec("300"));
  snapshot = {};
  snapshot.balance = "-1";
  snapshot.credit = "20";
  EXPECT_EQ(BalanceSwingParticipants::highFrequencyBalance(snapshot), dec("20"));
  EXPECT_FALSE(BalanceSwingParticipants::highFrequencyBalance(BalanceSwingAccountSnapshot{}));
  EXPECT_FALSE(BalanceSwingParticipants::highFrequencyBalance(std::nullopt));
}

TEST(BalanceSwingParticipantsTest, HashFactorAndScore) {
  EXPECT_EQ(BalanceSwingParticipants::hash32(""), 2166136261u);
  EXPECT_EQ(BalanceSwingParticipants::hash32("abc"), 0x1A47E90Bu);
  EXPECT_EQ(BalanceSwingParticipants::hash32("\xE4\xB8\xAD"), 0x28619638u);  // 中: the unit 0x4E2D whole
  EXPECT_EQ(BalanceSwingParticipants::hash32("1|a|actual-balance-swing"), 0xAC9B1E19u);
  // A scalar beyond U+FFFF enters as its leading surrogate.
  EXPECT_EQ(BalanceSwingParticipants::hash32("\xF0\x9F\x98\x80"), (2166136261u ^ 0xD83Du) * 16777619u);
  EXPECT_NEAR(BalanceSwingParticipants::swingFactor("1", "a"), 1.3484838, 1e-6);
  EXPECT_EQ(BalanceSwingParticipants::hash32("1|a|x|minimum-amount-swing"), 0x090BEB3Du);

  BalanceSwingParticipant participant{swingAccountID("x"), "x", 1, dec("0.5"), dec("0"), dec("80"),
                                      ActualBalanceSource::accountPanel, 1.0, 100.0};
  EXPECT_NEAR(BalanceSwingParticipants::swingSelectionScore("1", "a", participant), 53.53381, 1e-4);
  participant.weight = 0;
  EXPECT_NEAR(BalanceSwingParticipants::swingSelectionScore("1", "a", participant), 42.82705, 1e-4);
}

TEST(BalanceSwingParticipantsTest, ResolveKeepsAccountsThatCanTakePart) {
  BalanceSwingAccountSnapshot fallback;
  fallback.balance = "1,234.9";
  BalanceSwingAccountSnapshot panel;
  panel.actualBalance = "1,000";
  panel.balance = "5";
  BalanceSwingAccountSnapshot emptyShare;
  emptyShare.actualShare = "";
  emptyShare.actualBalance = "10";
  BalanceSwingAccountSnapshot zeroPanel;
  zeroPanel.actualBalance = "0";
  zeroPanel.balance = "500";
  const std::vector<BalanceSwingAccountInput> inputs{
      {swingAccountID("a"), " 甲 ", "5", fallback, 7},
      {swingAccountID("b"), "乙", "10", panel, 3},
      {swingAccountID("c"), "丙", "5", emptyShare, 9},
      {swingAccountID("d"), "丁", "5", zeroPanel, 1},    // the parsed 0 wins: left out
      {swingAccountID("e"), "  ", "5", panel, 2},        // blank name: left out
      {swingAccountID("f"), "戊", "abc", panel, 4},      // invalid share: left out
      {swingAccountID("g"), "己", "5", std::nullopt, 5},  // no snapshot: left out
  };
  const auto participants = BalanceSwingParticipants::resolve("20260101", inputs);
  ASSERT_EQ(participants.size(), 3u);
  EXPECT_EQ(participants[0].name, "甲");
  EXPECT_EQ(participants[0].order, 7);
  EXPECT_EQ(participants[0].highFrequencyBalance, dec("1234"));
  EXPECT_EQ(participants[0].actualBalance, dec("617"));
  EXPECT_EQ(participants[0].actualBalanceSource, ActualBalanceSource::shareFallback);
  EXPECT_EQ(participants[0].swingFactor, BalanceSwingParticipants::swingFactor("20260101", "甲"));
  EXPECT_EQ(participants[0].weight, 617.0 * participants[0].swingFactor);
  EXPECT_EQ(participants[1].actualBalance, dec("1000"));
  EXPECT_EQ(participants[1].actualBalanceSource, ActualBalanceSource::accountPanel);
  EXPECT_EQ(participants[1].share, dec("1"));
  EXPECT_EQ(participants[2].name, "丙");
  EXPECT_EQ(participants[2].share, dec("0.5"));
  EXPECT_EQ(BalanceSwingParticipants::resolve("20260101", inputs), participants);

  // A snapshot share of blanks is present and missing: the whole resolution fails, with the trimmed name.
  BalanceSwingAccountSnapshot blankShare;
  blankShare.actualShare = "  ";
  const std::vector<BalanceSwingAccountInput> failing{inputs[0], {swingAccountID("h"), " 庚 ", "5", blankShare, 8}};
  try {
    BalanceSwingParticipants::resolve("1", failing);
    FAIL();
  } catch (const BalanceSwingParticipantsError& error) {
    EXPECT_EQ(error, BalanceSwingParticipantsError(BalanceSwingParticipants::MissingActualShare{"庚"}));
  }
  EXPECT_TRUE(BalanceSwingParticipants::resolve("1", {}).empty());
}

TEST(BalanceSwingParticipantsTest, VirtualAmountFromABareRatio) {
  EXPECT_EQ(BalanceSwingParticipants::virtualAmount(dec("10"), dec("0.3")), 34);
  EXPECT_EQ(BalanceSwingParticipants::virtualAmount(dec("100"), dec("0.5")), 200);
  EXPECT_FALSE(BalanceSwingParticipants::virtualAmount(dec("0"), dec("0.5")));
  EXPECT_FALSE(BalanceSwingParticipants::virtualAmount(dec("-1"), dec("0.5")));
  EXPECT_FALSE(BalanceSwingParticipants::virtualAmount(dec("1"), dec("0")));
  EXPECT_FALSE(BalanceSwingParticipants::virtualAmount(dec("1e30"), dec("0.05")));
}

}  // namespace
}  // namespace orv::assistant
