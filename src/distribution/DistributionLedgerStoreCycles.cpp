// Cycle drafting and freezing: a period cycle is recorded as a draft holding its identity, then frozen
// with all its commands in one transaction.

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionLedgerFieldContract.h"
#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerCrashPoint.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace {

using B = LedgerSQLiteBinding;

DistributionLedgerError cycleViolation(std::string code) { return DistributionLedgerError::invariantViolation(std::move(code)); }

// A period text that reads as a signed 64-bit integer above zero.
std::optional<std::int64_t> positivePeriodNumber(std::string_view text) {
  const auto value = DistributionLedgerStore::periodNumber(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

bool sameFacts(const FrozenDistributionCommand& command, const FrozenDistributionCycleContext& context) {
  return command.targetPeriod.rawValue() == context.targetPeriod.rawValue() &&
         command.strategyID == context.strategyID && command.strategyInstanceID == context.strategyInstanceID &&
         command.planIdentity == context.planIdentity && command.replaySeedDigest == context.replaySeedDigest;
}

bool isTrimmedWithin(const std::string& text, std::size_t maximum) {
  const std::size_t count = kit::text::codePointCount(text);
  return kit::text::trim(text) == text && count >= 1 && count <= maximum;
}

}  // namespace

asio::awaitable<void> DistributionLedgerStore::createDraftCycle(FrozenDistributionCycleContext context) {
  return onActor([this, context] {
    requireOpen();
    const std::string cycle = id(context.cycleID);
    const std::string strategy = id(context.strategyID);
    const std::string instance = id(context.strategyInstanceID);
    const std::string& period = context.targetPeriod.rawValue();
    const auto rows = connection_->query(
        "SELECT user_id, strategy_id, strategy_instance_id, target_period, plan_identity, replay_seed_digest, state "
        "FROM period_cycles WHERE cycle_id = ?1;",
        {B::text(cycle)});
    if (!rows.empty()) {
      const auto& row = rows.front();
      if (row.text("user_id") == userText() && row.text("strategy_id") == strategy &&
          row.text("strategy_instance_id") == instance && row.text("target_period") == period &&
          row.text("plan_identity") == context.planIdentity.rawValue() &&
          row.text("replay_seed_digest") == context.replaySeedDigest.rawValue() && row.text("state") == "draft") {
        return;
      }
      throw cycleViolation("cycle_replay_conflict");
    }
    connection_->transaction([&] {
      const auto stale = connection_->query(
          "SELECT cycle_id FROM period_cycles WHERE user_id = ?1 AND strategy_instance_id = ?2 AND target_period = ?3 "
          "AND state = 'draft' ORDER BY cycle_id;",
          {B::text(userText()), B::text(instance), B::text(period)});
      // A draft holds no commands, attempts or actions: only its own events name it. They go with it,
      // the only removal of events, and the replacement is recorded on the new draft.
      std::vector<std::string> replaced;
      for (const auto& row : stale) {
        const std::string staleID = row.text("cycle_id");
        connection_->execute("DELETE FROM runtime_events WHERE cycle_id = ?1;", {B::text(staleID)});
        if (connection_->execute("DELETE FROM period_cycles WHERE cycle_id = ?1 AND state = 'draft';",
                                 {B::text(staleID)}) != 1) {
          throw cycleViolation("cycle_replay_conflict");
        }
        replaced.push_back(staleID);
      }
      connection_->execute(
          "INSERT INTO period_cycles (cycle_id, user_id, strategy_instance_id, target_period, state, created_at, "
          "frozen_at, strategy_id, plan_identity, replay_seed_digest) VALUES (?1, ?2, ?3, ?4, 'draft', ?5, NULL, ?6, ?7, ?8);",
          {B::text(cycle), B::text(userText()), B::text(instance), B::text(period), B::integer(nowMicros()),
           B::text(strategy), B::text(context.planIdentity.rawValue()), B::text(context.replaySeedDigest.rawValue())});
      for (const auto& staleID : replaced) {
        recordEvent("cycle_draft_replaced", std::nullopt, context.cycleID, std::nullopt, staleID.substr(0, 8));
      }
      recordEvent("cycle_created", std::nullopt, context.cycleID, std::nullopt, "draft");
    });
  });
}

DistributionLedgerStore::ValidatedCommand DistributionLedgerStore::validate(const FrozenDistributionCommand& command) {
  if (!isTrimmedWithin(command.itemKey, 128) || !isTrimmedWithin(command.market, 16) || command.sessionGeneration == 0 ||
      command.sessionGeneration > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      command.allocationWeightPercent > 200) {
    throw DistributionLedgerError::invalidValue("command_identity");
  }
  const auto decimals = DistributionLedgerFieldContract::validateCommandDecimals(command);
  return ValidatedCommand{command,
                          static_cast<std::int64_t>(command.sessionGeneration),
                          static_cast<std::int64_t>(command.allocationWeightPercent),
                          decimals.originalReal,
                          decimals.targetReal,
                          decimals.allocatedReal,
                          decimals.shareRatio,
                          decimals.virtualBeforeRounding,
                          decimals.finalVirtual,
                          decimals.frozenOdds,
                          decimals.rebate};
}

asio::awaitable<void> DistributionLedgerStore::freezeCycle(FrozenDistributionCycleContext context,
                                                           std::vector<FrozenDistributionCommand> commands,
                                                           std::optional<kit::Decimal> planTotal) {
  return onActor([this, context, commands = std::move(commands), planTotal] {
    requireOpen();
    std::set<DistributionCommandID> distinct;
    for (const auto& command : commands) distinct.insert(command.commandID);
    if (commands.empty() || distinct.size() != commands.size()) throw DistributionLedgerError::invalidValue("commands");

    std::optional<std::string> planText;
    if (planTotal) {
      planText = DistributionDecimalMath::canonicalText(*planTotal);
      if (!LedgerDecimalText::make(*planText) || planText->size() > 64) {
        throw DistributionLedgerError::invalidDecimal("plan_total");
      }
    }

    std::vector<ValidatedCommand> validated;
    validated.reserve(commands.size());
    for (const auto& command : commands) {
      if (!sameFacts(command, context)) throw cycleViolation("command_cycle_context_mismatch");
      validated.push_back(validate(command));
    }

    const std::int64_t frozenAt = nowMicros();
    const std::string cycle = id(context.cycleID);
    connection_->transaction([&] {
      const auto changed = connection_->execute(
          "UPDATE period_cycles SET state = 'frozen', frozen_at = ?1 WHERE cycle_id = ?2 AND user_id = ?3 "
          "AND strategy_id = ?4 AND strategy_instance_id = ?5 AND target_period = ?6 AND plan_identity = ?7 "
          "AND replay_seed_digest = ?8 AND state = 'draft';",
          {B::integer(frozenAt), B::text(cycle), B::text(userText()), B::text(id(context.strategyID)),
           B::text(id(context.strategyInstanceID)), B::text(context.targetPeriod.rawValue()),
           B::text(context.planIdentity.rawValue()), B::text(context.replaySeedDigest.rawValue())});
      if (changed != 1) throw cycleViolation("cycle_not_draft");
      connection_->executeEach(
            "INSERT INTO frozen_commands (command_id, cycle_id, account_id, target_period, strategy_id, "
            "strategy_instance_id, plan_identity, replay_seed_digest, session_generation, session_instance_id, "
            "product_id, play_id, item_key, original_real, target_real, allocated_real, share_ratio, "
            "allocation_weight_percent, input_amount_mode, virtual_before_rounding, final_virtual, "
            "final_virtual_rounding, market, frozen_odds, rebate, state, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
            "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, 'ready', ?26);",
          validated.size(),
          [&](std::size_t row) {
            const auto& v = validated[row];
            const auto& c = v.command;
            return LedgerSQLiteBindings{B::text(id(c.commandID)),
             B::text(cycle),
             B::text(id(c.accountID)),
             B::text(c.targetPeriod.rawValue()),
             B::text(id(c.strategyID)),
             B::text(id(c.strategyInstanceID)),
             B::text(c.planIdentity.rawValue()),
             B::text(c.replaySeedDigest.rawValue()),
             B::integer(v.sessionGeneration),
             B::text(id(c.sessionInstanceID)),
             B::text(c.productID.rawValue()),
             B::text(c.playID.rawValue()),
             B::text(c.itemKey),
             B::text(v.originalReal),
             B::text(v.targetReal),
             B::text(v.allocatedReal),
             B::text(v.shareRatio),
             B::integer(v.allocationWeightPercent),
             B::text(std::string(foundation::toString(c.inputAmountMode))),
             B::text(v.virtualBeforeRounding),
             B::text(v.finalVirtual),
             B::text(std::string(foundation::toString(c.finalVirtualRounding))),
             B::text(c.market),
             B::text(v.frozenOdds),
             B::text(v.rebate),
             B::integer(frozenAt)};
          },
          [](std::size_t) { LedgerCrashPoint::reach(LedgerCrashPoint::freezeCommandInserted); });
      if (planText) {
        std::string detail = *planText;
        std::replace(detail.begin(), detail.end(), '.', ':');
        recordEvent("cycle_plan_total", std::nullopt, context.cycleID, std::nullopt, detail);
      }
      recordEvent("cycle_frozen", std::nullopt, context.cycleID, std::nullopt,
                  "commands_" + std::to_string(validated.size()));
    });
    LedgerCrashPoint::reach(LedgerCrashPoint::freezeCommitted);
    if (const auto number = positivePeriodNumber(context.targetPeriod.rawValue())) {
      manualExpiryCandidates_.insert_or_assign(context.cycleID, *number);
      submissionArchiveCandidates_.insert_or_assign(context.cycleID, *number);
    }
  });
}

std::optional<std::int64_t> DistributionLedgerStore::periodNumber(std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  if (digits.empty() || !kit::text::isAsciiDigits(digits)) return std::nullopt;
  // Read with the sign so that the most negative value fits.
  std::int64_t value = 0;
  const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
  const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

asio::awaitable<std::optional<LedgerCycleState>> DistributionLedgerStore::cycleState(
    foundation::StrategyInstanceID strategyInstanceID, foundation::PeriodID targetPeriod) {
  return onActor([this, strategyInstanceID, targetPeriod]() -> std::optional<LedgerCycleState> {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT state FROM period_cycles WHERE user_id = ?1 AND strategy_instance_id = ?2 AND target_period = ?3 "
        "ORDER BY created_at DESC LIMIT 1;",
        {B::text(userText()), B::text(id(strategyInstanceID)), B::text(targetPeriod.rawValue())});
    if (rows.empty()) return std::nullopt;
    return foundation::parseRawValue<LedgerCycleState>(rows.front().text("state"));
  });
}

asio::awaitable<bool> DistributionLedgerStore::hasFrozenCycle(foundation::PeriodID targetPeriod) {
  return onActor([this, targetPeriod] {
    requireOpen();
    return connection_->scalarInteger(
               "SELECT EXISTS (SELECT 1 FROM period_cycles WHERE user_id = ?1 AND target_period = ?2 "
               "AND state IN ('frozen', 'archived', 'needs_attention')) AS value;",
               {B::text(userText()), B::text(targetPeriod.rawValue())}) != 0;
  });
}

asio::awaitable<LedgerCycleFact> DistributionLedgerStore::cycleFact(DistributionCycleID cycleID) {
  return onActor([this, cycleID] {
    requireOpen();
    return readCycleFact(cycleID);
  });
}

LedgerCycleFact DistributionLedgerStore::readCycleFact(const DistributionCycleID& cycleID) {
  const auto rows = connection_->query(
      "SELECT strategy_id, strategy_instance_id, target_period, plan_identity, replay_seed_digest, state "
      "FROM period_cycles WHERE cycle_id = ?1 AND user_id = ?2;",
      {B::text(id(cycleID)), B::text(userText())});
  if (rows.empty()) throw cycleViolation("invalid_cycle_fact");
  const auto& row = rows.front();
  const auto strategy = strategyID(row.text("strategy_id"));
  const auto instance = strategyInstanceID(row.text("strategy_instance_id"));
  const auto period = foundation::PeriodID::make(row.text("target_period"));
  const auto plan = DistributionPlanIdentity::make(row.text("plan_identity"));
  const auto seed = DistributionReplaySeedDigest::make(row.text("replay_seed_digest"));
  const auto state = foundation::parseRawValue<LedgerCycleState>(row.text("state"));
  if (!strategy || !instance || !period || !plan || !seed || !state) throw cycleViolation("invalid_cycle_fact");
  return LedgerCycleFact{FrozenDistributionCycleContext{cycleID, *strategy, *instance, *period, *plan, *seed}, *state};
}

}  // namespace orv::distribution
