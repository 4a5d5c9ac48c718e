// A person's decisions on attempts that wait for one: confirmation, abandonment and retries.

#include <set>

#include "distribution/UnifiedDistributionScheduler.h"
#include "distribution/UnifiedSchedulerBinding.h"

namespace orv::distribution {

namespace {

using SchedulerError = UnifiedSchedulerError;
using Command = UnifiedSchedulerManualCommand;

}  // namespace

FrozenDistributionCommand UnifiedDistributionScheduler::frozenCommand(const LedgerCommandFact& f) {
  return {f.commandID,          f.accountID,        f.targetPeriod,        f.strategyID,     f.strategyInstanceID,
          f.planIdentity,       f.replaySeedDigest, f.sessionGeneration,   f.sessionInstanceID, f.productID,
          f.playID,             f.itemKey,          f.originalReal,        f.targetReal,     f.allocatedReal,
          f.shareRatio,         f.allocationWeightPercent, f.inputAmountMode, f.virtualBeforeRounding, f.finalVirtual,
          f.finalVirtualRounding, f.market,         f.frozenOdds,          f.rebate};
}

asio::awaitable<std::optional<UnifiedSchedulerSubmissionReport>> UnifiedDistributionScheduler::resolveManualAction(
    UnifiedSchedulerManualCommand command, std::optional<foundation::AccountPlatformWritePort> writePort) {
  return onStrand(doResolveManualAction(shared_from_this(), std::move(command), std::move(writePort)));
}

asio::awaitable<std::optional<UnifiedSchedulerSubmissionReport>> UnifiedDistributionScheduler::doResolveManualAction(
    Self self, UnifiedSchedulerManualCommand command, std::optional<foundation::AccountPlatformWritePort> writePort) {
  OperationScope operation(self);
  if (const auto* verify = std::get_if<Command::VerifySuccess>(&command.value)) {
    co_await ledger_->manuallyVerifySuccess(verify->request);
    (void)co_await doSynchronizeProjections(self);
    co_await record("manual_action_applied", "verify_success");
    co_return std::nullopt;
  }
  if (const auto* abandon = std::get_if<Command::AbandonPeriod>(&command.value)) {
    co_await ledger_->abandonPeriod(abandon->request);
    (void)co_await doSynchronizeProjections(self);
    co_await record("manual_action_applied", "abandon_period");
    co_return std::nullopt;
  }
  if (const auto* all = std::get_if<Command::RetryAll>(&command.value)) {
    if (all->request.selectedCommandIDs) throw SchedulerError(SchedulerError::InvalidManualAction{});
    co_return co_await beginRetry(self, all->request, std::move(writePort), "retry_all");
  }
  const auto& selected = std::get<Command::RetrySelected>(command.value);
  if (!selected.request.selectedCommandIDs) throw SchedulerError(SchedulerError::InvalidManualAction{});
  co_return co_await beginRetry(self, selected.request, std::move(writePort), "retry_selected");
}

asio::awaitable<UnifiedSchedulerSubmissionReport> UnifiedDistributionScheduler::beginRetry(
    Self self, LedgerRetryRequest request, std::optional<foundation::AccountPlatformWritePort> writePort,
    std::string detail) {
  if (!lease_ || phase_.isPaused() || phase_.isStopped()) throw SchedulerError(SchedulerError::NotRunning{});
  const auto& accountID = request.accountID;
  SubmittingScope busy(self, {accountID});
  const std::uint64_t epoch = runEpoch_;
  const auto& retried = request.selectedCommandIDs ? *request.selectedCommandIDs : request.expectedCommandIDs;

  if (const auto existing =
          co_await ledger_->submissionAttemptIfPresent(request.newAttemptID, request.cycleID, accountID, retried)) {
    // The same retry was begun before: its attempt answers for it.
    if (existing->previousAttemptID != request.originalAttemptID) {
      throw SchedulerError(SchedulerError::InvalidManualAction{});
    }
    (void)co_await doSynchronizeProjections(self);
    UnifiedSchedulerSubmissionReport report;
    report.states[accountID] = existing->state;
    co_return report;
  }
  if (!writePort) {
    UnifiedSchedulerSubmissionReport report;
    report.failureCodes[accountID] = "missing_write_port";
    co_return report;
  }

  const std::set<DistributionCommandID> wanted(retried.begin(), retried.end());
  const auto ledgerCommands = co_await ledger_->commandFacts(request.cycleID);
  std::vector<FrozenDistributionCommand> commands;
  for (const auto& fact : ledgerCommands) {
    if (fact.accountID == accountID && wanted.contains(fact.commandID)) commands.push_back(frozenCommand(fact));
  }
  if (commands.empty() || commands.size() != wanted.size() || commands.front().targetPeriod != request.targetPeriod) {
    throw SchedulerError(SchedulerError::FrozenFactsMismatch{});
  }
  const auto cycle = co_await ledger_->cycleFact(request.cycleID);
  if (cycle.state != LedgerCycleState::frozen || cycle.context.targetPeriod != request.targetPeriod) {
    throw SchedulerError(SchedulerError::FrozenFactsMismatch{});
  }
  auto assistance = co_await ledger_->assistanceAttempts(accountID, request.cycleID);
  auto snapshot = co_await snapshots_->snapshot(accountID);
  auto ledgerAccount = co_await ledger_->accountFact(accountID);
  UnifiedSchedulerBindingValidator::validate({userID_, cycle.context, accountID, commands, std::move(snapshot),
                                              std::move(ledgerAccount), cycle, ledgerCommands, writePort->identity,
                                              request.originalAttemptID, std::move(assistance)});
  requireRunning(epoch);

  co_await ledger_->beginRetry(request);
  co_await record("manual_action_applied", detail);
  auto report = co_await submit(self, cycle.context, std::move(commands), {{accountID, *writePort}},
                                {{accountID, request.newAttemptID}}, {{accountID, request.originalAttemptID}}, epoch);
  (void)co_await doSynchronizeProjections(self);
  co_return report;
}

}  // namespace orv::distribution
