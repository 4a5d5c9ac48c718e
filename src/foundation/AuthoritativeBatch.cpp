#include "foundation/AuthoritativeBatch.h"

#include <set>
#include <utility>

#include "foundation/CoreBettingError.h"
#include "foundation/Hashing.h"
#include "kit/Crypto.h"
#include "kit/Text.h"

namespace orv::foundation {

static_assert(LockedBatchHandle::kCapabilityDomain.size() == 43);
static_assert(LockedBatchHandle::kAuthorityBatchDomain.size() == 36 &&
              LockedBatchHandle::kAuthorityBatchDomain.back() == '|');

AccountConfigurationSnapshot AccountConfigurationSnapshot::of(const AccountConfiguration& configuration) {
  return AccountConfigurationSnapshot{configuration.instanceID, kit::text::trim(configuration.actualShare),
                                      configuration.archived, configuration.distributionDisabled};
}

kit::json::Value toJson(const AccountConfigurationSnapshot& snapshot) {
  return kit::json::ObjectWriter()
      .field("accountInstanceID", snapshot.accountInstanceID)
      .field("actualShare", snapshot.actualShare)
      .field("archived", snapshot.archived)
      .field("distributionDisabled", snapshot.distributionDisabled)
      .take();
}

AccountConfigurationSnapshot fromJson(const kit::json::Value& value,
                                      kit::json::Tag<AccountConfigurationSnapshot>) {
  const kit::json::ObjectReader reader(value);
  return AccountConfigurationSnapshot{
      .accountInstanceID = reader.required<AccountInstanceID>("accountInstanceID"),
      .actualShare = reader.required<std::string>("actualShare"),
      .archived = reader.required<bool>("archived"),
      .distributionDisabled = reader.required<bool>("distributionDisabled"),
  };
}

LockedBatchHandle::LockedBatchHandle(std::string opaqueID)
    : opaqueID_(std::move(opaqueID)), capabilityNonce_(kit::Uuid::random()) {}

std::string LockedBatchHandle::persistenceFingerprint() const {
  std::string text;
  text.reserve(kCapabilityDomain.size() + opaqueID_.size() + 38);
  text.append(kCapabilityDomain)
      .append("|")
      .append(opaqueID_)
      .append("|")
      .append(capabilityNonce_.lowerString());
  return kit::crypto::sha256Hex(text);
}

bool LockedBatchHandle::authorizes(std::string_view persistenceFingerprint) const {
  return kit::crypto::constantTimeEquals(this->persistenceFingerprint(), persistenceFingerprint);
}

std::string LockedBatchHandle::authorityBatchID(std::string_view businessBatchKey) {
  std::string text(kAuthorityBatchDomain);
  text.append(businessBatchKey);
  return "auth_" + kit::crypto::sha256Hex(text);
}

std::string LockedBatchHandle::digestForAudit(std::string_view text) { return kit::crypto::sha256Hex(text); }

std::size_t LockedBatchHandle::hash() const noexcept { return combinedHash(opaqueID_, capabilityNonce_); }

std::string AuthoritativeBatch::businessBatchKey() const {
  return plans.empty() ? std::string() : plans.front().batchID;
}

AuthoritativeBatch AuthoritativeBatch::rehydratePersisted(
    LockedBatchHandle handle, std::string_view capabilityFingerprint, kit::Instant preparedAt,
    std::vector<BetPlan> plans, std::vector<AccountConfigurationSnapshot> accountSnapshots) {
  if (!handle.authorizes(capabilityFingerprint)) throw CoreBettingError(CoreBettingError::BatchNotFound{});
  if (plans.empty() || plans.front().batchID.empty()) throw CoreBettingError(CoreBettingError::MixedBatch{});
  const std::string& key = plans.front().batchID;
  for (const BetPlan& plan : plans) {
    if (plan.batchID != key) throw CoreBettingError(CoreBettingError::MixedBatch{});
  }
  if (handle.opaqueID() != LockedBatchHandle::authorityBatchID(key)) {
    throw CoreBettingError(CoreBettingError::MixedBatch{});
  }
  std::set<AccountInstanceID> planAccounts;
  for (const BetPlan& plan : plans) planAccounts.insert(plan.accountInstanceID);
  std::set<AccountInstanceID> snapshotAccounts;
  for (const AccountConfigurationSnapshot& snapshot : accountSnapshots)
    snapshotAccounts.insert(snapshot.accountInstanceID);
  if (planAccounts != snapshotAccounts) throw CoreBettingError(CoreBettingError::MixedBatch{});
  return AuthoritativeBatch{std::move(handle), preparedAt, std::move(plans), std::move(accountSnapshots)};
}

}  // namespace orv::foundation
