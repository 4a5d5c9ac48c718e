#include "scheduler/SchedulerCommandsMessage.h"

#include <set>

#include "kit/Json.h"
#include "scheduler/SchedulerError.h"

namespace orv::scheduler {

SchedulerCommandsMessage SchedulerCommandsMessage::parse(const hub::HubMessage& message, const std::string& node) {
  const auto refuse = [] { return SchedulerError(SchedulerError::Kind::invalidCommand); };
  if (message.role != std::optional<std::string>("distributor")) throw refuse();
  const auto member = [&](const char* key) -> const hub::JSONValue* {
    const auto found = message.data.find(key);
    return found == message.data.end() ? nullptr : &found->second;
  };
  const auto* cycle = member("cycle_id");
  const auto* plan = member("plan_id");
  const auto* list = member("commands");
  const auto cycleText = cycle ? cycle->string() : std::nullopt;
  const auto planText = plan ? plan->string() : std::nullopt;
  const auto* entries = list ? list->array() : nullptr;
  if (!message.period || !cycleText || !planText || !entries) throw refuse();

  SchedulerCommandsMessage out{*message.period, *cycleText, *planText, {}};
  std::set<std::string> ids;
  for (const auto& entry : *entries) {
    const auto to = entry["node"];
    if (!to || to->kind() != hub::JSONValue::Kind::string || *to->string() != node) continue;
    SchedulerCommand command;
    fromJson(entry.toJson(), command);
    out.commands.push_back(std::move(command));
  }
  for (const auto& command : out.commands) {
    if (!ids.insert(command.command_id).second) throw refuse();
  }
  return out;
}

std::map<std::string, std::map<std::string, std::vector<SchedulerCommand>>> SchedulerCommandsMessage::parts(
    std::vector<SchedulerCommand> commands) {
  std::map<std::string, std::map<std::string, std::vector<SchedulerCommand>>> parts;
  for (auto& command : commands) {
    std::string account = command.account_id;
    for (auto& c : account) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    parts[account][command.product].push_back(std::move(command));
  }
  return parts;
}

}  // namespace orv::scheduler
