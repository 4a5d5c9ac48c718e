#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "distribution/DistributionLedgerError.h"
#include "distribution/DistributionLedgerModels.h"
#include "distribution/DistributionLedgerProcessLease.h"
#include "distribution/DistributionLedgerSQLiteConnection.h"
#include "distribution/LedgerManualProcessingError.h"
#include "distribution/LedgerProjectionTasks.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Actor.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"

namespace orv::distribution {

// The only reader and writer of one local user's distribution ledger ("Global/Distribution/
// ledger.sqlite" under the user's data folder). An actor: give it the service's blocking executor
// (every commit is an fsync). Each operation runs on the strand from start to end without a suspension,
// so no co_await ever falls between BEGIN and COMMIT; a write and the runtime event that describes it
// commit or roll back together, and nothing of a refused operation reaches the file.
class DistributionLedgerStore : public kit::Actor, public std::enable_shared_from_this<DistributionLedgerStore> {
 public:
  // Opens on the calling thread: the process lease, the connection (folder, file, settings, schema)
  // and the user's runtime row. On failure nothing stays leased or open.
  static std::shared_ptr<DistributionLedgerStore> openNow(asio::any_io_executor executor,
                                                          const std::filesystem::path& databasePath,
                                                          foundation::UserID userID);
  // openNow() run on `executor`, which becomes the store's executor.
  static asio::awaitable<std::shared_ptr<DistributionLedgerStore>> open(asio::any_io_executor executor,
                                                                        std::filesystem::path databasePath,
                                                                        foundation::UserID userID);

  const std::filesystem::path& databasePath() const noexcept { return databasePath_; }
  const foundation::UserID& userID() const noexcept { return userID_; }

  // ---- Opening, runtime state and event log

  // Checkpoints, closes and releases; does nothing when already closed. A failed checkpoint leaves the
  // store open and usable.
  asio::awaitable<void> shutdown(LedgerCheckpointMode mode = LedgerCheckpointMode::truncate);
  asio::awaitable<void> checkpoint(LedgerCheckpointMode mode);
  asio::awaitable<LedgerSQLiteConfiguration> sqliteConfiguration();
  asio::awaitable<void> setRuntimeState(LedgerRuntimeState state);
  asio::awaitable<LedgerRuntimeFact> runtimeFact();

  // ---- Account registry

  asio::awaitable<void> registerAccount(foundation::AccountSessionIdentity identity, bool loggedIn, bool userDisabled);
  asio::awaitable<void> setAccountLoggedIn(foundation::AccountID accountID, bool loggedIn);
  asio::awaitable<void> setUserDisabled(foundation::AccountID accountID, bool disabled);
  asio::awaitable<LedgerAccountFact> accountFact(foundation::AccountID accountID);

  // ---- Cycle drafting and freezing

  asio::awaitable<void> createDraftCycle(FrozenDistributionCycleContext context);
  asio::awaitable<void> freezeCycle(FrozenDistributionCycleContext context, std::vector<FrozenDistributionCommand> commands,
                                    std::optional<kit::Decimal> planTotal);
  asio::awaitable<std::optional<LedgerCycleState>> cycleState(foundation::StrategyInstanceID strategyInstanceID,
                                                              foundation::PeriodID targetPeriod);
  asio::awaitable<bool> hasFrozenCycle(foundation::PeriodID targetPeriod);
  asio::awaitable<LedgerCycleFact> cycleFact(DistributionCycleID cycleID);

  // A frozen command as it is written: identifiers and texts, generation and weight widened.
  struct ValidatedCommand {
    FrozenDistributionCommand command;
    std::int64_t sessionGeneration = 0;
    std::int64_t allocationWeightPercent = 0;
    std::string originalReal, targetReal, allocatedReal, shareRatio, virtualBeforeRounding, finalVirtual, frozenOdds,
        rebate;
  };
  // invalidValue("command_identity") for a padded or over-long item key or market, a generation of 0
  // or above 2^63-1, a weight above 200; then the decimal field contract. No database access.
  static ValidatedCommand validate(const FrozenDistributionCommand& command);

  // ---- Submission intent and send boundary

  asio::awaitable<void> recordSubmissionDiagnostics(foundation::ActionID attemptID, std::vector<std::string> codes);
  asio::awaitable<void> recordSubmissionIntent(foundation::ActionID attemptID, DistributionCycleID cycleID,
                                               foundation::AccountID accountID,
                                               std::vector<DistributionCommandID> commandIDs);
  asio::awaitable<void> finalizeBeforeSendFailure(foundation::ActionID attemptID, std::string reasonCode);
  // Marks the attempt as crossing the send boundary, durably, right before the platform write. True
  // when this call crossed it; false for a repetition (which writes nothing): a caller about to send
  // must refuse to send on false, since another submission of the attempt has crossed it already.
  asio::awaitable<bool> markSendBoundary(foundation::ActionID attemptID);
  asio::awaitable<LedgerAttemptFact> attemptFact(foundation::ActionID attemptID);
  // From a row holding attempt_id, previous_attempt_id, cycle_id, account_id, state,
  // send_boundary_crossed and response_kind.
  static LedgerAttemptFact attemptFact(const LedgerSQLiteRow& row);

