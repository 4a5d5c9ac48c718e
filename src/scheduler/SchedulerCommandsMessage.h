#pragma once

// The content of a distributor's "commands" message as this scheduler node takes it: the period, the
// cycle and plan, and the commands addressed to the node, decoded and split into one part per account
// (lower case) and product (ascending). The command path of a scheduler that joins its own hub groups
// (or of the in-process distributor); in assigned-plan mode no such message arrives.

#include <map>
#include <string>
#include <vector>

#include "hub/HubMessage.h"
#include "scheduler/SchedulerCommand.h"

namespace orv::scheduler {

struct SchedulerCommandsMessage {
  std::string period;
  std::string cycleID;
  std::string planID;
  std::vector<SchedulerCommand> commands;  // in message order

  // Throws SchedulerError(invalidCommand) for a sender other than "distributor", a missing period,
  // cycle, plan or command list, or a repeated command identifier among the node's commands; a kept
  // entry that does not decode throws the JSON error. Entries without a text "node" equal to `node`
  // are skipped.
  static SchedulerCommandsMessage parse(const hub::HubMessage& message, const std::string& node);

  // Lower-cased account → product → commands, keeping message order within a part.
  static std::map<std::string, std::map<std::string, std::vector<SchedulerCommand>>> parts(
      std::vector<SchedulerCommand> commands);
};

}  // namespace orv::scheduler
