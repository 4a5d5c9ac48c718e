#include "platform/V3AccountFormCommand.h"

#include <charconv>
#include <cmath>

namespace orv::platform {
namespace {

kit::json::Value uuidText(const kit::Uuid& uuid) { return kit::json::Value(uuid.upperString()); }

kit::Uuid uuidFrom(const kit::json::Value& value, std::string_view key) {
  const auto parsed = kit::Uuid::parse(value.asString());
  if (!parsed) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, std::string(key), "not a UUID");
  return *parsed;
}

const kit::json::Value* presentMember(const kit::json::ObjectReader& reader, std::string_view key) {
  const auto* member = reader.find(key);
  return member == nullptr || member->isNull() ? nullptr : member;
}

}  // namespace

kit::json::Value toJson(const V3AccountFormCommand& command) {
  kit::json::ObjectWriter writer;
  writer.field("id", uuidText(command.id));
  writer.field("expectedRevision", command.expectedRevision);
  writer.field("name", command.name);
  writer.field("settings", toJson(command.settings));
  writer.field("passwordUpdate", command.passwordUpdate);
  if (command.proxyID) writer.field("proxyID", uuidText(*command.proxyID));
  return writer.take();
}

V3AccountFormCommand fromJson(const kit::json::Value& value, kit::json::Tag<V3AccountFormCommand>) {
  const kit::json::ObjectReader reader(value);
  V3AccountFormCommand command;
  command.id = uuidFrom(reader.required<kit::json::Value>("id"), "id");
  command.expectedRevision = reader.optional<std::uint64_t>("expectedRevision");
  command.name = reader.required<std::string>("name");
  command.settings = reader.required<config::V3LocalAccountSettings>("settings");
  command.passwordUpdate = reader.optional<std::string>("passwordUpdate");
  if (const auto* proxy = presentMember(reader, "proxyID")) command.proxyID = uuidFrom(*proxy, "proxyID");
  return command;
}

V3AccountDraftRecovery V3AccountDraftRecovery::make(
    V3AccountFormCommand command, std::optional<config::V3SecretReference> passwordReference,
    kit::Instant now) {
  return V3AccountDraftRecovery{std::move(command), std::move(passwordReference), now};
}

kit::json::Value since2001Number(kit::Instant instant) {
  const double seconds = instant.since2001();
  if (!std::isfinite(seconds))
    throw kit::json::Error(kit::json::ErrorCode::invalidValue, "", "not a finite time");
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  return kit::json::Value::number(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

kit::Instant instantFromSince2001Number(const kit::json::Value& value) {
  const auto& text = value.numberText();
  double seconds = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(seconds)) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "not a time");
  }
  return kit::Instant::fromSince2001(seconds);
}

kit::json::Value toJson(const V3AccountDraftRecovery& recovery) {
  kit::json::ObjectWriter writer;
  writer.field("command", toJson(recovery.command));
  writer.field("passwordReference", recovery.passwordReference);
  writer.field("updatedAt", since2001Number(recovery.updatedAt));
  return writer.take();
}

V3AccountDraftRecovery fromJson(const kit::json::Value& value, kit::json::Tag<V3AccountDraftRecovery>) {
  const kit::json::ObjectReader reader(value);
  V3AccountDraftRecovery recovery;
  recovery.command = reader.required<V3AccountFormCommand>("command");
  recovery.passwordReference = reader.optional<config::V3SecretReference>("passwordReference");
  try {
    recovery.updatedAt = instantFromSince2001Number(reader.required<kit::json::Value>("updatedAt"));
  } catch (const kit::json::Error& error) {
    throw error.inKey("updatedAt");
  }
  return recovery;
}

}  // namespace orv::platform