  // ---- Boundary assistance fallback and pending-manual finalisation

  // Right after the boundary and before the send: an incident for the attempt and the account paused.
  asio::awaitable<void> armBoundaryAssistanceFallback(foundation::ActionID attemptID);
  // A boundary-crossed attempt whose response cannot be processed waits for a person.
  asio::awaitable<void> finalizeBoundaryAsPendingManual(foundation::ActionID attemptID, std::string reasonCode);

  // ---- Response staging and classification

  asio::awaitable<void> stageResponse(foundation::ActionID attemptID, LedgerResponseKind kind,
                                      std::optional<foundation::PeriodID> returnedPeriod,
                                      std::optional<std::string> failureCode, std::vector<LedgerReceiptItem> receipts);
  asio::awaitable<LedgerAttemptState> classifyResponse(foundation::ActionID attemptID);

  // ---- Attempt, command and receipt facts; abandonment of unsent commands

  asio::awaitable<void> abandonCommands(DistributionCycleID cycleID, std::vector<DistributionCommandID> commandIDs);
  asio::awaitable<std::vector<LedgerAttemptFact>> attemptFacts(DistributionCycleID cycleID);
  asio::awaitable<std::vector<DistributionCommandID>> attemptCommandIDs(foundation::ActionID attemptID);
  asio::awaitable<std::vector<LedgerCommandFact>> commandFacts(DistributionCycleID cycleID);
  asio::awaitable<std::vector<LedgerReceiptFact>> receiptFacts(foundation::ActionID attemptID);

  // ---- Manual processing window

  // Returns true when this call expired at least one cycle. `now` defaults to the wall clock.
  asio::awaitable<bool> synchronizeManualProcessingWindow(foundation::PeriodID period, std::optional<kit::Instant> closesAt,
                                                          std::optional<kit::Instant> now = std::nullopt);
  // Throws LedgerManualProcessingError when manual decisions on the period are not allowed.
  asio::awaitable<void> requireManualProcessingOpen(foundation::PeriodID targetPeriod,
                                                    std::optional<kit::Instant> now = std::nullopt);
  asio::awaitable<bool> isManualProcessingExpired(DistributionCycleID cycleID);
  asio::awaitable<std::vector<LedgerManualProjectionTask>> expiredAssistanceProjectionTasks();

  // ---- Manual decisions

  asio::awaitable<void> manuallyVerifySuccess(LedgerManualActionRequest request);
  asio::awaitable<void> abandonPeriod(LedgerManualActionRequest request);
  asio::awaitable<void> beginRetry(LedgerRetryRequest request);
  asio::awaitable<std::vector<LedgerManualActionFact>> manualActionFacts();
  static std::string manualRequestKey(const LedgerManualActionRequest& request);
  static std::string retryRequestKey(const LedgerRetryRequest& request);
  static std::string commandSetText(const std::vector<DistributionCommandID>& commandIDs);

  // ---- Unsent attempts and manual review

  asio::awaitable<bool> hasUnfinishedWork(std::optional<DistributionCycleID> preparedCycleID);
  asio::awaitable<bool> assistanceBelongsToBatch(foundation::AccountID accountID, DistributionCycleID cycleID,
                                                 std::unordered_set<foundation::ActionID> attemptIDs);
  asio::awaitable<std::unordered_set<foundation::ActionID>> assistanceAttempts(foundation::AccountID accountID,
                                                                              DistributionCycleID cycleID);
  asio::awaitable<std::vector<LedgerAttemptFact>> manualAttempts(foundation::AccountID accountID,
                                                                 foundation::PeriodID targetPeriod);
  asio::awaitable<std::optional<LedgerAttemptFact>> latestManualAttempt(foundation::AccountID accountID,
                                                                        foundation::PeriodID targetPeriod);
  asio::awaitable<std::optional<std::string>> attemptFailureCode(foundation::ActionID attemptID);
  asio::awaitable<std::vector<LedgerCommandFact>> managementCommandFacts(foundation::AccountID accountID,
                                                                         foundation::PeriodID targetPeriod,
                                                                         std::vector<DistributionCommandID> commandIDs);
  asio::awaitable<foundation::ActionID> materializeUnsentManualAttempt(foundation::AccountID accountID,
                                                                       foundation::PeriodID targetPeriod,
                                                                       DistributionCycleID cycleID,
                                                                       std::vector<DistributionCommandID> commandIDs);
  asio::awaitable<void> requestManualReviewOfUnsentAttempt(LedgerManualActionRequest request);

