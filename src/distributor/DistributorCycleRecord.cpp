#include "distributor/DistributorCycleRecord.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace orv::distributor {

namespace {

using kit::json::ErrorCode;
using kit::json::ObjectReader;
using kit::json::Value;

// Seconds since 2001 as the shortest number text that reads back to the same double.
Value cycleDateToJson(kit::Instant instant) {
  const double seconds = instant.since2001();
  if (!std::isfinite(seconds))
    throw kit::json::Error(ErrorCode::invalidValue, "", "a date that is not finite");
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  if (ec != std::errc{}) throw kit::json::Error(ErrorCode::invalidValue, "", "a date that cannot be written");
  return Value::number(std::string_view(buffer, end));
}

kit::Instant cycleDateFromJson(const ObjectReader& reader, std::string_view key) {
  const auto member = reader.required<Value>(key);
  try {
    const std::string& text = member.numberText();
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds)) {
      throw kit::json::Error(ErrorCode::dataCorrupted, "", "number " + text + " is no date");
    }
    return kit::Instant::fromSince2001(seconds);
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

std::optional<hub::HubMessage> cycleMessageMember(const ObjectReader& reader, std::string_view key) {
  const Value* member = reader.find(key);
  if (member == nullptr || member->isNull()) return std::nullopt;
  return hub::HubMessage::fromJson(*member);
}

std::optional<std::map<std::string, std::string>> cycleNamesMember(const ObjectReader& reader,
                                                                   std::string_view key) {
  const Value* member = reader.find(key);
  if (member == nullptr || member->isNull()) return std::nullopt;
  try {
    std::map<std::string, std::string> names;
    for (const auto& [name, text] : member->asObject()) {
      try {
        names[name] = text.asString();
      } catch (const kit::json::Error& e) {
        throw e.inKey(name);
      }
    }
    return names;
  } catch (const kit::json::Error& e) {
    throw e.inKey(key);
  }
}

}  // namespace

Value toJson(const DistributorCycleRecord& record) {
  Value out = kit::json::ObjectWriter()
                  .field("id", record.id)
                  .field("group", record.group)
                  .field("planID", record.planID)
                  .field("period", record.period)
                  .field("state", record.state)
                  .take();
  if (record.commands) out.set("commands", record.commands->toJson());
  if (record.runtimePlan) out.set("runtimePlan", record.runtimePlan->toJson());
  if (record.planReceiptState) out.set("planReceiptState", *record.planReceiptState);
  if (record.accountNames) {
    Value names = Value::object();
    for (const auto& [account, name] : *record.accountNames) names.set(account, name);
    out.set("accountNames", std::move(names));
  }
  out.set("note", record.note);
  out.set("createdAt", cycleDateToJson(record.createdAt));
  out.set("updatedAt", cycleDateToJson(record.updatedAt));
  return out;
}

DistributorCycleRecord fromJson(const Value& value, kit::json::Tag<DistributorCycleRecord>) {
  const ObjectReader reader(value);
  DistributorCycleRecord record;
  record.id = reader.required<std::string>("id");
  record.group = reader.required<std::string>("group");
  record.planID = reader.required<std::string>("planID");
  record.period = reader.required<std::string>("period");
  record.state = reader.required<std::string>("state");
  record.commands = cycleMessageMember(reader, "commands");
  record.runtimePlan = cycleMessageMember(reader, "runtimePlan");
  record.planReceiptState = reader.optional<std::string>("planReceiptState");
  record.accountNames = cycleNamesMember(reader, "accountNames");
  record.note = reader.required<std::string>("note");
  record.createdAt = cycleDateFromJson(reader, "createdAt");
  record.updatedAt = cycleDateFromJson(reader, "updatedAt");
  return record;
}

std::string encodeCycleBody(const DistributorCycleRecord& record) { return kit::json::write(toJson(record)); }

DistributorCycleRecord decodeCycleBody(std::string_view text) {
  return kit::json::decode<DistributorCycleRecord>(kit::json::parse(text));
}

}  // namespace orv::distributor
