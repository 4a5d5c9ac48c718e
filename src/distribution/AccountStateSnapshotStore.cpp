#include "distribution/AccountStateSnapshotStore.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orv::distribution {

using foundation::AccountFactsRequestPhase;
using foundation::AccountID;
using foundation::AccountSessionIdentity;
using foundation::RequestID;

std::shared_ptr<AccountStateSnapshotStore> AccountStateSnapshotStore::create(
    asio::any_io_executor executor, foundation::UserID boundUserID,
    foundation::AccountPlatformFactsContract platformFactsContract,
    foundation::AccountExecutionFreshnessPolicy displayFreshness, AccountRuntimeClock clock,
    AccountSnapshotRetentionPolicy retentionPolicy, std::shared_ptr<AccountSnapshotEventRecording> eventRecorder) {
  if (!eventRecorder) eventRecorder = std::make_shared<InMemoryAccountSnapshotEventRecorder>(executor);
  return std::shared_ptr<AccountStateSnapshotStore>(
      new AccountStateSnapshotStore(std::move(executor), boundUserID, std::move(platformFactsContract),
                                    displayFreshness, clock, retentionPolicy, std::move(eventRecorder)));
}

AccountStateSnapshotStore::AccountStateSnapshotStore(asio::any_io_executor executor, foundation::UserID boundUserID,
                                                     foundation::AccountPlatformFactsContract platformFactsContract,
                                                     foundation::AccountExecutionFreshnessPolicy displayFreshness,
                                                     AccountRuntimeClock clock,
                                                     AccountSnapshotRetentionPolicy retentionPolicy,
                                                     std::shared_ptr<AccountSnapshotEventRecording> eventRecorder)
    : Actor(std::move(executor)),
      boundUserID_(boundUserID),
      platformFactsContract_(std::move(platformFactsContract)),
      displayFreshness_(displayFreshness),
      clock_(clock),
      retentionPolicy_(retentionPolicy),
      eventRecorder_(std::move(eventRecorder)) {}

// --- logins ------------------------------------------------------------------------------------------

asio::awaitable<AccountLoginEventAcceptance> AccountStateSnapshotStore::acceptLoginSucceeded(
    foundation::AccountLoginSucceededEvent event) {
  return run(doAcceptLogin(shared_from_this(), std::move(event)));
}

asio::awaitable<AccountLoginEventAcceptance> AccountStateSnapshotStore::doAcceptLogin(
    Alive, foundation::AccountLoginSucceededEvent event) {
  const kit::Instant now = clock_.now();
  const AccountSessionIdentity identity = event.identity;
  using Acceptance = AccountLoginEventAcceptance;

  if (!identity.isStructurallyValid() || identity.userID != boundUserID_ ||
      !eventTimeIsTrusted(event.occurredAt, now)) {
    co_await reject(identity, AccountSnapshotEventKind::login, std::nullopt, "rejected_identity_or_time", now);
    co_return Acceptance::rejected("identity_or_time");
  }

  const auto stored = storage_.find(identity.accountID);
  std::optional<AccountSessionIdentity> detachedSession;
  if (stored != storage_.end()) {
    const AccountDistributionSnapshot& old = stored->second;
    if (identity.generation < old.identity.generation) {
      co_await reject(identity, AccountSnapshotEventKind::login, std::nullopt, "rejected_older_generation", now);
      co_return Acceptance::rejected("older_generation");
    }
    if (identity.generation == old.identity.generation) {
      if (identity == old.identity) {
        co_await record(identity, AccountSnapshotEventKind::login, std::nullopt, "duplicate_current_identity", now);
        co_return Acceptance::duplicateCurrentIdentity();
      }
      co_await reject(identity, AccountSnapshotEventKind::login, std::nullopt, "rejected_other_session", now);
      co_return Acceptance::rejected("same_generation_other_session");
    }
    if (old.manualAssistance) {
      const DetachedManualAssistanceCase detached{*old.manualAssistance, now, std::nullopt};
      if (!detachedAssistance_.canInsertUnresolved(detached, retentionPolicy_.unresolvedDetachedCases())) {
        co_await reject(identity, AccountSnapshotEventKind::login, std::nullopt, "rejected_detached_capacity", now);
        co_return Acceptance::rejected("detached_capacity");
      }
      detachedAssistance_.insertUnresolved(detached);
      detachedSession = old.identity;
    }
  }

  AccountDistributionSnapshot fresh{identity,
                                    AccountConnectionState::online,
                                    UserParticipationState::enabled,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    platformFactsContract_,
                                    std::nullopt,
                                    std::nullopt,
                                    0,
                                    0,
                                    0,
                                    now};
  if (stored != storage_.end()) {
    const AccountDistributionSnapshot& old = stored->second;
    fresh.userParticipation = old.userParticipation;
    fresh.userParticipationRevision = old.userParticipationRevision;
    if (old.displayProjection) fresh.displayProjection = old.displayProjection->markedStale();
  }
  storage_.insert_or_assign(identity.accountID, std::move(fresh));
  requestLedgers_.erase(identity.accountID);

  if (detachedSession) {
    co_await record(*detachedSession, AccountSnapshotEventKind::manualAssistance, std::nullopt,
                    "detached_old_session_pause", now);
  }
  co_await record(identity, AccountSnapshotEventKind::login, std::nullopt, "accepted_new_identity", now);
  co_return Acceptance::acceptedNewIdentity();
}