  // ---- Assistance and manual projection tasks

  asio::awaitable<std::vector<LedgerUnresolvedAssistanceProjectionTask>> unresolvedAssistanceProjectionTasks(
      int limit = 512);
  asio::awaitable<std::vector<LedgerManualProjectionTask>> resolvedManualProjectionTasks(int limit = 512);
  asio::awaitable<std::optional<LedgerAttemptFact>> submissionAttemptIfPresent(foundation::ActionID attemptID,
                                                                              DistributionCycleID cycleID,
                                                                              foundation::AccountID accountID,
                                                                              std::vector<DistributionCommandID> commandIDs);
  asio::awaitable<void> validatePreparedRetry(foundation::ActionID attemptID, foundation::ActionID originalAttemptID,
                                              DistributionCycleID cycleID, foundation::AccountID accountID,
                                              std::vector<DistributionCommandID> commandIDs);

  // ---- Submission history and archive

  asio::awaitable<std::vector<DistributionCycleID>> managementCycleIDs(foundation::PeriodID period);
  asio::awaitable<std::optional<LedgerCycleFact>> latestManagementCycle(std::optional<foundation::PeriodID> period);
  asio::awaitable<std::optional<kit::Decimal>> frozenPlanTotal(DistributionCycleID cycleID);
  asio::awaitable<std::vector<LedgerSubmissionHistoryCycle>> submissionHistoryCycles(foundation::PeriodID through,
                                                                                    std::optional<std::int64_t> beforeRowID,
                                                                                    int limit);
  asio::awaitable<bool> archiveSubmissionHistory(foundation::PeriodID before);
  asio::awaitable<bool> isSubmissionHistoryArchived(DistributionCycleID cycleID);
  asio::awaitable<std::vector<LedgerSubmissionHistoryCycle>> submissionHistoryPeriodCycles(
      std::optional<std::int64_t> beforePeriod);
  asio::awaitable<void> clearArchivedSubmissionHistory();
  asio::awaitable<std::int64_t> submissionHistoryRevision();
  asio::awaitable<void> clearSubmissionHistory(foundation::PeriodID through);
  asio::awaitable<std::map<foundation::ActionID, LedgerPlatformResponseFact>> platformResponseFacts(
      DistributionCycleID cycleID);

  // ---- Recovery on boot

  // Settles every interrupted attempt without resending anything and leaves the runtime stopped. Any
  // failure after the open check closes the store.
  asio::awaitable<DistributionLedgerRecoveryReport> recoverOnBoot();

  // ---- Shared conventions

  // Whole microseconds since 1970 from the wall clock (halves away from zero); no monotonic guard.
  static std::int64_t nowMicros();
  static std::int64_t microsFromSeconds(double seconds);
  // 1 to 64 of A-Z a-z 0-9 "_" "-" ":"; else invalidValue(field).
  static const std::string& validatedCode(const std::string& text, std::string_view field);

  // Identifier text: the lower-case 36-character UUID text.
  template <class Tag>
  static std::string id(const foundation::UuidIdentifier<Tag>& identifier) {
    return identifier.rawValue().lowerString();
  }
  // Parsers of stored identifier text (either letter case); nothing for text that is not a UUID.
  static std::optional<foundation::AccountID> accountID(std::string_view text);
  static std::optional<DistributionCycleID> cycleID(std::string_view text);
  static std::optional<foundation::ActionID> actionID(std::string_view text);
  static std::optional<DistributionCommandID> commandID(std::string_view text);
  static std::optional<foundation::SessionInstanceID> sessionInstanceID(std::string_view text);
  static std::optional<foundation::StrategyID> strategyID(std::string_view text);
  static std::optional<foundation::StrategyInstanceID> strategyInstanceID(std::string_view text);
  // A period text read as a signed 64-bit decimal integer (ASCII digits, optional sign); else nothing.
  static std::optional<std::int64_t> periodNumber(std::string_view text);

  DistributionLedgerStore(asio::any_io_executor executor, std::unique_ptr<DistributionLedgerProcessLease> lease,
                          std::unique_ptr<DistributionLedgerSQLiteConnection> connection, foundation::UserID userID);
  ~DistributionLedgerStore() override;

 protected:
  // The pieces that the ledger's operations share; used on the strand only.
  void requireOpen() const;
  // Appends one runtime event inside the caller's transaction; neither checks the store open nor
  // opens a transaction.
  void recordEvent(std::string_view type, const std::optional<foundation::AccountID>& accountID,
                   const std::optional<DistributionCycleID>& cycleID, const std::optional<foundation::ActionID>& attemptID,
                   std::string_view detail);
  // The intent's writes inside the caller's transaction (no open check).
  void recordIntent(const foundation::ActionID& attemptID, const DistributionCycleID& cycleID,
                    const foundation::AccountID& accountID, const std::vector<DistributionCommandID>& commandIDs);
  DistributionLedgerSQLiteConnection& connection() { return *connection_; }

