#include "config/V3LocalEvent.h"

#include "config/RecordRules.h"

namespace orv::config {

kit::json::Value toJson(const V3LocalEvent& event) {
  kit::json::ObjectWriter writer;
  writer.field("code", event.code).field("userID", event.userID).field("accountID", event.accountID);
  if (event.proxyID) writer.field("proxyID", detail::uuidToJson(*event.proxyID));
  writer.field("generation", event.generation).field("reason", event.reason);
  return writer.take();
}

V3LocalEvent fromJson(const kit::json::Value& value, kit::json::Tag<V3LocalEvent>) {
  const kit::json::ObjectReader reader(value);
  return V3LocalEvent{
      .code = reader.required<V3LocalEventCode>("code"),
      .userID = reader.optional<foundation::UserID>("userID"),
      .accountID = reader.optional<foundation::AccountID>("accountID"),
      .proxyID = detail::optionalUuid(reader, "proxyID"),
      .generation = reader.optional<std::uint64_t>("generation"),
      .reason = reader.optional<V3LocalConfigurationError>("reason"),
  };
}

asio::awaitable<void> V3DiscardingLocalEventRecorder::record(V3LocalEvent) { co_return; }

V3ProxyDeletionDecision planProxyDeletion(const kit::Uuid&, std::vector<foundation::AccountID> boundAccountIDs) {
  if (boundAccountIDs.empty()) return V3ProxyDeletionClearToDelete{};
  return V3ProxyDeletionBlockedPendingRevocation{std::move(boundAccountIDs)};
}

}  // namespace orv::config