// --- start-up restore ---------------------------------------------------------------------------------

asio::awaitable<AccountSnapshotRecoveryResult> AccountStateSnapshotStore::restoreAtStartup(
    std::vector<AccountSnapshotRecoveryRecord> records, std::vector<DetachedManualAssistanceCase> detachedCases) {
  return run(doRestore(shared_from_this(), std::move(records), std::move(detachedCases)));
}

asio::awaitable<AccountSnapshotRecoveryResult> AccountStateSnapshotStore::doRestore(
    Alive, std::vector<AccountSnapshotRecoveryRecord> records, std::vector<DetachedManualAssistanceCase> detachedCases) {
  const kit::Instant now = clock_.now();
  const AccountSnapshotRecoveryValidator validator = recoveryValidator();
  AccountSnapshotRecoveryResult result;
  std::vector<AccountSnapshotEvent> pending;

  for (const AccountSnapshotRecoveryRecord& record : records) {
    const auto requests = currentGenerationRequests(record);
    RequestIDSet ids;
    for (const auto& [id, startedAt] : requests) ids.insert(id);

    std::optional<AccountSnapshotNormalizedRecovery> normalized = validator.normalize(record, now);
    std::optional<AccountRequestGenerationLedger> ledger;
    if (normalized && shouldAcceptRecoveredIdentity(record.identity)) ledger = requestLedgerForRecovery(record.identity);
    const bool accepted = ledger && ledger->canRegister(ids, retentionPolicy_.requestIDsPerGeneration()) &&
                          requestIDsFitGlobalCapacity(ids, record.identity);
    if (!accepted) {
      result.rejectedAccountIDs.insert(record.identity.accountID);
      ++rejectedCallbackTotal_;
      pending.push_back(event(record.identity, AccountSnapshotEventKind::startupRecovery, std::nullopt,
                              "rejected_local_fact", now));
      continue;
    }

    std::optional<foundation::AccountFactsRequestState> request = normalized->request;
    if (request && std::holds_alternative<AccountFactsRequestPhase::InFlight>(request->phase.value)) {
      request->phase = AccountFactsRequestPhase::cancelled();
      request->completedAt = now;
    }
    std::optional<RequestID> restoredRequestID;
    if (request) restoredRequestID = request->request.requestID;

    storage_.insert_or_assign(record.identity.accountID,
                              AccountDistributionSnapshot{record.identity,
                                                          record.connection,
                                                          record.userParticipation,
                                                          record.manualAssistance,
                                                          std::nullopt,
                                                          std::nullopt,
                                                          platformFactsContract_,
                                                          std::move(request),
                                                          normalized->projection,
                                                          record.connectionRevision,
                                                          record.userParticipationRevision,
                                                          record.manualAssistanceRevision,
                                                          now});
    ledger->registerRequestIDs(requests);
    if (ids.empty()) {
      requestLedgers_.erase(record.identity.accountID);
    } else {
      requestLedgers_.insert_or_assign(record.identity.accountID, std::move(*ledger));
    }
    result.acceptedAccountIDs.insert(record.identity.accountID);
    pending.push_back(event(record.identity, AccountSnapshotEventKind::startupRecovery, restoredRequestID,
                            "restored_local_fact", now));
  }

  for (const DetachedManualAssistanceCase& detached : detachedCases) {
    const bool accepted = validator.detachedCaseIsValid(detached, now) &&
                          detachedAssistance_.insertRecovered(detached, retentionPolicy_.unresolvedDetachedCases(),
                                                              retentionPolicy_.resolvedDetachedArchive());
    if (accepted) {
      result.acceptedDetachedActionIDs.insert(detached.actionID());
    } else {
      result.rejectedDetachedActionIDs.insert(detached.actionID());
      ++rejectedCallbackTotal_;
    }
    pending.push_back(event(detached.pause.identity.session, AccountSnapshotEventKind::startupRecovery, std::nullopt,
                            accepted ? "restored_detached_case" : "rejected_detached_case", now));
  }

  for (AccountSnapshotEvent& e : pending) co_await eventRecorder_->record(std::move(e));
  co_return result;
}

