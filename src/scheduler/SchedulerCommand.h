#pragma once

// One bet instruction of a distributor node to this scheduler: place `final_virtual` on the play
// `play_id` of `product` on the account `account_id`. The same flat JSON object of eleven strings
// travels in the "commands" message, rests in the ledger's frozen commands and inside a batch.
//
// Commands serve the command path of a scheduler that joins its own hub groups. In assigned-plan mode
// (the scheduler embedded in the executor, whose distributor node places through the distribution
// runtime) no command ever arrives and this record lies dormant; the decimal-text rule is used in both.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountSubmissionCommand.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::scheduler {

struct SchedulerCommand {
  std::string command_id;
  std::string node;
  std::string account_id;
  std::string product;
  std::string play_id;
  std::string item_key;
  std::string allocated_real;
  std::string final_virtual;
  std::string market;
  std::string odds;
  std::string rebate;

  const std::string& id() const noexcept { return command_id; }

  // Throws SchedulerError(invalidCommand) at the first field that breaks its rule: the identifier
  // (1 to 256 characters), the account (a UUID), the product, play and item key, the market letter, the
  // amounts and odds (decimal texts above 0) and the rebate (a decimal text, 0 allowed). `node` is the
  // caller's filter and is not checked.
  void validate() const;

  // The scheduler's decimal-text rule (see SchedulerDecimalText.h).
  static std::optional<kit::Decimal> decimal(std::string_view text);

  // The platform bet of this command: the command identifier as item identifier, `final_virtual` as
  // amount and `odds` as frozen odds. Throws SchedulerError(invalidCommand) when the command does not
  // validate, its product or play is blank after trimming, or its item key names no play of the catalog
  // or another play than `play_id`.
  foundation::AccountSubmissionItem submissionItem() const;

  friend bool operator==(const SchedulerCommand&, const SchedulerCommand&) = default;
};

// Every key required and a string; unknown keys are ignored.
kit::json::Value toJson(const SchedulerCommand& command);
void fromJson(const kit::json::Value& value, SchedulerCommand& command);

}  // namespace orv::scheduler
