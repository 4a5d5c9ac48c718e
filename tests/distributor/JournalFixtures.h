#pragma once

// Messages of the distributor journal's tests, crash driver, benchmark and fuzz target: the frozen
// "commands" message of a cycle, a scheduler's "receipt" for it, an assigned "plan" and the node's
// "plan_receipt".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "distributor/DistributorCycleRecord.h"
#include "hub/HubMessage.h"

namespace orv::test::journal {

struct SentCommand {
  std::string commandID;
  std::string node;
  std::string accountID;
};

inline hub::JSONValue commandObject(const SentCommand& command) {
  return hub::JSONValue::object({{"command_id", command.commandID},
                                 {"node", command.node},
                                 {"account_id", command.accountID},
                                 {"product", "orvane20"},
                                 {"play_id", "big"},
                                 {"item_key", "big"},
                                 {"allocated_real", "10"},
                                 {"final_virtual", "10"},
                                 {"market", "A"},
                                 {"odds", "1.95"},
                                 {"rebate", "0"}});
}

inline hub::HubMessage commandsMessage(const distributor::DistributorCycleRecord& cycle,
                                       const std::vector<SentCommand>& commands) {
  hub::JSONValue::Array array;
  array.reserve(commands.size());
  for (const auto& command : commands) array.push_back(commandObject(command));
  hub::HubMessage message(
      "commands", cycle.period,
      {{"cycle_id", cycle.id}, {"plan_id", cycle.planID}, {"commands", std::move(array)}});
  message.group = cycle.group;
  return message;
}

// A receipt as the scheduler `node` sends it for the account's commands named by `commandIDs`.
inline hub::HubMessage receiptMessage(const distributor::DistributorCycleRecord& cycle,
                                      const std::string& node, const std::string& accountID,
                                      const std::vector<std::string>& commandIDs, std::int64_t id,
                                      const std::string& state = "receipt_success") {
  hub::JSONValue::Array items;
  for (const auto& commandID : commandIDs) {
    items.push_back(hub::JSONValue::object({{"command_id", commandID}, {"odd_no", "N-" + commandID}}));
  }
  hub::HubMessage message("receipt", cycle.period,
                          {{"cycle_id", cycle.id},
                           {"account_id", accountID},
                           {"state", state},
                           {"message", "ok"},
                           {"items", std::move(items)}});
  message.group = cycle.group;
  message.role = "scheduler";
  message.node = node;
  message.id = id;
  message.ts = "2026-12-17T12:00:00Z";
  return message;
}

inline hub::HubMessage planMessage(const std::string& group, const std::string& period,
                                   const std::string& planID) {
  hub::HubMessage message("plan", period, {{"plan_id", planID}, {"items", hub::JSONValue::Array{}}});
  message.group = group;
  message.role = "strategy";
  message.node = "strategy-1";
  message.id = 7;
  return message;
}

inline hub::HubMessage planReceiptMessage(const std::string& planID, const std::string& period) {
  return hub::HubMessage("plan_receipt", period, {{"plan_id", planID}, {"state", "sent"}});
}

}  // namespace orv::test::journal