// --- queries ------------------------------------------------------------------------------------------

asio::awaitable<std::optional<AccountDistributionSnapshot>> AccountStateSnapshotStore::snapshot(AccountID accountID) {
  return run(doSnapshot(shared_from_this(), accountID));
}

asio::awaitable<std::optional<AccountDistributionSnapshot>> AccountStateSnapshotStore::doSnapshot(Alive,
                                                                                                  AccountID accountID) {
  const auto found = storage_.find(accountID);
  if (found == storage_.end()) co_return std::nullopt;
  co_return found->second;
}

asio::awaitable<std::vector<AccountDistributionSnapshot>> AccountStateSnapshotStore::allSnapshots() {
  return run(doAllSnapshots(shared_from_this()));
}

asio::awaitable<std::vector<AccountDistributionSnapshot>> AccountStateSnapshotStore::doAllSnapshots(Alive) {
  std::vector<AccountDistributionSnapshot> all;
  all.reserve(storage_.size());
  for (const auto& [account, snapshot] : storage_) all.push_back(snapshot);  // the map's order is the UUID text's
  co_return all;
}

asio::awaitable<std::vector<DetachedManualAssistanceCase>> AccountStateSnapshotStore::detachedManualAssistanceCases() {
  return run(doDetachedCases(shared_from_this()));
}

asio::awaitable<std::vector<DetachedManualAssistanceCase>> AccountStateSnapshotStore::doDetachedCases(Alive) {
  auto cases = detachedAssistance_.allCases();
  std::sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.actionID() < b.actionID(); });
  co_return cases;
}

asio::awaitable<AccountSnapshotRetentionMetrics> AccountStateSnapshotStore::retentionMetrics() {
  return run(doRetentionMetrics(shared_from_this()));
}

asio::awaitable<AccountSnapshotRetentionMetrics> AccountStateSnapshotStore::doRetentionMetrics(Alive) {
  std::int64_t retained = 0;
  for (const auto& [account, ledger] : requestLedgers_) retained += ledger.count();
  co_return AccountSnapshotRetentionMetrics{static_cast<std::int64_t>(requestLedgers_.size()),
                                            retained,
                                            retentionPolicy_.requestIDsPerGeneration(),
                                            retentionPolicy_.requestIDsAcrossCurrentGenerations(),
                                            static_cast<std::int64_t>(detachedAssistance_.unresolved().size()),
                                            retentionPolicy_.unresolvedDetachedCases(),
                                            static_cast<std::int64_t>(detachedAssistance_.resolvedArchive().size()),
                                            retentionPolicy_.resolvedDetachedArchive()};
}

asio::awaitable<std::int64_t> AccountStateSnapshotStore::rejectedCallbackCount() {
  return run(doRejectedCallbackCount(shared_from_this()));
}

asio::awaitable<std::int64_t> AccountStateSnapshotStore::doRejectedCallbackCount(Alive) {
  co_return rejectedCallbackTotal_;
}

