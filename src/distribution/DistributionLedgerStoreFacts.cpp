// The ledger's facts of attempts, commands and receipts, read with strict decoders, and the
// abandonment of commands that were never sent.

#include "distribution/DistributionLedgerStore.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError factViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

constexpr kit::sqlite::Sql kCommandColumns{
    "SELECT command_id, cycle_id, account_id, target_period, strategy_id, strategy_instance_id, plan_identity, "
    "replay_seed_digest, session_instance_id, product_id, play_id, original_real, target_real, allocated_real, "
    "share_ratio, input_amount_mode, virtual_before_rounding, final_virtual, final_virtual_rounding, frozen_odds, "
    "rebate, state, session_generation, allocation_weight_percent, item_key, market FROM frozen_commands "
    "WHERE cycle_id = ?1 ORDER BY command_id;"};

}  // namespace

asio::awaitable<void> DistributionLedgerStore::abandonCommands(DistributionCycleID cycleID,
                                                               std::vector<DistributionCommandID> commandIDs) {
  return onActor([this, cycleID, commandIDs = std::move(commandIDs)] {
    requireOpen();
    connection_->transaction([&] {
      for (const auto& command : commandIDs) {
        connection_->execute(
            "UPDATE frozen_commands SET state = ?1 WHERE cycle_id = ?2 AND command_id = ?3 AND state = ?4;",
            {B::text("abandoned"), B::text(id(cycleID)), B::text(id(command)), B::text("ready")});
      }
    });
  });
}

asio::awaitable<std::vector<LedgerAttemptFact>> DistributionLedgerStore::attemptFacts(DistributionCycleID cycleID) {
  return onActor([this, cycleID] {
    requireOpen();
    std::vector<LedgerAttemptFact> facts;
    for (const auto& row : connection_->query(
             "SELECT attempt_id, previous_attempt_id, cycle_id, account_id, state, send_boundary_crossed, response_kind "
             "FROM submission_attempts WHERE cycle_id = ?1 ORDER BY rowid;",
             {B::text(id(cycleID))})) {
      facts.push_back(attemptFact(row));
    }
    return facts;
  });
}

std::vector<DistributionCommandID> DistributionLedgerStore::readAttemptCommandIDs(const foundation::ActionID& attemptID) {
  std::vector<DistributionCommandID> ids;
  for (const auto& row : connection_->query(
           "SELECT command_id FROM attempt_items WHERE attempt_id = ?1 ORDER BY command_id;", {B::text(id(attemptID))})) {
    const auto command = commandID(row.text("command_id"));
    if (!command) throw factViolation("invalid_attempt_command");
    ids.push_back(*command);
  }
  if (ids.empty()) throw factViolation("attempt_commands_missing");
  return ids;
}

asio::awaitable<std::vector<DistributionCommandID>> DistributionLedgerStore::attemptCommandIDs(
    foundation::ActionID attemptID) {
  return onActor([this, attemptID] {
    requireOpen();
    return readAttemptCommandIDs(attemptID);
  });
}

