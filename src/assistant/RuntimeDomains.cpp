#include "assistant/RuntimeDomains.h"

#include "kit/InstantJson.h"

namespace orv::assistant {

namespace {

bool validCounters(std::uint64_t generation, std::uint64_t revision, kit::Instant createdAt,
                   kit::Instant updatedAt) {
  return generation != 0 && revision != 0 && createdAt <= updatedAt;
}

}  // namespace

AccountRuntimeDomainSnapshot::AccountRuntimeDomainSnapshot(Unchecked, foundation::AccountInstanceID accountID,
                                                           AccountRuntimeDomainPhase phase, std::uint64_t generation,
                                                           std::uint64_t revision, kit::Instant createdAt,
                                                           kit::Instant updatedAt)
    : accountID_(std::move(accountID)),
      phase_(phase),
      generation_(generation),
      revision_(revision),
      createdAt_(createdAt),
      updatedAt_(updatedAt) {}

AccountRuntimeDomainSnapshot::AccountRuntimeDomainSnapshot(foundation::AccountInstanceID accountID,
                                                           AccountRuntimeDomainPhase phase, std::uint64_t generation,
                                                           std::uint64_t revision, kit::Instant createdAt,
                                                           kit::Instant updatedAt)
    : AccountRuntimeDomainSnapshot(Unchecked{}, std::move(accountID), phase, generation, revision, createdAt,
                                   updatedAt) {
  if (!validCounters(generation, revision, createdAt, updatedAt)) {
    throw AccountRuntimeDomainError(runtime_domain_error::InvalidSnapshot{});
  }
}

AccountRuntimeDomainSnapshot AccountRuntimeDomainSnapshot::unchecked(foundation::AccountInstanceID accountID,
                                                                     AccountRuntimeDomainPhase phase,
                                                                     std::uint64_t generation, std::uint64_t revision,
                                                                     kit::Instant createdAt, kit::Instant updatedAt) {
  return AccountRuntimeDomainSnapshot(Unchecked{}, std::move(accountID), phase, generation, revision, createdAt,
                                      updatedAt);
}

CaptureSourceRuntimeSnapshot::CaptureSourceRuntimeSnapshot(Unchecked, BrowserScope scope,
                                                           CaptureSourceRuntimePhase phase, std::uint64_t generation,
                                                           std::uint64_t revision, kit::Instant createdAt,
                                                           kit::Instant updatedAt)
    : scope_(std::move(scope)),
      phase_(phase),
      generation_(generation),
      revision_(revision),
      createdAt_(createdAt),
      updatedAt_(updatedAt) {}

CaptureSourceRuntimeSnapshot::CaptureSourceRuntimeSnapshot(BrowserScope scope, CaptureSourceRuntimePhase phase,
                                                           std::uint64_t generation, std::uint64_t revision,
                                                           kit::Instant createdAt, kit::Instant updatedAt)
    : CaptureSourceRuntimeSnapshot(Unchecked{}, std::move(scope), phase, generation, revision, createdAt,
                                   updatedAt) {
  if (scope_.kind() != BrowserScopeKind::captureSource ||
      !validCounters(generation, revision, createdAt, updatedAt)) {
    throw CaptureSourceRuntimeError(runtime_domain_error::InvalidSnapshot{});
  }
}

CaptureSourceRuntimeSnapshot CaptureSourceRuntimeSnapshot::unchecked(BrowserScope scope,
                                                                     CaptureSourceRuntimePhase phase,
                                                                     std::uint64_t generation, std::uint64_t revision,
                                                                     kit::Instant createdAt, kit::Instant updatedAt) {
  return CaptureSourceRuntimeSnapshot(Unchecked{}, std::move(scope), phase, generation, revision, createdAt,
                                      updatedAt);
}

kit::json::Value toJson(const AccountRuntimeDomainSnapshot& snapshot) {
  return kit::json::ObjectWriter()
      .field("accountID", snapshot.accountID())
      .field("phase", snapshot.phase())
      .field("generation", snapshot.generation())
      .field("revision", snapshot.revision())
      .field("createdAt", kit::json::Since2001{snapshot.createdAt()})
      .field("updatedAt", kit::json::Since2001{snapshot.updatedAt()})
      .take();
}

AccountRuntimeDomainSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<AccountRuntimeDomainSnapshot>) {
  const kit::json::ObjectReader reader(value);
  return AccountRuntimeDomainSnapshot::unchecked(
      reader.required<foundation::AccountInstanceID>("accountID"),
      reader.required<AccountRuntimeDomainPhase>("phase"), reader.required<std::uint64_t>("generation"),
      reader.required<std::uint64_t>("revision"), reader.required<kit::json::Since2001>("createdAt").instant,
      reader.required<kit::json::Since2001>("updatedAt").instant);
}

kit::json::Value toJson(const CaptureSourceRuntimeSnapshot& snapshot) {
  return kit::json::ObjectWriter()
      .field("scope", snapshot.scope())
      .field("phase", snapshot.phase())
      .field("generation", snapshot.generation())
      .field("revision", snapshot.revision())
      .field("createdAt", kit::json::Since2001{snapshot.createdAt()})
      .field("updatedAt", kit::json::Since2001{snapshot.updatedAt()})
      .take();
}

CaptureSourceRuntimeSnapshot fromJson(const kit::json::Value& value, kit::json::Tag<CaptureSourceRuntimeSnapshot>) {
  const kit::json::ObjectReader reader(value);
  return CaptureSourceRuntimeSnapshot::unchecked(
      reader.required<BrowserScope>("scope"), reader.required<CaptureSourceRuntimePhase>("phase"),
      reader.required<std::uint64_t>("generation"), reader.required<std::uint64_t>("revision"),
      reader.required<kit::json::Since2001>("createdAt").instant,
      reader.required<kit::json::Since2001>("updatedAt").instant);
}

}  // namespace orv::assistant
