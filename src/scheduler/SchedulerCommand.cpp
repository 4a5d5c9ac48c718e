#include "scheduler/SchedulerCommand.h"

#include "foundation/DecimalAmount.h"
#include "foundation/TextIdentifier.h"
#include "kit/Text.h"
#include "kit/Uuid.h"
#include "scheduler/SchedulerDecimalText.h"
#include "scheduler/SchedulerError.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::scheduler {

namespace {

[[noreturn]] void refuseCommand() { throw SchedulerError(SchedulerError::Kind::invalidCommand); }

bool positive(std::string_view text) {
  const auto value = decimal(text);
  return value && *value > kit::Decimal::zero();
}

bool notNegative(std::string_view text) {
  const auto value = decimal(text);
  return value && *value >= kit::Decimal::zero();
}

}  // namespace

std::optional<kit::Decimal> SchedulerCommand::decimal(std::string_view text) { return scheduler::decimal(text); }

void SchedulerCommand::validate() const {
  if (command_id.empty() || kit::text::graphemeCount(command_id) > 256) refuseCommand();
  if (!kit::Uuid::parse(account_id)) refuseCommand();
  if (product != "orvane20" && product != "orvane_disk") refuseCommand();
  if (play_id.empty()) refuseCommand();
  if (item_key.empty()) refuseCommand();
  if (market != "A" && market != "B" && market != "C" && market != "D") refuseCommand();
  if (!positive(allocated_real)) refuseCommand();
  if (!positive(final_virtual)) refuseCommand();
  if (!positive(odds)) refuseCommand();
  if (!notNegative(rebate)) refuseCommand();
}

foundation::AccountSubmissionItem SchedulerCommand::submissionItem() const {
  validate();
  const auto productID = foundation::ProductID::make(product);
  const auto playID = foundation::PlayID::make(play_id);
  if (!productID || !playID) refuseCommand();
  const auto entry = strategy::StrategyPlayCatalog::entryByOddsKey(item_key);
  if (!entry || entry->playID.rawValue() != playID->rawValue()) refuseCommand();
  return foundation::AccountSubmissionItem{command_id, *productID, *playID,
                                           foundation::DecimalAmount(*scheduler::decimal(final_virtual)),
                                           foundation::DecimalAmount(*scheduler::decimal(odds))};
}

kit::json::Value toJson(const SchedulerCommand& c) {
  return kit::json::ObjectWriter()
      .field("command_id", c.command_id)
      .field("node", c.node)
      .field("account_id", c.account_id)
      .field("product", c.product)
      .field("play_id", c.play_id)
      .field("item_key", c.item_key)
      .field("allocated_real", c.allocated_real)
      .field("final_virtual", c.final_virtual)
      .field("market", c.market)
      .field("odds", c.odds)
      .field("rebate", c.rebate)
      .take();
}

void fromJson(const kit::json::Value& value, SchedulerCommand& c) {
  const kit::json::ObjectReader r(value);
  c.command_id = r.required<std::string>("command_id");
  c.node = r.required<std::string>("node");
  c.account_id = r.required<std::string>("account_id");
  c.product = r.required<std::string>("product");
  c.play_id = r.required<std::string>("play_id");
  c.item_key = r.required<std::string>("item_key");
  c.allocated_real = r.required<std::string>("allocated_real");
  c.final_virtual = r.required<std::string>("final_virtual");
  c.market = r.required<std::string>("market");
  c.odds = r.required<std::string>("odds");
  c.rebate = r.required<std::string>("rebate");
}

}  // namespace orv::scheduler
