#include "assistant/AccountConfigurationDeletion.h"

namespace orv::assistant {

asio::awaitable<DeletedAccountConfiguration> AccountConfigurationDeletingRepository::deleteConfigurationNow(
    foundation::AccountInstanceID instanceID, foundation::AccountConfigurationRevision expectedRevision,
    const kit::Clock& clock) {
  // Not a coroutine of its own: the time is read here, when called, and the repository's awaitable is
  // handed back as it is.
  return deleteConfiguration(std::move(instanceID), expectedRevision, clock.now());
}

kit::json::Value toJson(const AccountSecretCleanupJobID& id) {
  return kit::json::ObjectWriter().field("rawValue", id.rawValue.upperString()).take();
}

void fromJson(const kit::json::Value& value, AccountSecretCleanupJobID& id) {
  const kit::json::ObjectReader reader(value);
  const auto text = reader.required<std::string>("rawValue");
  const auto uuid = kit::Uuid::parse(text);
  if (!uuid) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "rawValue", "invalid UUID \"" + text + "\"");
  }
  id.rawValue = *uuid;
}

}  // namespace orv::assistant
