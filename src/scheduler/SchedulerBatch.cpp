#include "scheduler/SchedulerBatch.h"

#include <charconv>
#include <cmath>
#include <set>

#include "kit/Uuid.h"
#include "scheduler/SchedulerError.h"

namespace orv::scheduler {

namespace {

[[noreturn]] void refuseBatch() { throw SchedulerError(SchedulerError::Kind::invalidCommand); }

bool isPeriodText(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

kit::json::Value lockedOddsJson(const std::map<std::string, std::string>& odds) {
  kit::json::Value out = kit::json::Value::object();
  for (const auto& [key, value] : odds) out.set(key, value);
  return out;
}

std::map<std::string, std::string> lockedOddsFrom(const kit::json::Value& value) {
  std::map<std::string, std::string> out;
  for (const auto& [key, member] : value.asObject()) {
    try {
      out[key] = member.asString();
    } catch (const kit::json::Error& e) {
      throw e.inKey(key);
    }
  }
  return out;
}

kit::json::Value receiptItemsJson(const std::vector<hub::JSONValue>& items) {
  kit::json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.toJson());
  return kit::json::Value::array(std::move(out));
}

std::vector<hub::JSONValue> receiptItemsFrom(const kit::json::Value& value) {
  std::vector<hub::JSONValue> out;
  const auto& elements = value.asArray();
  out.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    try {
      out.push_back(hub::JSONValue::fromJson(elements[i]));
    } catch (const hub::HubDecodingError& e) {
      throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", e.detail()).atIndex(i);
    }
  }
  return out;
}

}  // namespace

SchedulerBatch SchedulerBatch::create(std::string group, std::string period, std::string cycleID,
                                      std::string planID, std::vector<SchedulerCommand> commands,
                                      kit::Instant now) {
  if (commands.empty() || cycleID.empty() || planID.empty()) refuseBatch();
  if (!isPeriodText(period)) refuseBatch();
  std::set<std::string_view> ids;
  for (const auto& command : commands) {
    if (command.account_id != commands.front().account_id) refuseBatch();
  }
  for (const auto& command : commands) {
    if (command.product != commands.front().product) refuseBatch();
  }
  for (const auto& command : commands) {
    if (!ids.insert(command.command_id).second) refuseBatch();
  }
  for (const auto& command : commands) command.validate();

  SchedulerBatch batch;
  batch.id = kit::Uuid::random().upperString();
  batch.group = std::move(group);
  batch.period = std::move(period);
  batch.cycleID = std::move(cycleID);
  batch.planID = std::move(planID);
  batch.accountID = commands.front().account_id;
  batch.commands = std::move(commands);
  batch.createdAt = now.since2001();
  batch.updatedAt = batch.createdAt;
  return batch;
}

hub::HubMessage SchedulerBatch::receipt() const {
  hub::JSONValue::Array items;
  items.reserve(commands.size());
  for (const auto& command : commands) {
    const hub::JSONValue* found = nullptr;
    for (const auto& item : receiptItems) {
      if (item.object() == nullptr) continue;
      const auto named = item["command_id"];
      if (!named) continue;
      const auto text = named->string();
      if (text && *text == command.command_id) {
        found = &item;
        break;
      }
    }
    items.push_back(found != nullptr ? *found : hub::JSONValue::object({{"command_id", command.command_id}}));
  }
  hub::JSONObject data;
  data["cycle_id"] = cycleID;
  data["account_id"] = accountID;
  data["state"] = state;
  data["items"] = hub::JSONValue(std::move(items));
  data["message"] = message;
  return hub::HubMessage("receipt", period, std::move(data));
}

bool SchedulerBatch::mayRetry() const {
  if (crossedBoundary) return false;
  return state == SchedulerBatchState::notSent || state == SchedulerBatchState::explicitFailure;
}

kit::json::Value since2001Json(double seconds) {
  if (!std::isfinite(seconds)) throw kit::json::Error(kit::json::ErrorCode::invalidValue, "", "not a finite date");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  return kit::json::Value::number(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

double since2001FromJson(const kit::json::Value& value) {
  const std::string& text = value.numberText();
  double seconds = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(seconds)) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "not a date");
  }
  return seconds;
}

kit::json::Value toJson(const SchedulerBatch& b) {
  return kit::json::ObjectWriter()
      .field("id", b.id)
      .field("group", b.group)
      .field("period", b.period)
      .field("cycleID", b.cycleID)
      .field("planID", b.planID)
      .field("accountID", b.accountID)
      .field("commands", b.commands)
      .field("state", b.state)
      .field("crossedBoundary", b.crossedBoundary)
      .field("message", b.message)
      .field("receiptItems", receiptItemsJson(b.receiptItems))
      .field("createdAt", since2001Json(b.createdAt))
      .field("updatedAt", since2001Json(b.updatedAt))
      .field("receiptPending", b.receiptPending)
      .field("lockedOdds", lockedOddsJson(b.lockedOdds))
      .take();
}

void fromJson(const kit::json::Value& value, SchedulerBatch& b) {
  const kit::json::ObjectReader r(value);
  b.id = r.required<std::string>("id");
  b.group = r.required<std::string>("group");
  b.period = r.required<std::string>("period");
  b.cycleID = r.required<std::string>("cycleID");
  b.planID = r.required<std::string>("planID");
  b.accountID = r.required<std::string>("accountID");
  b.commands = r.required<std::vector<SchedulerCommand>>("commands");
  b.state = r.required<std::string>("state");
  b.crossedBoundary = r.required<bool>("crossedBoundary");
  b.message = r.required<std::string>("message");
  const auto member = [&](std::string_view key) -> const kit::json::Value& {
    const kit::json::Value* found = r.find(key);
    if (found == nullptr) (void)r.required<kit::json::Value>(key);  // throws keyNotFound
    return *found;
  };
  const auto withKey = [](std::string_view key, auto read) {
    try {
      return read();
    } catch (const kit::json::Error& e) {
      throw e.inKey(key);
    }
  };
  b.receiptItems = withKey("receiptItems", [&] { return receiptItemsFrom(member("receiptItems")); });
  b.createdAt = withKey("createdAt", [&] { return since2001FromJson(member("createdAt")); });
  b.updatedAt = withKey("updatedAt", [&] { return since2001FromJson(member("updatedAt")); });
  b.receiptPending = r.required<bool>("receiptPending");
  b.lockedOdds = withKey("lockedOdds", [&] { return lockedOddsFrom(member("lockedOdds")); });
}

}  // namespace orv::scheduler
