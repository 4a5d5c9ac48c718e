#include "executor/V3DistributionWriteWiring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "executor/DistributionPeriodReport.h"
#include "kit/CallOn.h"

namespace orv::executor {
namespace {

using distribution::DistributionCycleID;
using distribution::FrozenDistributionCommand;
using distribution::LedgerAttemptState;
using Wiring = V3DistributionWriteWiring;

constexpr int kFallbackTimeout = 1000;
constexpr std::int64_t kMicrosPerSecond = 1000000;

// Whole microseconds from `now` to `at`: wall instants are doubles of seconds since 1970, whose last
// bits are noise at today's dates; whole microseconds make "exactly at the seal" and the time-out's
// milliseconds come out as the figures say. Bounded to ±10⁹ s.
std::int64_t microsecondsUntil(kit::Instant at, kit::Instant now) {
  double seconds = at.secondsSince(now);
  if (!std::isfinite(seconds)) seconds = seconds > 0 ? 1e9 : -1e9;
  seconds = std::clamp(seconds, -1e9, 1e9);
  return std::llround(seconds * 1e6);
}

std::optional<std::uint64_t> periodNumber(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <class Command>
std::map<std::string, std::string> itemKeysOf(const std::vector<Command>& commands) {
  std::map<std::string, std::string> keys;
  for (const auto& command : commands) keys.emplace(command.commandID.rawValue().lowerString(), command.itemKey);
  return keys;
}

// The gate's checks, on the center's strand with the center held.
asio::awaitable<std::optional<std::string>> gateOnStrand(std::shared_ptr<void> owner, V3WritePortHost host,
                                                         DistributionCycleID cycleID, foundation::PeriodID period) {
  (void)owner;
  const std::optional<std::string> changed("period_changed");
  const auto currentCycleHolds = [&] {
    if (host.assignedPlansOnly && host.assignedPlansOnly()) return true;
    const auto current = host.currentCycleID ? host.currentCycleID() : std::nullopt;
    return current.has_value() && *current == cycleID;
  };
  if (!currentCycleHolds()) co_return changed;

  std::optional<distribution::LedgerCycleFact> cycle;
  try {
    if (host.ledger) cycle = co_await host.ledger->cycleFact(cycleID);
  } catch (const std::exception&) {
    cycle.reset();
  }
  if (!cycle || cycle->state != distribution::LedgerCycleState::frozen || cycle->context.targetPeriod != period) {
    co_return changed;
  }

  const V3SealInfo seal = co_await host.sealInfo();
  const auto market = co_await host.currentMarketPeriod();
  if (!market || *market != period.rawValue()) co_return changed;
  if (!currentCycleHolds()) co_return changed;

  kit::Clock& clock = host.clock ? *host.clock : kit::SystemClock::instance();
  if (!seal.scheduledOpenAt ||
      microsecondsUntil(*seal.scheduledOpenAt, clock.now()) <= seal.sealSeconds * kMicrosPerSecond) {
    co_return std::optional<std::string>("locally_sealed");
  }
  if (seal.marketPhase != "正常") co_return std::optional<std::string>("market_not_open");
  co_return std::nullopt;
}

asio::awaitable<V3SealInfo> sealOnStrand(std::shared_ptr<void> owner, V3WritePortHost host) {
  (void)owner;
  co_return co_await host.sealInfo();
}

asio::awaitable<std::optional<DistributionCycleID>> currentCycleOnStrand(std::shared_ptr<void> owner,
                                                                          V3WritePortHost host) {
  (void)owner;
  co_return host.currentCycleID ? host.currentCycleID() : std::nullopt;
}

}  // namespace

std::map<std::string, std::string> V3DistributionWriteWiring::writeItemKeys(
    const std::vector<FrozenDistributionCommand>& commands) {
  return itemKeysOf(commands);
}

std::map<std::string, std::string> V3DistributionWriteWiring::writeItemKeys(
    const std::vector<distribution::LedgerCommandFact>& facts) {
  return itemKeysOf(facts);
}

platform::V3PlatformWritePort V3DistributionWriteWiring::writePort(const V3WritePortHost& host,
                                                                   foundation::AccountSessionIdentity identity,
                                                                   std::map<std::string, std::string> itemKeys,
                                                                   DistributionCycleID cycleID) {
  platform::V3PlatformWritePort port(std::move(identity));
  port.itemKeys = std::move(itemKeys);
  port.submitter = host.platformSubmitter;
  port.notes = host.notes;
  port.clock = host.clock;
  port.preflight = [host, cycleID](foundation::PeriodID period) {
    return retryRejection(host, cycleID, std::move(period));
  };
  port.requestTimeout = [host]() { return submissionTimeoutMilliseconds(host); };
  port.diagnostic = [ledger = host.ledger](foundation::ActionID attempt,
                                           std::vector<std::string> codes) -> asio::awaitable<void> {
    if (!ledger) co_return;
    try {
      co_await ledger->recordSubmissionDiagnostics(attempt, std::move(codes));
    } catch (...) {
      // Diagnostics never hold up or change a write.
    }
  };
  return port;
}

asio::awaitable<std::optional<std::string>> V3DistributionWriteWiring::retryRejection(V3WritePortHost host,
                                                                                      DistributionCycleID cycleID,
                                                                                      foundation::PeriodID targetPeriod) {
  auto owner = host.owner.lock();
  if (!owner) co_return std::optional<std::string>("session_unavailable");
  const auto strand = host.strand;
  co_return co_await kit::callOn(strand, gateOnStrand(std::move(owner), std::move(host), cycleID, std::move(targetPeriod)));
}

int V3DistributionWriteWiring::submissionTimeoutMilliseconds(const V3SealInfo& seal, kit::Instant now) {
  if (!seal.scheduledOpenAt) return kFallbackTimeout;
  const std::int64_t sealSeconds = std::clamp<std::int64_t>(seal.sealSeconds, -1000000000, 1000000000);
  const std::int64_t micros = microsecondsUntil(*seal.scheduledOpenAt, now) - (sealSeconds + 1) * kMicrosPerSecond;
  const std::int64_t milliseconds = micros / 1000;  // toward zero
  return static_cast<int>(std::clamp<std::int64_t>(milliseconds, 1000, 20000));
}

asio::awaitable<int> V3DistributionWriteWiring::submissionTimeoutMilliseconds(V3WritePortHost host) {
  auto owner = host.owner.lock();
  if (!owner || !host.sealInfo) co_return kFallbackTimeout;
  kit::Clock& clock = host.clock ? *host.clock : kit::SystemClock::instance();
  std::optional<V3SealInfo> seal;
  try {
    const auto strand = host.strand;
    seal = co_await kit::callOn(strand, sealOnStrand(std::move(owner), host));
  } catch (const std::exception&) {
    co_return kFallbackTimeout;
  }
  co_return submissionTimeoutMilliseconds(*seal, clock.now());
}

asio::awaitable<std::optional<foundation::AccountPlatformWritePort>> V3DistributionWriteWiring::retryWritePort(
    V3WritePortHost host, std::shared_ptr<distribution::AccountStateSnapshotStore> store,
    foundation::AccountID accountID, std::optional<DistributionCycleID> cycleID) {
  using Result = std::optional<foundation::AccountPlatformWritePort>;
  if (!cycleID) {
    if (auto owner = host.owner.lock()) {
      const auto strand = host.strand;
      cycleID = co_await kit::callOn(strand, currentCycleOnStrand(std::move(owner), host));
    }
  }
  if (!cycleID || !host.ledger || !store) co_return Result();

  std::vector<distribution::LedgerCommandFact> facts;
  try {
    facts = co_await host.ledger->commandFacts(*cycleID);
  } catch (const std::exception&) {
    co_return Result();
  }
  std::optional<distribution::AccountDistributionSnapshot> snapshot;
  try {
    snapshot = co_await store->snapshot(accountID);
  } catch (const std::exception&) {
    snapshot.reset();
  }
  if (!snapshot) co_return Result();
  std::erase_if(facts, [&](const distribution::LedgerCommandFact& fact) { return fact.accountID != accountID; });
  if (facts.empty()) co_return Result();
  co_return Result(writePort(host, snapshot->identity, writeItemKeys(facts), *cycleID).port());
}

std::string V3DistributionWriteWiring::oddsItemKey(const FrozenDistributionCommand& command) {
  return command.productID.rawValue() + "|" + command.itemKey;
}

std::string V3DistributionWriteWiring::playTitle(const foundation::PlayID& playID) {
  return StrategyPlayCatalogNames::name(playID);
}

std::optional<kit::Decimal> V3DistributionWriteWiring::decimal(std::string_view text) {
  auto value = kit::Decimal::parse(text);
  if (value && value->isNaN()) return std::nullopt;
  return value;
}

V3DistributionWriteWiring::ReceiptFacts V3DistributionWriteWiring::receiptFactMap(
    const std::vector<distribution::LedgerReceiptFact>& facts) {
  ReceiptFacts map;
  for (const auto& fact : facts) map.emplace(fact.commandID, fact);
  return map;
}

V3OddsCheckPrompt::Item V3DistributionWriteWiring::rowBeforeWrite(const FrozenDistributionCommand& command,
                                                                  const std::map<std::string, kit::Decimal>& readOdds) {
  V3OddsCheckPrompt::Item row{oddsItemKey(command), playTitle(command.playID),
                              decimal(command.frozenOdds.rawValue()).value_or(kit::Decimal::zero()), std::nullopt,
                              command.finalVirtual.rawValue()};
  if (const auto it = readOdds.find(row.itemKey); it != readOdds.end()) row.actualOdds = it->second;
  return row;
}

V3OddsCheckPrompt::Item V3DistributionWriteWiring::rowAfterWrite(const FrozenDistributionCommand& command,
                                                                 const ReceiptFacts& receipts) {
  V3OddsCheckPrompt::Item row{oddsItemKey(command), playTitle(command.playID),
                              decimal(command.frozenOdds.rawValue()).value_or(kit::Decimal::zero()), std::nullopt,
                              command.finalVirtual.rawValue()};
  if (const auto it = receipts.find(command.commandID); it != receipts.end()) {
    row.actualOdds = decimal(it->second.actualOdds.rawValue());
  }
  return row;
}

bool V3DistributionWriteWiring::deviates(const V3OddsCheckPrompt::Item& row) {
  return row.actualOdds.has_value() && *row.actualOdds < row.lockedOdds;
}

std::vector<V3OddsCheckPrompt::Item> V3DistributionWriteWiring::deviatingRows(
    const std::vector<V3OddsCheckPrompt::Item>& rows) {
  std::vector<V3OddsCheckPrompt::Item> lower;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(lower), deviates);
  return lower;
}

V3OddsCheckPrompt::History V3DistributionWriteWiring::historyEntry(std::string period,
                                                                   const std::vector<V3OddsCheckPrompt::Item>& rows) {
  V3OddsCheckPrompt::History entry{std::move(period), {}};
  for (const auto& row : rows) entry.odds.insert_or_assign(row.itemKey, V3OddsCheckPrompt::OddsPair{row.lockedOdds, row.actualOdds});
  return entry;
}

std::vector<V3OddsCheckPrompt::History> V3DistributionWriteWiring::consecutiveHistory(
    const std::vector<V3OddsCheckPrompt::History>& history, std::string_view period) {
  std::vector<V3OddsCheckPrompt::History> result;
  auto expected = periodNumber(period);
  if (!expected) return result;
  for (auto it = history.rbegin(); it != history.rend() && result.size() < 2; ++it) {
    const auto number = periodNumber(it->period);
    if (!number || *expected == 0 || *number != *expected - 1) break;
    result.insert(result.begin(), *it);
    expected = number;
  }
  return result;
}

std::pair<std::vector<FrozenDistributionCommand>, std::vector<FrozenDistributionCommand>>
V3DistributionWriteWiring::selectedCommands(const std::vector<FrozenDistributionCommand>& commands,
                                            const V3OddsCheckOutcome& outcome) {
  std::pair<std::vector<FrozenDistributionCommand>, std::vector<FrozenDistributionCommand>> split;
  for (const auto& command : commands) {
    const auto key = oddsItemKey(command);
    const bool ticked =
        std::find(outcome.selectedItemKeys.begin(), outcome.selectedItemKeys.end(), key) != outcome.selectedItemKeys.end();
    (ticked ? split.first : split.second).push_back(command);
  }
  return split;
}

std::string_view V3DistributionWriteWiring::attemptStateText(LedgerAttemptState state) {
  switch (state) {
    case LedgerAttemptState::intentRecorded: return "提交中";
    case LedgerAttemptState::interruptedBeforeSend: return "未发出";
    case LedgerAttemptState::sendBoundaryCrossed: return "提交中";
    case LedgerAttemptState::responseStaged: return "提交中";
    case LedgerAttemptState::receiptSuccess: return "回执成功";
    case LedgerAttemptState::manualConfirmed: return "人工确认成功";
    case LedgerAttemptState::explicitFailure: return "明确失败";
    case LedgerAttemptState::pendingManual: return "待人工确认";
    case LedgerAttemptState::abandoned: return "本期放弃";
    case LedgerAttemptState::resolvedMixed: return "部分处理";
  }
  return "提交中";
}

std::string V3DistributionWriteWiring::localFailureText(std::string_view reason) {
  return "本地失败：" + std::string(reason);
}

std::string V3DistributionWriteWiring::timestampText(kit::Instant at) {
  // Beijing time has been UTC+8 without daylight saving since 1991.
  const double local = std::floor(at.secondsSince1970) + 8 * 3600;
  const auto seconds = static_cast<std::int64_t>(std::fmod(std::fmod(local, 86400.0) + 86400.0, 86400.0));
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return std::string(text) + "（北京时间）";
}

bool V3DistributionWriteWiring::accountNameOrder(std::string_view a, std::string_view b) { return a < b; }

bool V3DistributionWriteWiring::accountBlockOrder(const foundation::AccountID& a, const foundation::AccountID& b) {
  return a.rawValue().upperString() < b.rawValue().upperString();
}

kit::Decimal V3DistributionWriteWiring::virtualTotal(const std::vector<FrozenDistributionCommand>& commands) {
  kit::Decimal total = kit::Decimal::zero();
  for (const auto& command : commands) {
    if (const auto amount = decimal(command.finalVirtual.rawValue())) {
      if (auto sum = kit::Decimal::tryAdd(total, *amount)) total = *sum;
    }
  }
  return total;
}

}  // namespace orv::executor
