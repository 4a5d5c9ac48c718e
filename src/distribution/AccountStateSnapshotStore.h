#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/AccountRuntimeClock.h"
#include "distribution/AccountSnapshotEvent.h"
#include "distribution/AccountSnapshotRecovery.h"
#include "distribution/AccountSnapshotRetention.h"
#include "distribution/AccountSnapshotUpdates.h"
#include "distribution/StrandCallToEnd.h"
#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Actor.h"

namespace orv::distribution {

// Holds, for one signed-in local user, one AccountDistributionSnapshot per account, in memory only,
// and is their only writer. Every change names the session it is meant for and applies only to the
// snapshot of exactly that session; fields change under their own revisions; a caller's time beyond
// the clock skew is refused; the store stamps changes with its own clock.
//
// Every operation reads the clock once, checks and changes without a suspension, then records its
// event. A refusal changes nothing but the count of refused calls (counted before it suspends) and
// its event; only clearManualAssistance throws. An operation runs to its end once started: a
// cancellation of its caller takes effect at the caller's next wait.
class AccountStateSnapshotStore final : public kit::Actor,
                                        public std::enable_shared_from_this<AccountStateSnapshotStore> {
 public:
  // A null recorder means a new in-memory recorder of the default capacity on the same executor.
  static std::shared_ptr<AccountStateSnapshotStore> create(
      asio::any_io_executor executor, foundation::UserID boundUserID,
      foundation::AccountPlatformFactsContract platformFactsContract,
      foundation::AccountExecutionFreshnessPolicy displayFreshness,
      AccountRuntimeClock clock = SystemAccountRuntimeClock(),
      AccountSnapshotRetentionPolicy retentionPolicy = AccountSnapshotRetentionPolicy(),
      std::shared_ptr<AccountSnapshotEventRecording> eventRecorder = nullptr);

  // Fixed at creation; readable from any thread.
  const foundation::UserID& boundUserID() const noexcept { return boundUserID_; }
  const foundation::AccountPlatformFactsContract& platformFactsContract() const noexcept {
    return platformFactsContract_;
  }
  const foundation::AccountExecutionFreshnessPolicy& displayFreshness() const noexcept { return displayFreshness_; }
  const AccountRuntimeClock& clock() const noexcept { return clock_; }
  const AccountSnapshotRetentionPolicy& retentionPolicy() const noexcept { return retentionPolicy_; }

  // --- sessions and restore ---
  // A login of a higher generation (or the first) replaces the account's snapshot: online, the
  // user's participation kept, the old pause detached, the old requests forgotten.
  asio::awaitable<AccountLoginEventAcceptance> acceptLoginSucceeded(foundation::AccountLoginSucceededEvent event);
  // Takes back what the caller kept from before a restart, record by record and case by case.
  asio::awaitable<AccountSnapshotRecoveryResult> restoreAtStartup(std::vector<AccountSnapshotRecoveryRecord> records,
                                                                  std::vector<DetachedManualAssistanceCase> detachedCases);

  // --- facts requests ---
  asio::awaitable<bool> beginInitialDisplayRequest(foundation::AccountFactsRequest request);
  asio::awaitable<bool> completeInitialDisplaySuccess(foundation::AccountFactsEnvelope envelope,
                                                      foundation::AccountSessionIdentity expectedIdentity);
  asio::awaitable<bool> completeInitialDisplayFailure(foundation::AccountSessionIdentity identity,
                                                      foundation::RequestID requestID,
                                                      foundation::AccountPlatformReadFailure failure);
  asio::awaitable<bool> beginExecutionRequest(foundation::AccountFactsRequest request);
  asio::awaitable<bool> completeExecutionSuccess(foundation::AccountFactsEnvelope envelope,
                                                 foundation::AccountSessionIdentity expectedIdentity);
  asio::awaitable<bool> completeExecutionFailure(foundation::AccountSessionIdentity identity,
                                                 foundation::RequestID requestID,
                                                 foundation::AccountPlatformReadFailure failure);

  // --- state updates and participation ---
  asio::awaitable<bool> applyConnection(AccountConnectionUpdate update);
  // Takes the session offline (never `online`), supersedes its reads in flight, drops its lease.
  asio::awaitable<bool> invalidateSession(foundation::AccountSessionIdentity identity,
                                          AccountConnectionState connection = AccountConnectionState::loggedOut);
  asio::awaitable<bool> applyUserParticipation(AccountUserParticipationUpdate update);
  asio::awaitable<bool> applyManualAssistance(AccountManualAssistanceUpdate update);
  // The decision of the cleared snapshot. Throws ManualAssistanceClearError: snapshotIdentityMismatch
  // for a refused update (counted), or the clearance's own failure (not counted).
  asio::awaitable<AccountParticipationDecision> clearManualAssistance(AccountManualAssistanceClearUpdate update);
  asio::awaitable<bool> resolveDetachedManualAssistance(foundation::AccountSessionIdentity identity,
                                                        foundation::ActionID actionID,
                                                        foundation::PeriodID targetPeriod);
  // Nothing when the identity is not the account's current session.
  asio::awaitable<std::optional<AccountParticipationDecision>> participationDecision(
      foundation::AccountSessionIdentity identity, DistributionFreezeBoundary boundary);

  // --- queries ---
  // The account's snapshot, whatever its session.
  asio::awaitable<std::optional<AccountDistributionSnapshot>> snapshot(foundation::AccountID accountID);
  // What `read` makes of the account's snapshot (null when the store holds none), whatever its
  // session: for a caller that needs a few fields and not a copy of the whole snapshot. `read` runs
  // on the strand without a suspension; it must not keep the pointer.
  template <class Read>
  asio::awaitable<std::invoke_result_t<Read&, const AccountDistributionSnapshot*>> readSnapshot(
      foundation::AccountID accountID, Read read);
  // In ascending order of the account identifiers' UUID text.
  asio::awaitable<std::vector<AccountDistributionSnapshot>> allSnapshots();
  // Unresolved and archived, in ascending order of the action identifiers' UUID text.
  asio::awaitable<std::vector<DetachedManualAssistanceCase>> detachedManualAssistanceCases();
  asio::awaitable<AccountSnapshotRetentionMetrics> retentionMetrics();
  asio::awaitable<std::int64_t> rejectedCallbackCount();

  // Replaces the display projection with facts the caller read and answers for itself; no request,
  // ledger entry, event or count. False when the session is not current and online, its connection
  // revision is not the expected one, or (if asked) a projection started later is in place.
  asio::awaitable<bool> refreshDisplayFacts(foundation::AccountPlatformFacts facts, foundation::RequestID requestID,
                                            kit::Instant startedAt, foundation::AccountSessionIdentity expectedIdentity,
                                            std::optional<std::uint64_t> expectedConnectionRevision,
                                            bool rejectNewerProjection);

 private:
  using Alive = std::shared_ptr<const void>;
  using RequestIDSet = std::unordered_set<foundation::RequestID>;
  using Ledgers = std::map<foundation::AccountID, AccountRequestGenerationLedger>;

  AccountStateSnapshotStore(asio::any_io_executor executor, foundation::UserID boundUserID,
                            foundation::AccountPlatformFactsContract platformFactsContract,
                            foundation::AccountExecutionFreshnessPolicy displayFreshness, AccountRuntimeClock clock,
                            AccountSnapshotRetentionPolicy retentionPolicy,
                            std::shared_ptr<AccountSnapshotEventRecording> eventRecorder);

  template <class T>
  asio::awaitable<T> run(asio::awaitable<T> operation);

  asio::awaitable<AccountLoginEventAcceptance> doAcceptLogin(Alive, foundation::AccountLoginSucceededEvent event);
  asio::awaitable<AccountSnapshotRecoveryResult> doRestore(Alive, std::vector<AccountSnapshotRecoveryRecord> records,
                                                           std::vector<DetachedManualAssistanceCase> detachedCases);
  asio::awaitable<bool> doBeginInitialDisplay(Alive, foundation::AccountFactsRequest request);
  asio::awaitable<bool> doCompleteInitialDisplaySuccess(Alive, foundation::AccountFactsEnvelope envelope,
                                                        foundation::AccountSessionIdentity expectedIdentity);
  asio::awaitable<bool> doCompleteInitialDisplayFailure(Alive, foundation::AccountSessionIdentity identity,
                                                        foundation::RequestID requestID,
                                                        foundation::AccountPlatformReadFailure failure);
  asio::awaitable<bool> doBeginExecution(Alive, foundation::AccountFactsRequest request);
  asio::awaitable<bool> doCompleteExecutionSuccess(Alive, foundation::AccountFactsEnvelope envelope,
                                                   foundation::AccountSessionIdentity expectedIdentity);
  asio::awaitable<bool> doCompleteExecutionFailure(Alive, foundation::AccountSessionIdentity identity,
                                                   foundation::RequestID requestID,
                                                   foundation::AccountPlatformReadFailure failure);
  asio::awaitable<bool> doApplyConnection(Alive, AccountConnectionUpdate update);
  asio::awaitable<bool> doInvalidateSession(Alive, foundation::AccountSessionIdentity identity,
                                            AccountConnectionState connection);
  asio::awaitable<bool> doApplyUserParticipation(Alive, AccountUserParticipationUpdate update);
  asio::awaitable<bool> doApplyManualAssistance(Alive, AccountManualAssistanceUpdate update);
  asio::awaitable<AccountParticipationDecision> doClearManualAssistance(Alive, AccountManualAssistanceClearUpdate update);
  asio::awaitable<bool> doResolveDetached(Alive, foundation::AccountSessionIdentity identity,
                                          foundation::ActionID actionID, foundation::PeriodID targetPeriod);
  asio::awaitable<std::optional<AccountParticipationDecision>> doParticipationDecision(
      Alive, foundation::AccountSessionIdentity identity, DistributionFreezeBoundary boundary);
  asio::awaitable<std::optional<AccountDistributionSnapshot>> doSnapshot(Alive, foundation::AccountID accountID);
  template <class Read>
  asio::awaitable<std::invoke_result_t<Read&, const AccountDistributionSnapshot*>> doReadSnapshot(
      Alive, foundation::AccountID accountID, Read read);
  asio::awaitable<std::vector<AccountDistributionSnapshot>> doAllSnapshots(Alive);
  asio::awaitable<std::vector<DetachedManualAssistanceCase>> doDetachedCases(Alive);
  asio::awaitable<AccountSnapshotRetentionMetrics> doRetentionMetrics(Alive);
  asio::awaitable<std::int64_t> doRejectedCallbackCount(Alive);
  asio::awaitable<bool> doRefreshDisplayFacts(Alive, foundation::AccountPlatformFacts facts,
                                              foundation::RequestID requestID, kit::Instant startedAt,
                                              foundation::AccountSessionIdentity expectedIdentity,
                                              std::optional<std::uint64_t> expectedConnectionRevision,
                                              bool rejectNewerProjection);

  // --- shared checks, recording and request capacity (on the strand) ---
  // The account's snapshot when it is exactly this session of the bound user; valid until the next
  // suspension.
  AccountDistributionSnapshot* current(const foundation::AccountSessionIdentity& identity);
  bool eventTimeIsTrusted(kit::Instant occurredAt, kit::Instant now) const;
  AccountSnapshotEvent event(const foundation::AccountSessionIdentity& identity, AccountSnapshotEventKind kind,
                             const std::optional<foundation::RequestID>& requestID, std::string_view outcome,
                             kit::Instant at) const;
  // Records one event.
  asio::awaitable<void> record(foundation::AccountSessionIdentity identity, AccountSnapshotEventKind kind,
                               std::optional<foundation::RequestID> requestID, std::string outcome, kit::Instant at);
  // Counts one refusal, records its event, gives false.
  asio::awaitable<bool> reject(foundation::AccountSessionIdentity identity, AccountSnapshotEventKind kind,
                               std::optional<foundation::RequestID> requestID, std::string outcome, kit::Instant at);
  // Registers the request's identifier in its account's ledger within both bounds, reclaiming old
  // identifiers as needed; all or nothing.
  bool registerRequest(const foundation::AccountFactsRequest& request, kit::Instant now);
  RequestIDSet requestIDsReferencedByCurrentSnapshot(const foundation::AccountSessionIdentity& identity);
  // Reclaims across the ledgers (`changed` overrides the stored ones and receives every ledger this
  // changes) until `adding` more identifiers fit the store-wide bound: the preferred account first,
  // then the others in ascending order.
  bool reclaimGlobalRequestCapacity(Ledgers& changed, std::int64_t adding, kit::Instant now,
                                    const foundation::AccountID& preferredAccountID);
  bool requestIDsFitGlobalCapacity(const RequestIDSet& ids, const foundation::AccountSessionIdentity& identity) const;
  std::optional<AccountRequestGenerationLedger> requestLedgerForRecovery(
      const foundation::AccountSessionIdentity& identity) const;
  static std::map<foundation::RequestID, kit::Instant> currentGenerationRequests(
      const AccountSnapshotRecoveryRecord& record);
  bool shouldAcceptRecoveredIdentity(const foundation::AccountSessionIdentity& identity) const;
  AccountSnapshotRecoveryValidator recoveryValidator() const;

  // --- facts request checks ---
  bool requestStartIsTrusted(kit::Instant startedAt, kit::Instant now) const;
  static AccountDisplayFactsProjection displayProjection(const foundation::AccountPlatformFacts& facts,
                                                         const foundation::RequestID& requestID,
                                                         kit::Instant startedAt, kit::Instant completedAt,
                                                         const foundation::AccountSessionIdentity& identity,
                                                         double ttl);

  const foundation::UserID boundUserID_;
  const foundation::AccountPlatformFactsContract platformFactsContract_;
  const foundation::AccountExecutionFreshnessPolicy displayFreshness_;
  const AccountRuntimeClock clock_;
  const AccountSnapshotRetentionPolicy retentionPolicy_;
  const std::shared_ptr<AccountSnapshotEventRecording> eventRecorder_;

  // On the strand only.
  std::map<foundation::AccountID, AccountDistributionSnapshot> storage_;
  DetachedManualAssistanceRegistry detachedAssistance_;
  Ledgers requestLedgers_;
  std::int64_t rejectedCallbackTotal_ = 0;
};

template <class T>
asio::awaitable<T> AccountStateSnapshotStore::run(asio::awaitable<T> operation) {
  return detail::callToEndOnStrand(strand(), std::move(operation));
}

template <class Read>
asio::awaitable<std::invoke_result_t<Read&, const AccountDistributionSnapshot*>> AccountStateSnapshotStore::readSnapshot(
    foundation::AccountID accountID, Read read) {
  return run(doReadSnapshot(shared_from_this(), std::move(accountID), std::move(read)));
}

template <class Read>
asio::awaitable<std::invoke_result_t<Read&, const AccountDistributionSnapshot*>>
AccountStateSnapshotStore::doReadSnapshot(Alive, foundation::AccountID accountID, Read read) {
  const auto found = storage_.find(accountID);
  co_return read(found == storage_.end() ? nullptr : &found->second);
}

}  // namespace orv::distribution