  // Shared steps inside the caller's transaction (no open check, no transaction of their own).
  void resolveAttemptIfNoUnresolvedCommands(const foundation::ActionID& attemptID);
  void closeResolvedAncestors(const foundation::ActionID& attemptID);
  void refreshAssistance(const foundation::AccountID& accountID);
  void activateAssistanceIncident(const foundation::ActionID& attemptID, const foundation::AccountID& accountID,
                                  const DistributionCycleID& cycleID, const std::string& reason);
  // The window rule on the strand; throws LedgerManualProcessingError.
  void checkManualProcessingOpen(const foundation::PeriodID& targetPeriod, kit::Instant now);
  void loadManualExpiryCandidatesIfNeeded();
  // Manual decisions' shared steps.
  bool manualActionReplay(const foundation::ActionID& actionID, LedgerManualActionKind kind,
                          const foundation::ActionID& originalAttemptID,
                          const std::optional<foundation::ActionID>& newAttemptID, const std::string& requestKey);
  LedgerSQLiteRow validateManualTarget(const LedgerManualActionRequest& request);
  void insertManualAction(const foundation::ActionID& actionID, const LedgerSQLiteRow& attempt, LedgerManualActionKind kind,
                          const foundation::ActionID& originalAttemptID,
                          const std::optional<foundation::ActionID>& newAttemptID, const std::string& requestKey,
                          const std::string& result, const std::optional<std::string>& expectedCommandSet,
                          const std::optional<std::string>& selectedCommandSet);
  // Synchronous readers and steps, shared by the operations above.
  LedgerAttemptState classifyNow(const foundation::ActionID& attemptID);
  std::vector<DistributionCommandID> readAttemptCommandIDs(const foundation::ActionID& attemptID);
  std::vector<LedgerCommandFact> readCommandFacts(const DistributionCycleID& cycleID);
  std::vector<LedgerReceiptFact> readReceiptFacts(const foundation::ActionID& attemptID);
  LedgerAttemptFact readAttemptFact(const foundation::ActionID& attemptID);
  std::vector<LedgerAttemptFact> readManualAttempts(const foundation::AccountID& accountID,
                                                    const foundation::PeriodID& targetPeriod);
  std::vector<LedgerCommandFact> readManagementCommandFacts(const foundation::AccountID& accountID,
                                                            const foundation::PeriodID& targetPeriod,
                                                            const std::vector<DistributionCommandID>& commandIDs);
  static LedgerCommandFact commandFact(const LedgerSQLiteRow& row);
  DistributionLedgerRecoveryReport recoveryReport();
  void failClosed() noexcept;
  void loadSubmissionArchiveCandidatesIfNeeded();
  std::vector<LedgerSubmissionHistoryCycle> readHistoryCycles(const foundation::PeriodID& through,
                                                              std::optional<std::int64_t> beforeRowID, int limit);
  LedgerCycleFact readCycleFact(const DistributionCycleID& cycleID);
  std::string userText() const { return id(userID_); }

  // Runs `body` on the strand with the store kept alive; its result or error goes to the caller.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> onActor(F body) {
    return onStrand(invoke(shared_from_this(), std::move(body)));
  }

 private:
  friend struct DistributionLedgerStoreTestAccess;

  template <class F>
  static asio::awaitable<std::invoke_result_t<F&>> invoke(std::shared_ptr<DistributionLedgerStore> self, F body) {
    co_return body();
  }

  static void initializeRuntime(DistributionLedgerSQLiteConnection& connection, const foundation::UserID& userID);
  void updateAccountFlag(const foundation::AccountID& accountID, std::string_view column, bool value,
                         std::string_view event);

  const std::filesystem::path databasePath_;
  const foundation::UserID userID_;
  std::unique_ptr<DistributionLedgerSQLiteConnection> connection_;
  std::unique_ptr<DistributionLedgerProcessLease> processLease_;
  bool isClosed_ = false;

 protected:
  // The draw clock's current period and its sealing time (microseconds), for manual processing.
  struct ManualProcessingWindow {
    foundation::PeriodID period;
    std::optional<kit::Instant> closesAt;
  };
  std::optional<ManualProcessingWindow> manualProcessingWindow_;
  bool manualExpiryCandidatesLoaded_ = false;
  // Frozen cycles with an all-digit target period, with the period as a number; caches of the database.
  std::map<DistributionCycleID, std::int64_t> manualExpiryCandidates_;
  bool submissionArchiveCandidatesLoaded_ = false;
  std::map<DistributionCycleID, std::int64_t> submissionArchiveCandidates_;
};

}  // namespace orv::distribution