LedgerCommandFact DistributionLedgerStore::commandFact(const LedgerSQLiteRow& row) {
  const auto invalid = [] { return factViolation("invalid_command_fact"); };
  const auto need = [&](auto value) {
    if (!value) throw invalid();
    return *value;
  };
  const auto decimal = [&](std::string_view column) { return need(LedgerDecimalText::make(row.text(column))); };
  // Read in this order: the first column that does not decode decides the error.
  const auto command = need(commandID(row.text("command_id")));
  const auto cycle = need(cycleID(row.text("cycle_id")));
  const auto account = need(accountID(row.text("account_id")));
  const auto period = need(foundation::PeriodID::make(row.text("target_period")));
  const auto strategy = need(strategyID(row.text("strategy_id")));
  const auto instance = need(strategyInstanceID(row.text("strategy_instance_id")));
  const auto plan = need(DistributionPlanIdentity::make(row.text("plan_identity")));
  const auto seed = need(DistributionReplaySeedDigest::make(row.text("replay_seed_digest")));
  const auto session = need(sessionInstanceID(row.text("session_instance_id")));
  const auto product = need(foundation::ProductID::make(row.text("product_id")));
  const auto play = need(foundation::PlayID::make(row.text("play_id")));
  const auto originalReal = decimal("original_real");
  const auto targetReal = decimal("target_real");
  const auto allocatedReal = decimal("allocated_real");
  const auto shareRatio = decimal("share_ratio");
  const auto inputMode = need(foundation::parseRawValue<DistributionInputAmountMode>(row.text("input_amount_mode")));
  const auto virtualBeforeRounding = decimal("virtual_before_rounding");
  const auto finalVirtual = decimal("final_virtual");
  const auto rounding =
      need(foundation::parseRawValue<DistributionVirtualRoundingRule>(row.text("final_virtual_rounding")));
  const auto frozenOdds = decimal("frozen_odds");
  const auto rebate = decimal("rebate");
  const auto state = need(foundation::parseRawValue<LedgerCommandState>(row.text("state")));
  const auto generation = row.integer("session_generation");
  const auto weight = row.integer("allocation_weight_percent");
  if (generation <= 0 || weight < 0 || weight > 200) throw invalid();
  auto itemKey = row.text("item_key");
  auto market = row.text("market");
  return LedgerCommandFact{command,
                           cycle,
                           account,
                           period,
                           strategy,
                           instance,
                           plan,
                           seed,
                           static_cast<std::uint64_t>(generation),
                           session,
                           product,
                           play,
                           std::move(itemKey),
                           originalReal,
                           targetReal,
                           allocatedReal,
                           shareRatio,
                           static_cast<std::uint16_t>(weight),
                           inputMode,
                           virtualBeforeRounding,
                           finalVirtual,
                           rounding,
                           std::move(market),
                           frozenOdds,
                           rebate,
                           state};
}

std::vector<LedgerCommandFact> DistributionLedgerStore::readCommandFacts(const DistributionCycleID& cycleID) {
  std::vector<LedgerCommandFact> facts;
  for (const auto& row : connection_->query(kCommandColumns, {B::text(id(cycleID))})) facts.push_back(commandFact(row));
  return facts;
}

asio::awaitable<std::vector<LedgerCommandFact>> DistributionLedgerStore::commandFacts(DistributionCycleID cycleID) {
  return onActor([this, cycleID] {
    requireOpen();
    return readCommandFacts(cycleID);
  });
}

std::vector<LedgerReceiptFact> DistributionLedgerStore::readReceiptFacts(const foundation::ActionID& attemptID) {
  std::vector<LedgerReceiptFact> facts;
  for (const auto& row : connection_->query(
           "SELECT attempt_id, command_id, odd_no, actual_odds FROM receipt_items WHERE attempt_id = ?1 "
           "ORDER BY command_id;",
           {B::text(id(attemptID))})) {
    const auto attempt = actionID(row.text("attempt_id"));
    const auto command = commandID(row.text("command_id"));
    const auto odds = LedgerDecimalText::make(row.text("actual_odds"));
    if (!attempt || !command || !odds) throw factViolation("invalid_receipt_fact");
    facts.push_back(LedgerReceiptFact{*attempt, *command, row.text("odd_no"), *odds});
  }
  return facts;
}

asio::awaitable<std::vector<LedgerReceiptFact>> DistributionLedgerStore::receiptFacts(foundation::ActionID attemptID) {
  return onActor([this, attemptID] {
    requireOpen();
    return readReceiptFacts(attemptID);
  });
}

LedgerAttemptFact DistributionLedgerStore::readAttemptFact(const foundation::ActionID& attemptID) {
  const auto rows = connection_->query(
      "SELECT attempt_id, previous_attempt_id, cycle_id, account_id, state, send_boundary_crossed, response_kind "
      "FROM submission_attempts WHERE attempt_id = ?1;",
      {B::text(id(attemptID))});
  if (rows.empty()) throw factViolation("attempt_missing");
  return attemptFact(rows.front());
}

}  // namespace orv::distribution
