#include "scheduler/SchedulerCommand.h"

#include <gtest/gtest.h>

#include "scheduler/SchedulerDecimalText.h"
#include "scheduler/SchedulerError.h"

namespace orv::scheduler {
namespace {

SchedulerCommand commandSample() {
  return SchedulerCommand{"6F1C2D3E-0000-4000-8000-00000000000A", "调度器", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                          "orvane20", "sum.5", "5", "12.5", "20", "A", "1.95", "0"};
}

bool refusedAsInvalid(const SchedulerCommand& command) {
  try {
    command.validate();
    return false;
  } catch (const SchedulerError& error) {
    return error.kind() == SchedulerError::Kind::invalidCommand;
  }
}

TEST(SchedulerCommandDecimal, OnlyPlainDigitTextsAreNumbers) {
  for (const char* text : {"12", "012", "0.5", "1.950", "0", "0.00"}) {
    EXPECT_TRUE(SchedulerCommand::decimal(text).has_value()) << text;
  }
  for (const char* text : {"", " 1", "1 ", "1.", ".5", "-1", "+1", "1e3", "1E3", "1,000", "1%", "1.2.3", "１",
                           "0x10"}) {
    EXPECT_FALSE(SchedulerCommand::decimal(text).has_value()) << text;
  }
  EXPECT_EQ(*SchedulerCommand::decimal("1.950"), kit::Decimal::fromText("1.95"));
  // 39 significant digits do not fit an exact decimal: absent, never rounded.
  EXPECT_FALSE(SchedulerCommand::decimal(std::string(39, '7')).has_value());
  EXPECT_TRUE(SchedulerCommand::decimal(std::string(38, '7')).has_value());
}

TEST(SchedulerCommandDecimal, PlainTextHasNoExponentNoGroupingNoTrailingZeros) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"1.950", "1.95"}, {"2.00", "2"}, {"1E2", "100"}, {"0.000", "0"}, {"0.0125", "0.0125"},
               {"1234567.5", "1234567.5"}, {"1E-5", "0.00001"}};
  for (const auto& c : cases) EXPECT_EQ(plain(kit::Decimal::fromText(c.in)), c.out) << c.in;
}

TEST(SchedulerCommand, ValidateChecksEveryRuleAndNotTheNode) {
  EXPECT_NO_THROW(commandSample().validate());
  auto with = [](auto change) {
    SchedulerCommand c = commandSample();
    change(c);
    return c;
  };
  // Passing edges.
  for (const auto& c : {
           with([](SchedulerCommand& c) { c.command_id = std::string(256, 'x'); }),
           with([](SchedulerCommand& c) { c.command_id = std::string(256, 'x').replace(0, 1, "账"); }),
           with([](SchedulerCommand& c) { c.account_id = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"; }),
           with([](SchedulerCommand& c) { c.rebate = "0"; }),
           with([](SchedulerCommand& c) { c.node = ""; }),
           with([](SchedulerCommand& c) { c.product = "orvane_disk"; }),
           with([](SchedulerCommand& c) { c.market = "D"; }),
           with([](SchedulerCommand& c) { c.play_id = "  "; }),
       }) {
    EXPECT_NO_THROW(c.validate()) << c.command_id.size() << " " << c.account_id;
  }
  // Failing fields.
  for (const auto& c : {
           with([](SchedulerCommand& c) { c.command_id = ""; }),
           with([](SchedulerCommand& c) { c.command_id = std::string(257, 'x'); }),
           with([](SchedulerCommand& c) { c.command_id = std::string(256, 'x') + "账"; }),
           with([](SchedulerCommand& c) { c.account_id = "E621E1F8C36C495A93FC0C247A3E6E5F"; }),
           with([](SchedulerCommand& c) { c.product = "Orvane20"; }),
           with([](SchedulerCommand& c) { c.play_id = ""; }),
           with([](SchedulerCommand& c) { c.item_key = ""; }),
           with([](SchedulerCommand& c) { c.market = "a"; }),
           with([](SchedulerCommand& c) { c.market = "E"; }),
           with([](SchedulerCommand& c) { c.allocated_real = "0.00"; }),
           with([](SchedulerCommand& c) { c.final_virtual = "20."; }),
           with([](SchedulerCommand& c) { c.odds = "0"; }),
           with([](SchedulerCommand& c) { c.rebate = "-1"; }),
           with([](SchedulerCommand& c) { c.rebate = "1%"; }),
       }) {
    EXPECT_TRUE(refusedAsInvalid(c)) << c.command_id.size() << " " << c.product << c.market << c.final_virtual;
  }
}

TEST(SchedulerCommand, SubmissionItemCarriesIdFinalVirtualAndOdds) {
  const auto item = commandSample().submissionItem();
  EXPECT_EQ(item.itemID, "6F1C2D3E-0000-4000-8000-00000000000A");
  EXPECT_EQ(item.productID.rawValue(), "orvane20");
  EXPECT_EQ(item.playID.rawValue(), "sum.5");
  EXPECT_EQ(item.amount.value(), kit::Decimal::fromText("20"));
  EXPECT_EQ(item.frozenOdds.value(), kit::Decimal::fromText("1.95"));

  SchedulerCommand sumKey = commandSample();
  sumKey.item_key = "sum_5";
  EXPECT_EQ(sumKey.submissionItem(), item);
  SchedulerCommand big = commandSample();
  big.item_key = "大";
  big.play_id = "big";
  EXPECT_EQ(big.submissionItem().playID.rawValue(), "big");

  const auto refused = [](SchedulerCommand c) {
    try {
      c.submissionItem();
      return false;
    } catch (const SchedulerError& error) {
      return error.kind() == SchedulerError::Kind::invalidCommand;
    }
  };
  SchedulerCommand blankPlay = commandSample();
  blankPlay.play_id = "  ";
  EXPECT_TRUE(refused(blankPlay));
  SchedulerCommand otherPlay = commandSample();
  otherPlay.item_key = "6";  // sum_6 belongs to sum.6
  EXPECT_NO_THROW(otherPlay.validate());
  EXPECT_TRUE(refused(otherPlay));
  SchedulerCommand unknownKey = commandSample();
  unknownKey.item_key = "05";
  EXPECT_TRUE(refused(unknownKey));
  SchedulerCommand invalid = commandSample();
  invalid.odds = "0";
  EXPECT_TRUE(refused(invalid));
}

TEST(SchedulerCommand, JsonIsElevenStringsAndUnknownKeysAreIgnored) {
  const SchedulerCommand command = commandSample();
  const auto json = toJson(command);
  EXPECT_EQ(json.size(), 11u);
  EXPECT_EQ(kit::json::decode<SchedulerCommand>(json), command);

  auto extra = json;
  extra.set("twelfth", "x");
  EXPECT_EQ(kit::json::decode<SchedulerCommand>(extra), command);

  auto numericOdds = json;
  numericOdds.set("odds", kit::json::Value::number("1.95"));
  EXPECT_THROW(kit::json::decode<SchedulerCommand>(numericOdds), kit::json::Error);
  auto missing = json;
  missing.erase("rebate");
  EXPECT_THROW(kit::json::decode<SchedulerCommand>(missing), kit::json::Error);
}

}  // namespace
}  // namespace orv::scheduler
