#include "foundation/AccountSubmissionValidator.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <string>
#include <vector>

#include "VocabularyFixtures.h"
#include "foundation/AccountPlatformWritePort.h"

namespace orv::foundation {
namespace {

using namespace fixtures;
using SubmissionOutcome = AccountSubmissionOutcome;

AccountActionIdentity action(std::uint8_t id = 0x10, std::uint64_t generation = 1,
                             std::string_view target = "3301") {
  return AccountActionIdentity{ActionID(uuid(id)), session(generation), period(target)};
}

AccountSubmissionItem item(std::string id) {
  return AccountSubmissionItem{std::move(id), product("orvane20"), play("sum.13"), amount("10"),
                               amount("9.8")};
}

AccountSubmissionReceiptItem line(std::string id, std::string oddNo, std::string_view odds = "9.8") {
  return AccountSubmissionReceiptItem{std::move(id), std::move(oddNo), amount(odds)};
}

struct Case {
  const char* name;
  std::function<void(AccountPlatformSubmissionResponse&, AccountSubmissionCommand&)> change;
  std::optional<std::string> reason;  // no value: receipt succeeded
  bool definiteFailure = false;
};

class AccountSubmissionValidatorTest : public ::testing::Test {
 protected:
  AccountSubmissionCommand command{action(), std::nullopt, {item("A"), item("B")}};
  AccountPlatformSubmissionResponse response{
      action(), true, period("3301"), {line("A", "N1"), line("B", "N2")}};
};

TEST_F(AccountSubmissionValidatorTest, EachCheckAtItsBoundary) {
  using R = AccountPlatformSubmissionResponse;
  using C = AccountSubmissionCommand;
  const std::vector<Case> cases = {
      {"accepted as sent", [](R&, C&) {}, std::nullopt},
      // 1. identity, before anything else: a refusal for another action is not a failure.
      {"refusal for another action",
       [](R& r, C&) {
         r.identity = action(0x11);
         r.platformReportedSuccess = false;
       },
       "identity_mismatch"},
      {"session generation differs", [](R& r, C&) { r.identity = action(0x10, 2); }, "identity_mismatch"},
      {"target period differs", [](R& r, C&) { r.identity = action(0x10, 1, "3302"); }, "identity_mismatch"},
      // 2. status; the period is looked at only after a success.
      {"refused, wrong period",
       [](R& r, C&) {
         r.platformReportedSuccess = false;
         r.returnedPeriod = period("9999");
       },
       "platform_failure", true},
      {"no status", [](R& r, C&) { r.platformReportedSuccess.reset(); }, "missing_status"},
      // 3. period.
      {"no returned period", [](R& r, C&) { r.returnedPeriod.reset(); }, "period_mismatch"},
      {"other returned period", [](R& r, C&) { r.returnedPeriod = period("3300"); }, "period_mismatch"},
      {"returned period with blanks", [](R& r, C&) { r.returnedPeriod = period(" 3301 "); }, std::nullopt},
      // 4. the command itself.
      {"command without items",
       [](R& r, C& c) {
         c.items.clear();
         r.items.clear();
       },
       "invalid_command_items"},
      {"blank command item id", [](R&, C& c) { c.items[1].itemID = " \n"; }, "invalid_command_items"},
      {"ids equal after trimming", [](R&, C& c) { c.items[1].itemID = "A "; }, "invalid_command_items"},
      // 5. receipt lines against the command's items.
      {"line missing", [](R& r, C&) { r.items.pop_back(); }, "receipt_items_mismatch"},
      {"extra line", [](R& r, C&) { r.items.push_back(line("C", "N3")); }, "receipt_items_mismatch"},
      {"line for an unknown item", [](R& r, C&) { r.items[1].itemID = "C"; }, "receipt_items_mismatch"},
      {"two lines for one item", [](R& r, C&) { r.items[1].itemID = "A"; }, "receipt_items_mismatch"},
      {"lines in reverse order", [](R& r, C&) { std::swap(r.items[0], r.items[1]); }, std::nullopt},
      {"line id with blanks", [](R& r, C&) { r.items[0].itemID = " A\t"; }, std::nullopt},
      {"canonically equivalent ids",
       [](R& r, C& c) {
         c.items[0].itemID = "\u00e9";
         r.items[0].itemID = "e\u0301";
       },
       std::nullopt},
      {"ill-formed ids that differ in their bytes",
       [](R& r, C& c) {
         c.items[0].itemID = "A\xff";
         r.items[0].itemID = "A\xfe";
       },
       "receipt_items_mismatch"},
      {"ill-formed id and its replacement character",
       [](R& r, C& c) {
         c.items[0].itemID = "A\xff";
         r.items[0].itemID = "A\uFFFD";
       },
       "receipt_items_mismatch"},
      {"ill-formed ids with the same bytes", [](R& r, C& c) { c.items[0].itemID = r.items[0].itemID = " A\xff "; },
       std::nullopt},
      // 6. and 7. order numbers.
      {"two empty order numbers",
       [](R& r, C&) {
         r.items[0].oddNo = "";
         r.items[1].oddNo = "";
       },
       "empty_odd_no"},
      {"order number of blanks", [](R& r, C&) { r.items[1].oddNo = "\u3000 "; }, "empty_odd_no"},
      {"order numbers equal after trimming", [](R& r, C&) { r.items[1].oddNo = " N1 "; }, "duplicate_odd_no"},
      {"ill-formed order numbers that differ in their bytes",
       [](R& r, C&) {
         r.items[0].oddNo = "N\xff";
         r.items[1].oddNo = "N\xfe";
       },
       std::nullopt},
      // 8. odds: only their sign.
      {"zero odds", [](R& r, C&) { r.items[0].actualOdds = amount("0.00"); }, "invalid_odds"},
      {"negative odds", [](R& r, C&) { r.items[1].actualOdds = amount("-1.95"); }, "invalid_odds"},
      {"smallest positive odds", [](R& r, C&) { r.items[1].actualOdds = amount("0.01"); }, std::nullopt},
      {"odds far from the frozen odds", [](R& r, C&) { r.items[1].actualOdds = amount("1000"); },
       std::nullopt},
      // Ignored: the retry link.
      {"retry of an earlier attempt", [](R&, C& c) { c.originalAttemptID = ActionID(uuid(0x0F)); },
       std::nullopt},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = response;
    auto cmd = command;
    c.change(r, cmd);
    const SubmissionOutcome outcome = AccountSubmissionValidator::classify(r, cmd);
    EXPECT_EQ(outcome.identity(), cmd.identity);
    if (!c.reason) {
      const auto* receipt = outcome.getIf<SubmissionOutcome::ReceiptSucceeded>();
      ASSERT_NE(receipt, nullptr);
      EXPECT_EQ(receipt->items, r.items);  // the response's lines, order and texts unchanged
    } else if (c.definiteFailure) {
      EXPECT_EQ(outcome, SubmissionOutcome(SubmissionOutcome::DefinitelyFailed{cmd.identity, *c.reason}));
    } else {
      EXPECT_EQ(outcome, SubmissionOutcome(SubmissionOutcome::NeedsManualConfirmation{cmd.identity, *c.reason}));
    }
  }
}

TEST(AccountSubmissionContractTest, Equality) {
  const auto id = action();
  const std::vector<AccountSubmissionReceiptItem> lines = {line("A", "N1", "1.95")};
  EXPECT_EQ(AccountPlatformWriteResult::platformResponse(id, true, period("3301"), lines),
            AccountPlatformWriteResult(AccountPlatformSubmissionResponse{id, true, period("3301"), lines}));
  EXPECT_NE((AccountPlatformSubmissionResponse{id, false, std::nullopt, {}}),
            (AccountPlatformSubmissionResponse{id, std::nullopt, std::nullopt, {}}));
  EXPECT_NE((AccountSubmissionCommand{id, std::nullopt, {item("A"), item("B")}}),
            (AccountSubmissionCommand{id, std::nullopt, {item("B"), item("A")}}));
  EXPECT_NE(SubmissionOutcome(SubmissionOutcome::DefinitelyFailed{id, "x"}), SubmissionOutcome(SubmissionOutcome::NeedsManualConfirmation{id, "x"}));
  EXPECT_NE(AccountPlatformWriteResult(AccountPlatformWriteResult::DefinitelyNotSent{id, "x"}),
            AccountPlatformWriteResult(AccountPlatformWriteResult::OutcomeUnknown{id, "x"}));
  EXPECT_EQ(line("A", "N1", "1.95"), line("A", "N1", "1.950"));
}

TEST(AccountSubmissionContractTest, DisconnectedPortRefusesWithoutCrossingTheBoundary) {
  const auto port = AccountPlatformWritePort::disconnected(session());
  const AccountSubmissionCommand command{action(), std::nullopt, {item("A")}};
  bool crossed = false;
  std::optional<AccountPlatformWriteResult> result;
  const auto submit = [&]() -> boost::asio::awaitable<void> {
    result = co_await port.submit(command, [&crossed](kit::Instant) -> boost::asio::awaitable<void> {
      crossed = true;
      co_return;
    });
  };
  boost::asio::io_context io;
  boost::asio::co_spawn(io, submit(), boost::asio::detached);
  io.run();
  EXPECT_FALSE(crossed);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, AccountPlatformWriteResult(AccountPlatformWriteResult::DefinitelyNotSent{
                         command.identity, "write_port_unavailable"}));
  EXPECT_EQ(port.identity, session());
}

}  // namespace
}  // namespace orv::foundation
