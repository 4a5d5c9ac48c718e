// The second half of a submission's two-phase record: the platform's answer is stored as it came,
// then judged. Only a success for the cycle's own period with a receipt for every command counts as
// success; an explicit refusal without any receipt is a failure; everything else waits for a person.

#include <algorithm>
#include <set>
#include <tuple>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerCrashPoint.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError responseViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

using ReceiptTexts = std::tuple<std::string, std::string, std::string>;  // command, order number, odds

}  // namespace

asio::awaitable<void> DistributionLedgerStore::stageResponse(foundation::ActionID attemptID, LedgerResponseKind kind,
                                                             std::optional<foundation::PeriodID> returnedPeriod,
                                                             std::optional<std::string> failureCode,
                                                             std::vector<LedgerReceiptItem> receipts) {
  return onActor([this, attemptID, kind, returnedPeriod = std::move(returnedPeriod),
                  failureCode = std::move(failureCode), receipts = std::move(receipts)] {
    requireOpen();
    std::set<std::string> commandTexts;
    for (const auto& receipt : receipts) commandTexts.insert(id(receipt.commandID));
    if (commandTexts.size() != receipts.size()) throw DistributionLedgerError::invalidValue("receipt_command_ids");
    if (failureCode) validatedCode(*failureCode, "failure_code");
    std::vector<ReceiptTexts> given;
    for (const auto& receipt : receipts) {
      const std::size_t characters = kit::text::codePointCount(receipt.oddNo);
      if (kit::text::trim(receipt.oddNo) != receipt.oddNo || characters < 1 || characters > 128) {
        throw DistributionLedgerError::invalidValue("odd_no");
      }
      given.emplace_back(id(receipt.commandID), receipt.oddNo,
                         LedgerDecimalText::validated(receipt.actualOdds, "actual_odds", "1000000", false));
    }
    const std::string attempt = id(attemptID);
    const std::string kindWord(foundation::toString(kind));
    const std::optional<std::string> period =
        returnedPeriod ? std::optional<std::string>(returnedPeriod->rawValue()) : std::nullopt;
    connection_->transaction([&] {
      const auto rows = connection_->query(
          "SELECT state, response_kind, returned_period, failure_code, account_id, cycle_id FROM submission_attempts "
          "WHERE attempt_id = ?1;",
          {B::text(attempt)});
      if (rows.empty()) throw responseViolation("attempt_missing");
      const auto& row = rows.front();
      if (const auto storedKind = row.optionalText("response_kind")) {
        // A replay: the same response again is accepted without a write; any other is refused.
        std::vector<ReceiptTexts> stored;
        for (const auto& r : connection_->query(
                 "SELECT command_id, odd_no, actual_odds FROM receipt_items WHERE attempt_id = ?1 ORDER BY command_id;",
                 {B::text(attempt)})) {
          stored.emplace_back(r.text("command_id"), r.text("odd_no"), r.text("actual_odds"));
        }
        std::vector<ReceiptTexts> sorted = given;
        std::sort(sorted.begin(), sorted.end(),
                  [](const ReceiptTexts& a, const ReceiptTexts& b) { return std::get<0>(a) < std::get<0>(b); });
        if (*storedKind != kindWord || row.optionalText("returned_period") != period ||
            row.optionalText("failure_code") != failureCode || stored != sorted) {
          throw responseViolation("response_replay_conflict");
        }
        return;
      }
      if (row.text("state") != "send_boundary_crossed") throw responseViolation("response_before_boundary");
      connection_->execute(
          "UPDATE submission_attempts SET state = 'response_staged', response_kind = ?1, returned_period = ?2, "
          "failure_code = ?3, response_at = ?4 WHERE attempt_id = ?5;",
          {B::text(kindWord), period ? B::text(*period) : B::null(), failureCode ? B::text(*failureCode) : B::null(),
           B::integer(nowMicros()), B::text(attempt)});
      for (const auto& [command, oddNo, odds] : given) {
        connection_->execute(
            "INSERT INTO receipt_items (attempt_id, command_id, odd_no, actual_odds) VALUES (?1, ?2, ?3, ?4);",
            {B::text(attempt), B::text(command), B::text(oddNo), B::text(odds)});
      }
      const auto account = accountID(row.text("account_id"));
      const auto cycle = cycleID(row.text("cycle_id"));
      if (!account || !cycle) throw responseViolation("invalid_attempt_identity");
      recordEvent("response_staged", account, cycle, attemptID, kindWord);
      LedgerCrashPoint::reach(LedgerCrashPoint::responseStagedWritten);
    });
    LedgerCrashPoint::reach(LedgerCrashPoint::responseStagedCommitted);
  });
}

