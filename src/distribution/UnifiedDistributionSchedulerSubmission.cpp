// Sending a frozen cycle: the engine over accounts and products, and the two-phase send of one product
// batch across the send boundary that the ledger records before the request can leave.

#include <algorithm>
#include <exception>

#include "distribution/DistributionStableIdentity.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "distribution/UnifiedSchedulerBinding.h"
#include "foundation/RawValueEnum.h"

namespace orv::distribution {

namespace {

using SchedulerError = UnifiedSchedulerError;
using WriteResult = foundation::AccountPlatformWriteResult;

// The refusal of a second submission of an attempt identity whose first is still under way.
kit::Error attemptInFlight() { return kit::Error("attemptInFlight"); }

// Releases an attempt identity taken for one submission.
class AttemptInFlight {
 public:
  AttemptInFlight(std::unordered_set<foundation::ActionID>& set, foundation::ActionID attemptID)
      : set_(set), attemptID_(attemptID) {
    set_.insert(attemptID_);
  }
  ~AttemptInFlight() { set_.erase(attemptID_); }
  AttemptInFlight(const AttemptInFlight&) = delete;
  AttemptInFlight& operator=(const AttemptInFlight&) = delete;

 private:
  std::unordered_set<foundation::ActionID>& set_;
  foundation::ActionID attemptID_;
};

// The account's aggregate of its product states so far, in product order.
LedgerAttemptState accountState(const std::vector<LedgerAttemptState>& states) {
  for (const auto wanted :
       {LedgerAttemptState::pendingManual, LedgerAttemptState::explicitFailure, LedgerAttemptState::interruptedBeforeSend}) {
    if (std::find(states.begin(), states.end(), wanted) != states.end()) return wanted;
  }
  return states.back();
}

}  // namespace

UnifiedDistributionScheduler::SubmittingScope::SubmittingScope(Self owner, std::vector<foundation::AccountID> accounts)
    : owner_(std::move(owner)), accounts_(std::move(accounts)) {
  for (const auto& account : accounts_) ++owner_->submittingAccounts_[account];
}

UnifiedDistributionScheduler::SubmittingScope::~SubmittingScope() {
  for (const auto& account : accounts_) {
    const auto found = owner_->submittingAccounts_.find(account);
    if (found != owner_->submittingAccounts_.end() && --found->second <= 0) owner_->submittingAccounts_.erase(found);
  }
}

std::optional<kit::Decimal> UnifiedDistributionScheduler::decimal(const LedgerDecimalText& text) {
  return kit::Decimal::parse(text.rawValue());
}

// ---- The frozen cycle

asio::awaitable<UnifiedSchedulerSubmissionReport> UnifiedDistributionScheduler::submitFrozenCycle(
    WritePorts writePorts, AttemptIDs attemptIDs, std::optional<foundation::AccountID> onlyAccountID,
    std::optional<DistributionCycleID> expectedCycleID,
    std::optional<std::map<foundation::AccountID, std::set<DistributionCommandID>>> includedCommandIDs) {
  return onStrand(doSubmitFrozenCycle(shared_from_this(), std::move(writePorts), std::move(attemptIDs),
                                      std::move(onlyAccountID), std::move(expectedCycleID),
                                      std::move(includedCommandIDs)));
}

asio::awaitable<UnifiedSchedulerSubmissionReport> UnifiedDistributionScheduler::doSubmitFrozenCycle(
    Self self, WritePorts writePorts, AttemptIDs attemptIDs, std::optional<foundation::AccountID> onlyAccountID,
    std::optional<DistributionCycleID> expectedCycleID,
    std::optional<std::map<foundation::AccountID, std::set<DistributionCommandID>>> includedCommandIDs) {
  std::optional<PreparedUnifiedDistributionCycle> cycle;
  if (expectedCycleID) {
    if (const auto found = frozenCycles_.find(*expectedCycleID); found != frozenCycles_.end()) cycle = found->second;
  }
  if (!cycle) cycle = prepared_;
  if (!cycle || !lease_ ||
      std::find(closedPeriods_.begin(), closedPeriods_.end(), cycle->context.targetPeriod) != closedPeriods_.end()) {
    throw SchedulerError(SchedulerError::PeriodClosed{});
  }
  requireRunning(runEpoch_);
  if (!frozenCycles_.contains(cycle->context.cycleID) ||
      (expectedCycleID && *expectedCycleID != cycle->context.cycleID)) {
    throw SchedulerError(SchedulerError::PeriodClosed{});
  }
  std::vector<FrozenDistributionCommand> selected;
  for (const auto& command : cycle->commands) {
    if (onlyAccountID && *onlyAccountID != command.accountID) continue;
    if (includedCommandIDs) {
      const auto entry = includedCommandIDs->find(command.accountID);
      if (entry != includedCommandIDs->end() && !entry->second.contains(command.commandID)) continue;
    }
    selected.push_back(command);
  }
  co_return co_await submit(self, cycle->context, std::move(selected), std::move(writePorts), std::move(attemptIDs), {},
                            std::nullopt);
}

// ---- The engine

asio::awaitable<UnifiedSchedulerSubmissionReport> UnifiedDistributionScheduler::submit(
    Self self, FrozenDistributionCycleContext context, std::vector<FrozenDistributionCommand> commands,
    WritePorts writePorts, AttemptIDs attemptIDs, AttemptIDs retryOrigins, std::optional<std::uint64_t> expectedEpoch) {
  const std::uint64_t epoch = expectedEpoch.value_or(runEpoch_);
  OperationScope operation(self);

  std::map<foundation::AccountID, std::vector<FrozenDistributionCommand>> byAccount;
  for (auto& command : commands) byAccount[command.accountID].push_back(std::move(command));
  std::vector<foundation::AccountID> accounts;
  for (const auto& [account, ignored] : byAccount) accounts.push_back(account);
  std::sort(accounts.begin(), accounts.end(), accountOrder);
  // Declared after the operation, so the accounts' holds go before the operation's count.
  SubmittingScope submitting(self, accounts);

  UnifiedSchedulerSubmissionReport report;
  for (const auto& account : accounts) {
    const auto attempt = attemptIDs.find(account);
    if (attempt == attemptIDs.end()) {
      report.failureCodes[account] = "missing_attempt_identity";
      continue;
    }
    const auto port = writePorts.find(account);
    if (port == writePorts.end()) {
      report.failureCodes[account] = "missing_write_port";
      continue;
    }
    // Products in plain text order of their raw text; each keeps its commands in frozen order.
    std::map<std::string, std::vector<FrozenDistributionCommand>> byProduct;
    for (const auto& command : byAccount.at(account)) byProduct[command.productID.rawValue()].push_back(command);
    std::vector<foundation::ActionID> productAttempts;
    for (const auto& [product, ignored] : byProduct) {
      if (byProduct.size() == 1) {
        productAttempts.push_back(attempt->second);
      } else {
        productAttempts.emplace_back(DistributionStableIdentity::uuid(DistributionStableIdentity::joined(
            {"product-attempt", attempt->second.rawValue().upperString(), product})));
      }
    }
    report.attemptsByAccount[account] = productAttempts;
    const std::unordered_set<foundation::ActionID> batch(productAttempts.begin(), productAttempts.end());
    std::optional<foundation::ActionID> retryOrigin;
    if (const auto origin = retryOrigins.find(account); origin != retryOrigins.end()) retryOrigin = origin->second;

    std::vector<LedgerAttemptState> states;
    std::size_t index = 0;
    for (auto& [product, productCommands] : byProduct) {
      const auto productAttempt = productAttempts[index++];
      std::optional<std::string> rejection;
      bool binding = false;
      try {
        const auto state = co_await submitAccount(self, context, account, productCommands, port->second, productAttempt,
                                                  retryOrigin, epoch, batch);
        report.statesByAttempt[productAttempt] = state;
        states.push_back(state);
        report.states[account] = accountState(states);
      } catch (const UnifiedSchedulerBindingError& error) {
        rejection = std::string(bindingWord(error));
        binding = true;
      } catch (...) {
        rejection = "account_local_failure";
      }
      if (rejection) {
        report.failureCodes[account] = *rejection;
        co_await record("account_submission_rejected", binding ? "binding_mismatch" : "local_failure");
      }
    }
    const auto state = report.states.find(account);
    if (report.failureCodes.contains(account) && state != report.states.end() &&
        state->second == LedgerAttemptState::receiptSuccess) {
      state->second = LedgerAttemptState::resolvedMixed;
    }
  }
  co_return report;
}

// ---- One product batch

asio::awaitable<LedgerAttemptState> UnifiedDistributionScheduler::submitAccount(
    Self self, FrozenDistributionCycleContext context, foundation::AccountID accountID,
    std::vector<FrozenDistributionCommand> commands, foundation::AccountPlatformWritePort writePort,
    foundation::ActionID attemptID, std::optional<foundation::ActionID> retryOrigin, std::uint64_t epoch,
    std::unordered_set<foundation::ActionID> batchAttemptIDs) {
  // Taken before the first wait: a second submission of this identity meanwhile stops here.
  if (attemptsInFlight_.contains(attemptID)) throw attemptInFlight();
  AttemptInFlight inFlight(attemptsInFlight_, attemptID);

  requireRunning(epoch);
  std::vector<DistributionCommandID> commandIDs;
  for (const auto& command : commands) commandIDs.push_back(command.commandID);

  if (!retryOrigin) {
    if (const auto existing =
            co_await ledger_->submissionAttemptIfPresent(attemptID, context.cycleID, accountID, commandIDs)) {
      co_await record("submission_replayed", foundation::toString(existing->state));
      co_return existing->state;
    }
  }
  const bool belongsToBatch = co_await ledger_->assistanceBelongsToBatch(accountID, context.cycleID, batchAttemptIDs);
  std::unordered_set<foundation::ActionID> assistance;
  if (retryOrigin) assistance = co_await ledger_->assistanceAttempts(accountID, context.cycleID);

  auto snapshot = co_await snapshots_->snapshot(accountID);
  auto ledgerAccount = co_await ledger_->accountFact(accountID);
  auto ledgerCycle = co_await ledger_->cycleFact(context.cycleID);
  auto ledgerCommands = co_await ledger_->commandFacts(context.cycleID);
  std::unordered_set<foundation::ActionID> authorized;
  if (retryOrigin) {
    authorized = std::move(assistance);
  } else if (belongsToBatch) {
    authorized = batchAttemptIDs;
  }
  UnifiedSchedulerBindingValidator::validate({userID_, context, accountID, commands, std::move(snapshot),
                                              std::move(ledgerAccount), std::move(ledgerCycle),
                                              std::move(ledgerCommands), writePort.identity, retryOrigin,
                                              std::move(authorized)});
  requireRunning(epoch);

  if (retryOrigin) {
    co_await ledger_->validatePreparedRetry(attemptID, *retryOrigin, context.cycleID, accountID, commandIDs);
  } else {
    co_await ledger_->recordSubmissionIntent(attemptID, context.cycleID, accountID, commandIDs);
  }

  foundation::AccountSubmissionCommand outbound{
      foundation::AccountActionIdentity{attemptID, writePort.identity, context.targetPeriod}, retryOrigin, {}};
  for (const auto& command : commands) {
    const auto amount = decimal(command.finalVirtual);
    const auto odds = decimal(command.frozenOdds);
    if (!amount || !odds) throw SchedulerError(SchedulerError::FrozenFactsMismatch{});
    outbound.items.push_back(foundation::AccountSubmissionItem{command.commandID.rawValue().lowerString(),
                                                               command.productID, command.playID,
                                                               foundation::DecimalAmount(*amount),
                                                               foundation::DecimalAmount(*odds)});
  }

  bool stillRunning = true;
  try {
    requireRunning(epoch);
  } catch (const SchedulerError&) {
    stillRunning = false;
  }
  if (!stillRunning) {
    co_await ledger_->finalizeBeforeSendFailure(attemptID, "scheduler_stopped");
    co_return LedgerAttemptState::interruptedBeforeSend;
  }

  // The callback holds the scheduler and runs the boundary on its strand.
  foundation::AccountPlatformWritePort::BoundaryCallback crossed = [self, attemptID, epoch](kit::Instant) {
    return self->onStrand(self->crossSendBoundary(self, attemptID, epoch));
  };
  const auto send = writePort.submit;
  const WriteResult result = co_await send(outbound, std::move(crossed));
  const auto& action = outbound.identity;
  const auto preserve = [&](std::string reason) {
    return preservePostBoundaryManualState(writePort.identity, action, attemptID, std::move(reason));
  };

  if (const auto* notSent = result.getIf<WriteResult::DefinitelyNotSent>()) {
    if (notSent->identity != action) co_return co_await preserve("preboundary_identity_mismatch");
    const std::string code = safeCode(notSent->reasonCode);
    bool closed = true;
    try {
      co_await ledger_->finalizeBeforeSendFailure(attemptID, code);
    } catch (...) {
      closed = false;  // the boundary was crossed after all: the ledger keeps it open
    }
    if (!closed) co_return co_await preserve("preboundary_state_mismatch");
    co_await record("submission_not_sent", code);
    co_return LedgerAttemptState::interruptedBeforeSend;
  }
  if (const auto* unknown = result.getIf<WriteResult::OutcomeUnknown>()) {
    co_return co_await preserve(unknown->identity == action ? safeCode(unknown->reasonCode)
                                                            : std::string("unknown_identity_mismatch"));
  }
  const auto& response = *result.getIf<WriteResult::Response>();
  std::optional<LedgerAttemptState> state;
  try {
    co_await persist(response, outbound, commands, attemptID);
    state = co_await ledger_->classifyResponse(attemptID);
  } catch (...) {
    state.reset();
  }
  if (!state) co_return co_await preserve("response_processing_failure");
  if (*state != LedgerAttemptState::receiptSuccess) co_await projectAssistanceIfNeeded(writePort.identity, action, *state);
  co_await record("submission_classified", foundation::toString(*state));
  co_return *state;
}

asio::awaitable<void> UnifiedDistributionScheduler::crossSendBoundary(Self, foundation::ActionID attemptID,
                                                                      std::uint64_t epoch) {
  requireRunning(epoch);
  // A boundary this call did not cross was crossed by another submission of the attempt: never send twice.
  if (!co_await ledger_->markSendBoundary(attemptID)) throw kit::Error("sendBoundaryAlreadyCrossed");
  co_await ledger_->armBoundaryAssistanceFallback(attemptID);
  requireRunning(epoch);
}

}  // namespace orv::distribution