// --- shared checks and recording ----------------------------------------------------------------------

AccountDistributionSnapshot* AccountStateSnapshotStore::current(const AccountSessionIdentity& identity) {
  if (identity.userID != boundUserID_ || !identity.isStructurallyValid()) return nullptr;
  const auto found = storage_.find(identity.accountID);
  if (found == storage_.end() || found->second.identity != identity) return nullptr;
  return &found->second;
}

bool AccountStateSnapshotStore::eventTimeIsTrusted(kit::Instant occurredAt, kit::Instant now) const {
  return occurredAt <= now.plus(displayFreshness_.maximumClockSkew);
}

AccountSnapshotEvent AccountStateSnapshotStore::event(const AccountSessionIdentity& identity,
                                                      AccountSnapshotEventKind kind,
                                                      const std::optional<RequestID>& requestID,
                                                      std::string_view outcome, kit::Instant at) const {
  return AccountSnapshotEvent::make(at, kind, identity, requestID, outcome);
}

asio::awaitable<void> AccountStateSnapshotStore::record(AccountSessionIdentity identity, AccountSnapshotEventKind kind,
                                                        std::optional<RequestID> requestID, std::string outcome,
                                                        kit::Instant at) {
  co_await eventRecorder_->record(event(identity, kind, requestID, outcome, at));
}

asio::awaitable<bool> AccountStateSnapshotStore::reject(AccountSessionIdentity identity, AccountSnapshotEventKind kind,
                                                        std::optional<RequestID> requestID, std::string outcome,
                                                        kit::Instant at) {
  ++rejectedCallbackTotal_;  // counted before the suspension
  co_await record(std::move(identity), kind, std::move(requestID), std::move(outcome), at);
  co_return false;
}

// --- request capacity ---------------------------------------------------------------------------------

AccountStateSnapshotStore::RequestIDSet AccountStateSnapshotStore::requestIDsReferencedByCurrentSnapshot(
    const AccountSessionIdentity& identity) {
  RequestIDSet referenced;
  const AccountDistributionSnapshot* snapshot = current(identity);
  if (!snapshot) return referenced;
  if (snapshot->initialDisplayRequest) referenced.insert(snapshot->initialDisplayRequest->request.requestID);
  if (snapshot->executionRequest) referenced.insert(snapshot->executionRequest->request.requestID);
  if (snapshot->displayProjection && snapshot->displayProjection->sourceIdentity == identity) {
    referenced.insert(snapshot->displayProjection->requestID);
  }
  if (snapshot->executionFacts && snapshot->executionFacts->identity == identity) {
    referenced.insert(snapshot->executionFacts->requestID);
  }
  return referenced;
}

bool AccountStateSnapshotStore::registerRequest(const foundation::AccountFactsRequest& request, kit::Instant now) {
  const AccountID& account = request.identity.accountID;
  const std::int64_t perGeneration = retentionPolicy_.requestIDsPerGeneration();
  const auto stored = requestLedgers_.find(account);
  // A copy: the stored ledgers change only when the whole registration succeeds.
  AccountRequestGenerationLedger ledger =
      stored != requestLedgers_.end() ? stored->second : AccountRequestGenerationLedger(request.identity);
  if (ledger.identity() != request.identity) return false;
  if (ledger.requestIDs().contains(request.requestID)) return false;

  const RequestIDSet newID{request.requestID};
  ledger.reclaimOldest(requestIDsReferencedByCurrentSnapshot(request.identity), now.plus(-displayFreshness_.ttl),
                       perGeneration - 1);
  if (!ledger.canRegister(newID, perGeneration)) return false;

  Ledgers changed;
  changed.emplace(account, std::move(ledger));
  if (!reclaimGlobalRequestCapacity(changed, 1, now, account)) return false;
  AccountRequestGenerationLedger& mine = changed.at(account);
  if (!mine.canRegister(newID, perGeneration)) return false;
  mine.registerRequestIDs({{request.requestID, request.startedAt}});
  for (auto& [changedAccount, changedLedger] : changed) {
    requestLedgers_.insert_or_assign(changedAccount, std::move(changedLedger));
  }
  return true;
}