asio::awaitable<LedgerAttemptState> DistributionLedgerStore::classifyResponse(foundation::ActionID attemptID) {
  return onActor([this, attemptID] {
    requireOpen();
    return classifyNow(attemptID);
  });
}

LedgerAttemptState DistributionLedgerStore::classifyNow(const foundation::ActionID& attemptID) {
  const std::string attempt = id(attemptID);
  bool classified = false;
  const auto result = connection_->transaction([&] {
    const auto rows = connection_->query(
        "SELECT a.state, a.response_kind, a.returned_period, a.failure_code, a.account_id, a.cycle_id, "
        "a.previous_attempt_id, c.target_period FROM submission_attempts AS a "
        "JOIN period_cycles AS c ON c.cycle_id = a.cycle_id WHERE a.attempt_id = ?1;",
        {B::text(attempt)});
    if (rows.empty()) throw responseViolation("attempt_missing_or_invalid");
    const auto& row = rows.front();
    const auto state = foundation::parseRawValue<LedgerAttemptState>(row.text("state"));
    if (!state) throw responseViolation("attempt_missing_or_invalid");
    if (*state != LedgerAttemptState::responseStaged) return *state;

    const auto items = connection_->query(
        "SELECT i.command_id, EXISTS (SELECT 1 FROM receipt_items AS r WHERE r.attempt_id = i.attempt_id "
        "AND r.command_id = i.command_id) AS has_receipt FROM attempt_items AS i WHERE i.attempt_id = ?1 "
        "ORDER BY i.command_id;",
        {B::text(attempt)});
    const auto kindText = row.optionalText("response_kind");
    const auto kind = kindText ? foundation::parseRawValue<LedgerResponseKind>(*kindText) : std::nullopt;
    const auto account = accountID(row.text("account_id"));
    const auto cycle = cycleID(row.text("cycle_id"));
    if (items.empty() || !kind || !account || !cycle) throw responseViolation("invalid_staged_response");

    std::vector<std::string> withReceipt;
    std::vector<std::string> withoutReceipt;
    for (const auto& item : items) {
      (item.integer("has_receipt") == 1 ? withReceipt : withoutReceipt).push_back(item.text("command_id"));
    }
    const auto setStates = [&](const std::vector<std::string>& commands, std::string_view word) {
      for (const auto& command : commands) {
        connection_->execute("UPDATE frozen_commands SET state = ?1 WHERE command_id = ?2;",
                             {B::text(std::string(word)), B::text(command)});
      }
    };
    const auto returned = row.optionalText("returned_period");
    LedgerAttemptState next;
    std::optional<std::string> reason;
    if (*kind == LedgerResponseKind::success && returned && *returned == row.text("target_period") &&
        withoutReceipt.empty()) {
      next = LedgerAttemptState::receiptSuccess;
      setStates(withReceipt, "completed");
    } else if (*kind == LedgerResponseKind::failure && withReceipt.empty()) {
      next = LedgerAttemptState::explicitFailure;
      setStates(withoutReceipt, "explicit_failure");
      reason = row.optionalText("failure_code").value_or("platform_failure");
    } else {
      next = LedgerAttemptState::pendingManual;
      setStates(withReceipt, "receipt_pending_manual");
      setStates(withoutReceipt, "pending_manual");
      reason = withReceipt.empty() ? "ambiguous_or_incomplete_response" : "partial_durable_receipt";
    }
    const std::string nextWord(foundation::toString(next));
    connection_->execute("UPDATE submission_attempts SET state = ?1 WHERE attempt_id = ?2;",
                         {B::text(nextWord), B::text(attempt)});
    if (reason) activateAssistanceIncident(attemptID, *account, *cycle, *reason);
    if (const auto previousText = row.optionalText("previous_attempt_id")) {
      connection_->execute("UPDATE manual_actions SET result_code = ?1 WHERE new_attempt_id = ?2;",
                           {B::text(next == LedgerAttemptState::receiptSuccess ? "succeeded" : nextWord),
                            B::text(attempt)});
      if (const auto previous = actionID(*previousText)) {
        resolveAttemptIfNoUnresolvedCommands(*previous);
        closeResolvedAncestors(*previous);
      }
    }
    refreshAssistance(*account);
    recordEvent("response_classified", account, cycle, attemptID, nextWord);
    LedgerCrashPoint::reach(LedgerCrashPoint::classificationWritten);
    classified = true;
    return next;
  });
  if (classified) LedgerCrashPoint::reach(LedgerCrashPoint::classificationCommitted);
  return result;
}

}  // namespace orv::distribution
