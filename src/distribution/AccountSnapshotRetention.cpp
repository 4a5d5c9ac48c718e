#include "distribution/AccountSnapshotRetention.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orv::distribution {

AccountSnapshotRetentionPolicy::AccountSnapshotRetentionPolicy(std::int64_t requestIDsPerGeneration,
                                                               std::int64_t requestIDsAcrossCurrentGenerations,
                                                               std::int64_t unresolvedDetachedCases,
                                                               std::int64_t resolvedDetachedArchive)
    : requestIDsPerGeneration_(std::clamp<std::int64_t>(requestIDsPerGeneration, 1, 16384)),
      requestIDsAcrossCurrentGenerations_(
          std::clamp<std::int64_t>(requestIDsAcrossCurrentGenerations, requestIDsPerGeneration_, 65536)),
      unresolvedDetachedCases_(std::clamp<std::int64_t>(unresolvedDetachedCases, 1, 4096)),
      resolvedDetachedArchive_(std::clamp<std::int64_t>(resolvedDetachedArchive, 1, 4096)) {}

// --- request-generation ledger ----------------------------------------------------------------------

AccountRequestGenerationLedger::AccountRequestGenerationLedger(foundation::AccountSessionIdentity identity)
    : identity_(std::move(identity)) {}

bool AccountRequestGenerationLedger::canRegister(const std::unordered_set<foundation::RequestID>& ids,
                                                 std::int64_t capacity) const {
  for (const auto& id : ids) {
    if (requestIDs_.contains(id)) return false;
  }
  return count() + static_cast<std::int64_t>(ids.size()) <= capacity;
}

void AccountRequestGenerationLedger::registerRequestIDs(const std::map<foundation::RequestID, kit::Instant>& entries) {
  for (const auto& [id, startedAt] : entries) {
    if (!requestIDs_.insert(id).second) continue;
    registrationOrder_.push_back(id);
    startedAtByRequestID_.emplace(id, startedAt);
  }
}

std::int64_t AccountRequestGenerationLedger::reclaimOldest(const std::unordered_set<foundation::RequestID>& excluding,
                                                           kit::Instant startedBefore, std::int64_t untilCountAtMost) {
  if (untilCountAtMost >= count()) return 0;
  const std::int64_t before = count();
  std::vector<foundation::RequestID> kept;
  kept.reserve(registrationOrder_.size());
  for (const auto& id : registrationOrder_) {
    bool evict = false;
    if (count() > untilCountAtMost && !excluding.contains(id)) {
      const auto started = startedAtByRequestID_.find(id);
      evict = started != startedAtByRequestID_.end() && started->second < startedBefore;
    }
    if (evict) {
      requestIDs_.erase(id);
      startedAtByRequestID_.erase(id);
    } else {
      kept.push_back(id);
    }
  }
  registrationOrder_ = std::move(kept);
  return before - count();
}

// --- detached manual assistance registry ------------------------------------------------------------

DetachedManualAssistanceRegistry::DetachedManualAssistanceRegistry(Cases unresolved, Cases resolvedArchive)
    : unresolved_(std::move(unresolved)), resolvedArchive_(std::move(resolvedArchive)) {}

bool DetachedManualAssistanceRegistry::canInsertUnresolved(const DetachedManualAssistanceCase& detachedCase,
                                                           std::int64_t capacity) const {
  const auto known = unresolved_.find(detachedCase.actionID());
  if (known != unresolved_.end()) return known->second == detachedCase;
  if (resolvedArchive_.contains(detachedCase.actionID())) return false;
  return static_cast<std::int64_t>(unresolved_.size()) < capacity;
}

void DetachedManualAssistanceRegistry::insertUnresolved(const DetachedManualAssistanceCase& detachedCase) {
  unresolved_.insert_or_assign(detachedCase.actionID(), detachedCase);
}

bool DetachedManualAssistanceRegistry::insertRecovered(const DetachedManualAssistanceCase& detachedCase,
                                                       std::int64_t unresolvedCapacity,
                                                       std::int64_t resolvedCapacity) {
  const foundation::ActionID& key = detachedCase.actionID();
  if (unresolved_.contains(key) || resolvedArchive_.contains(key)) return false;
  if (detachedCase.resolvedAt) {
    resolvedArchive_.emplace(key, detachedCase);
    trimResolvedArchive(resolvedCapacity);
    return true;
  }
  if (static_cast<std::int64_t>(unresolved_.size()) >= unresolvedCapacity) return false;
  unresolved_.emplace(key, detachedCase);
  return true;
}

std::optional<DetachedManualAssistanceCase> DetachedManualAssistanceRegistry::resolve(
    const foundation::AccountSessionIdentity& identity, const foundation::ActionID& actionID,
    const foundation::PeriodID& targetPeriod, kit::Instant at, std::int64_t resolvedCapacity) {
  const auto found = unresolved_.find(actionID);
  if (found == unresolved_.end()) return std::nullopt;
  const ManualAssistancePause& pause = found->second.pause;
  if (pause.identity.session != identity || pause.identity.targetPeriod != targetPeriod) return std::nullopt;
  DetachedManualAssistanceCase resolved = found->second;
  resolved.resolvedAt = at;
  unresolved_.erase(found);
  resolvedArchive_.insert_or_assign(actionID, resolved);
  trimResolvedArchive(resolvedCapacity);
  return resolved;
}

void DetachedManualAssistanceRegistry::trimResolvedArchive(std::int64_t limit) {
  const auto size = static_cast<std::int64_t>(resolvedArchive_.size());
  if (size <= limit) return;
  std::vector<const DetachedManualAssistanceCase*> order;
  order.reserve(resolvedArchive_.size());
  for (const auto& [id, archived] : resolvedArchive_) order.push_back(&archived);
  // A case without a resolution time counts as resolved at the latest possible time.
  const auto resolvedKey = [](const DetachedManualAssistanceCase* c) {
    return c->resolvedAt ? c->resolvedAt->secondsSince1970 : std::numeric_limits<double>::infinity();
  };
  std::sort(order.begin(), order.end(), [&](const auto* a, const auto* b) {
    if (resolvedKey(a) != resolvedKey(b)) return resolvedKey(a) < resolvedKey(b);
    if (a->detachedAt != b->detachedAt) return a->detachedAt < b->detachedAt;
    return a->actionID() < b->actionID();  // byte order is the order of the upper-case UUID text
  });
  std::vector<foundation::ActionID> dropped;
  for (std::int64_t i = 0; i < size - limit; ++i) dropped.push_back(order[static_cast<std::size_t>(i)]->actionID());
  for (const auto& id : dropped) resolvedArchive_.erase(id);
}

std::vector<DetachedManualAssistanceCase> DetachedManualAssistanceRegistry::allCases() const {
  std::vector<DetachedManualAssistanceCase> cases;
  cases.reserve(unresolved_.size() + resolvedArchive_.size());
  for (const auto& [id, c] : unresolved_) cases.push_back(c);
  for (const auto& [id, c] : resolvedArchive_) cases.push_back(c);
  return cases;
}

}  // namespace orv::distribution