bool AccountStateSnapshotStore::reclaimGlobalRequestCapacity(Ledgers& changed, std::int64_t adding, kit::Instant now,
                                                             const AccountID& preferredAccountID) {
  std::int64_t total = adding;
  for (const auto& [account, ledger] : requestLedgers_) {
    if (!changed.contains(account)) total += ledger.count();
  }
  for (const auto& [account, ledger] : changed) total += ledger.count();
  std::int64_t excess = total - retentionPolicy_.requestIDsAcrossCurrentGenerations();
  if (excess <= 0) return true;

  std::vector<AccountID> order{preferredAccountID};
  // Both maps iterate in ascending order of the account's UUID text.
  for (const auto& [account, ledger] : changed) {
    if (account != preferredAccountID) order.push_back(account);
  }
  for (const auto& [account, ledger] : requestLedgers_) {
    if (account != preferredAccountID && !changed.contains(account)) order.push_back(account);
  }
  std::sort(order.begin() + 1, order.end());

  const kit::Instant cutoff = now.plus(-displayFreshness_.ttl);
  for (const AccountID& account : order) {
    if (excess < 1) break;
    auto ledger = changed.find(account);
    if (ledger == changed.end()) {
      const auto stored = requestLedgers_.find(account);
      if (stored == requestLedgers_.end()) continue;
      ledger = changed.emplace(account, stored->second).first;
    }
    const auto protectedIDs = requestIDsReferencedByCurrentSnapshot(ledger->second.identity());
    excess -= ledger->second.reclaimOldest(protectedIDs, cutoff,
                                           std::max<std::int64_t>(ledger->second.count() - excess, 0));
  }
  return excess <= 0;
}

bool AccountStateSnapshotStore::requestIDsFitGlobalCapacity(const RequestIDSet& ids,
                                                            const AccountSessionIdentity& identity) const {
  std::int64_t total = static_cast<std::int64_t>(ids.size());
  for (const auto& [account, ledger] : requestLedgers_) {
    // The account's ledger of another identity is about to be replaced.
    if (account == identity.accountID && ledger.identity() != identity) continue;
    total += ledger.count();
  }
  return total <= retentionPolicy_.requestIDsAcrossCurrentGenerations();
}

// --- recovery support ---------------------------------------------------------------------------------

std::optional<AccountRequestGenerationLedger> AccountStateSnapshotStore::requestLedgerForRecovery(
    const AccountSessionIdentity& identity) const {
  const auto stored = requestLedgers_.find(identity.accountID);
  if (stored == requestLedgers_.end()) return AccountRequestGenerationLedger(identity);
  if (stored->second.identity() == identity) return stored->second;
  if (stored->second.identity().generation < identity.generation) return AccountRequestGenerationLedger(identity);
  return std::nullopt;
}

std::map<RequestID, kit::Instant> AccountStateSnapshotStore::currentGenerationRequests(
    const AccountSnapshotRecoveryRecord& record) {
  std::map<RequestID, kit::Instant> requests;
  if (record.initialDisplayRequest && record.initialDisplayRequest->request.identity == record.identity) {
    requests.emplace(record.initialDisplayRequest->request.requestID, record.initialDisplayRequest->request.startedAt);
  }
  if (record.displayProjection && record.displayProjection->sourceIdentity == record.identity) {
    const auto [entry, inserted] =
        requests.emplace(record.displayProjection->requestID, record.displayProjection->requestStartedAt);
    if (!inserted) entry->second = std::min(entry->second, record.displayProjection->requestStartedAt);
  }
  return requests;
}

bool AccountStateSnapshotStore::shouldAcceptRecoveredIdentity(const AccountSessionIdentity& identity) const {
  const auto stored = storage_.find(identity.accountID);
  if (stored == storage_.end()) return true;
  const AccountSessionIdentity& held = stored->second.identity;
  if (held.generation == identity.generation) return held == identity;
  return held.generation < identity.generation;
}

AccountSnapshotRecoveryValidator AccountStateSnapshotStore::recoveryValidator() const {
  return AccountSnapshotRecoveryValidator(boundUserID_, platformFactsContract_, displayFreshness_);
}

}  // namespace orv::distribution
