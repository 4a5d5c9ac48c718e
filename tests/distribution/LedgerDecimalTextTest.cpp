#include "distribution/LedgerDecimalText.h"

#include <gtest/gtest.h>

#include "LedgerTestSupport.h"
#include "distribution/DistributionLedgerError.h"
#include "distribution/DistributionLedgerFieldContract.h"
#include "distribution/DistributionLedgerModels.h"

namespace orv::distribution {
namespace {

TEST(LedgerDecimalTextTest, OnlyCanonicalTextMakesAValue) {
  for (const std::string& text : std::vector<std::string>{"0", "7", "10", "0.5", "0.0", "10.000", "12.340", "1000000000000",
                                 "1." + std::string(24, '9')}) {
    EXPECT_TRUE(LedgerDecimalText::make(text)) << text;
  }
  for (const std::string& text : std::vector<std::string>{"", "00", "01", "00.5", ".5", "5.", "1.2.3", "-0", "-1", "+1", "1e5", "1,000",
                                 "1 000", " 1", "1 ", "1\n", "1." + std::string(25, '0'), "١", "１"}) {
    EXPECT_FALSE(LedgerDecimalText::make(text)) << text;
  }
  EXPECT_NE(*LedgerDecimalText::make("1.5"), *LedgerDecimalText::make("1.50"));
}

TEST(LedgerDecimalTextTest, ValidatedComparesWithTheMaximumAsText) {
  const auto ok = [](std::string_view text, std::string_view maximum, bool allowsZero) {
    try {
      return LedgerDecimalText::validated(*LedgerDecimalText::make(text), "f", maximum, allowsZero) == text;
    } catch (const DistributionLedgerError& error) {
      EXPECT_EQ(error, DistributionLedgerError::invalidDecimal("f"));
      return false;
    }
  };
  EXPECT_FALSE(ok("0", "100", false));
  EXPECT_TRUE(ok("0", "100", true));
  EXPECT_TRUE(ok("100", "100", false));
  EXPECT_TRUE(ok("100.000", "100", false));
  EXPECT_TRUE(ok("99.99", "100", false));
  EXPECT_FALSE(ok("100.0001", "100", false));
  EXPECT_FALSE(ok("101", "100", false));
  EXPECT_FALSE(ok("1000", "100", false));
  EXPECT_TRUE(ok("10.0", "10", false));
  EXPECT_TRUE(ok("9.999999", "10", false));
  EXPECT_FALSE(ok("10.5", "10", false));
  EXPECT_TRUE(ok("0.001", "10", false));
  EXPECT_FALSE(ok("0.000", "10", false));
}

TEST(LedgerDecimalTextTest, JsonFormIsTheRawTextAndRefusesOtherText) {
  const auto value = *LedgerDecimalText::make("1.25");
  EXPECT_EQ(kit::json::write(toJson(value)), "\"1.25\"");
  EXPECT_EQ(fromJson(kit::json::Value(std::string("1.25")), kit::json::Tag<LedgerDecimalText>{}), value);
  try {
    fromJson(kit::json::Value(std::string("01")), kit::json::Tag<LedgerDecimalText>{});
    FAIL();
  } catch (const kit::json::Error& error) {
    EXPECT_EQ(error.errorCode(), kit::json::ErrorCode::dataCorrupted);
    EXPECT_EQ(error.detail(), "Expected canonical decimal text");
  }
}

TEST(LedgerDecimalTextTest, CommandDecimalsAreCheckedInOrderUnderTheirFieldNames) {
  auto command = test::ledger::sampleCommand(test::ledger::sampleContext(), foundation::AccountID(kit::Uuid::random()), 1,
                                             foundation::SessionInstanceID(kit::Uuid::random()), "A1");
  const auto valid = DistributionLedgerFieldContract::validateCommandDecimals(command);
  EXPECT_EQ(valid.originalReal, command.originalReal.rawValue());
  EXPECT_EQ(valid.rebate, command.rebate.rawValue());

  const auto field = [](const FrozenDistributionCommand& c) {
    try {
      DistributionLedgerFieldContract::validateCommandDecimals(c);
      return std::string("passed");
    } catch (const DistributionLedgerError& error) {
      EXPECT_EQ(error.errorCase(), DistributionLedgerError::Case::invalidDecimal);
      return error.detail();
    }
  };
  auto zeroRebate = command;
  zeroRebate.rebate = *LedgerDecimalText::make("0");
  EXPECT_EQ(field(zeroRebate), "passed");
  auto badShareAndOdds = command;
  badShareAndOdds.shareRatio = *LedgerDecimalText::make("0");
  badShareAndOdds.frozenOdds = *LedgerDecimalText::make("0");
  EXPECT_EQ(field(badShareAndOdds), "share_ratio");
  auto bigTarget = command;
  bigTarget.targetReal = *LedgerDecimalText::make("1000000000001");
  EXPECT_EQ(field(bigTarget), "target_real");
  auto bigOdds = command;
  bigOdds.frozenOdds = *LedgerDecimalText::make("1000000.5");
  EXPECT_EQ(field(bigOdds), "frozen_odds");
  auto zeroVirtual = command;
  zeroVirtual.finalVirtual = *LedgerDecimalText::make("0");
  EXPECT_EQ(field(zeroVirtual), "final_virtual");
}

TEST(LedgerDecimalTextTest, RecordsCompareEveryFieldAndWordsAreExact) {
  const auto context = test::ledger::sampleContext();
  const foundation::AccountID account(kit::Uuid::random());
  const foundation::SessionInstanceID session(kit::Uuid::random());
  auto a = test::ledger::sampleCommand(context, account, 1, session, "A1");
  auto b = a;
  b.originalReal = *LedgerDecimalText::make("150.00");
  a.originalReal = *LedgerDecimalText::make("150.0");
  EXPECT_NE(a, b);
  const auto id1 = DistributionCommandID(kit::Uuid::random());
  const auto id2 = DistributionCommandID(kit::Uuid::random());
  const foundation::ActionID action(kit::Uuid::random());
  const LedgerManualActionRequest r1{action, action, account, context.cycleID, context.targetPeriod, {id1, id2}};
  LedgerManualActionRequest r2 = r1;
  r2.expectedCommandIDs = {id2, id1};
  EXPECT_NE(r1, r2);
  LedgerRetryRequest all{action, action, action, account, context.cycleID, context.targetPeriod, {id1}, std::nullopt};
  LedgerRetryRequest none = all;
  none.selectedCommandIDs = std::vector<DistributionCommandID>{};
  EXPECT_NE(all, none);
  const DistributionLedgerRecoveryReport report({}, {});
  EXPECT_EQ(report.runtimeState, LedgerRuntimeState::stopped);

  EXPECT_EQ(foundation::parseRawValue<LedgerCommandState>("pending_manual"), LedgerCommandState::pendingManual);
  EXPECT_FALSE(foundation::parseRawValue<LedgerCommandState>("Pending_Manual"));
  EXPECT_FALSE(foundation::parseRawValue<LedgerCommandState>(" pending_manual"));
  EXPECT_EQ(foundation::toString(LedgerCycleState::needsAttention), "needs_attention");
  EXPECT_EQ(foundation::toString(LedgerRecoveredAttemptClass::crossedBoundaryWithoutReceipt),
            "crossed_boundary_without_receipt");
  EXPECT_EQ(kit::json::write(foundation::toJson(context.cycleID)),
            "{\"rawValue\":\"" + context.cycleID.rawValue().upperString() + "\"}");
}

}  // namespace
}  // namespace orv::distribution
