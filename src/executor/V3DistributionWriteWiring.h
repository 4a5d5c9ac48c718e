#pragma once

// What the distribution center puts into the write port of one account: its session, the item keys,
// the page submitter, the notes, and three closures (the send gate asked right before sending, the
// write time-out asked per attempt, the diagnostics recorded in the ledger). Also the odds rows that
// the checks before and after a write compare, the receipt facts by command, the manual retry's port,
// and the texts and orders of the period's submission report.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/DistributionLedgerModels.h"
#include "distribution/DistributionLedgerStore.h"
#include "executor/V3DistributionCenterPorts.h"
#include "executor/V3OddsCheckPrompt.h"
#include "foundation/AccountPlatformWritePort.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"
#include "platform/V3PlatformWritePort.h"

namespace orv::executor {

// The distribution center as the write ports it builds see it. The center makes one and hands it to
// every port; a port keeps a copy for as long as the scheduler keeps the port.
//
// `owner` is the center, held weakly: once it is gone the send gate answers "session_unavailable" and
// the write time-out 1000 ms, and none of the center's closures below is called again. While it lives
// they are called with `owner` held, on `strand`, so they may read the center's own state directly.
struct V3WritePortHost {
  std::weak_ptr<void> owner;
  asio::any_io_executor strand;  // the center's
  kit::Clock* clock = nullptr;   // the center's: the seal and the time-out read it, the retry pause sleeps on it
  // Held strongly by every port (the diagnostics record into it).
  std::shared_ptr<distribution::DistributionLedgerStore> ledger;
  std::shared_ptr<platform::V3PlatformSubmissionNotes> notes;
  // The center's page submitter, passed to the port unchanged.
  std::function<asio::awaitable<platform::V3PlatformSubmissionResult>(
      foundation::AccountID, platform::V3PlatformSubmissionRequest, V3DistributionCenterPorts::BoundaryCallback arm,
      V3DistributionCenterPorts::BoundaryCallback started)>
      platformSubmitter;

  // On the strand, with `owner` held.
  std::function<bool()> assignedPlansOnly;
  std::function<std::optional<distribution::DistributionCycleID>()> currentCycleID;
  std::function<asio::awaitable<V3SealInfo>()> sealInfo;
  std::function<asio::awaitable<std::optional<std::string>>()> currentMarketPeriod;
};

struct V3DistributionWriteWiring {
  // ---- The write port of one account

  // Command identifier (lower-case UUID text, as the scheduler names its items) → the command's item
  // key; of two equal identifiers the first entry stays.
  static std::map<std::string, std::string> writeItemKeys(const std::vector<distribution::FrozenDistributionCommand>& commands);
  static std::map<std::string, std::string> writeItemKeys(const std::vector<distribution::LedgerCommandFact>& facts);

  // The port for `identity`: the item keys, the host's submitter and notes, the send gate for
  // `cycleID`, the per-attempt time-out, the diagnostics into the host's ledger (failures ignored) and
  // the host's clock. The caller hands `.port()` of it to the scheduler.
  static platform::V3PlatformWritePort writePort(const V3WritePortHost& host, foundation::AccountSessionIdentity identity,
                                                 std::map<std::string, std::string> itemKeys,
                                                 distribution::DistributionCycleID cycleID);

  // The send gate: the reason not to send, or nothing. "period_changed" (another cycle is current
  // outside assigned-plans mode, the ledger does not hold the cycle frozen for `targetPeriod`, or the
  // market is on another period), "locally_sealed" (no open time known, or now is not before
  // openAt − seal), "market_not_open" (the phase is not "正常"), "session_unavailable" (the center is
  // gone). The seal information is read once. Never throws except for a failing seal or market port.
  static asio::awaitable<std::optional<std::string>> retryRejection(V3WritePortHost host,
                                                                    distribution::DistributionCycleID cycleID,
                                                                    foundation::PeriodID targetPeriod);

  // The write time-out: ((openAt − now) − seal − 1 s) in milliseconds, truncated toward zero, clamped to
  // 1000…20000; 1000 without an open time.
  static int submissionTimeoutMilliseconds(const V3SealInfo& seal, kit::Instant now);
  // The same from the host's seal port and clock; 1000 once the center is gone or the port fails.
  static asio::awaitable<int> submissionTimeoutMilliseconds(V3WritePortHost host);

  // ---- The manual retry

  // The port for a retry of `accountID`'s commands of `cycleID` (the host's current cycle when none):
  // wired as a normal write, with the account's current session from `store`. Nothing when there is no
  // cycle, the ledger cannot be read, the account has no snapshot or no command in the cycle.
  static asio::awaitable<std::optional<foundation::AccountPlatformWritePort>> retryWritePort(
      V3WritePortHost host, std::shared_ptr<distribution::AccountStateSnapshotStore> store,
      foundation::AccountID accountID, std::optional<distribution::DistributionCycleID> cycleID);

  // ---- Odds rows

  // productID + "|" + itemKey.
  static std::string oddsItemKey(const distribution::FrozenDistributionCommand& command);
  // The catalog's title of the play, or the play identifier's text.
  static std::string playTitle(const foundation::PlayID& playID);
  // The whole text as a decimal (kit::Decimal::parse), else nothing.
  static std::optional<kit::Decimal> decimal(std::string_view text);

  using ReceiptFacts = std::map<distribution::DistributionCommandID, distribution::LedgerReceiptFact>;
  // Every fact under its own command; of two facts of one command the first stays.
  static ReceiptFacts receiptFactMap(const std::vector<distribution::LedgerReceiptFact>& facts);

  // The row of a command before the write: the actual odds are those read from the page under its odds
  // item key (`readOdds` is keyed so), absent when none was read.
  static V3OddsCheckPrompt::Item rowBeforeWrite(const distribution::FrozenDistributionCommand& command,
                                                const std::map<std::string, kit::Decimal>& readOdds);
  // The row of a command after the write: the actual odds of its receipt fact, absent without one or
  // when its text does not read.
  static V3OddsCheckPrompt::Item rowAfterWrite(const distribution::FrozenDistributionCommand& command,
                                               const ReceiptFacts& receipts);
  // Actual odds present and strictly below the locked odds.
  static bool deviates(const V3OddsCheckPrompt::Item& row);
  static std::vector<V3OddsCheckPrompt::Item> deviatingRows(const std::vector<V3OddsCheckPrompt::Item>& rows);
  // A history entry of `period` from the rows; of two rows with one key the later wins.
  static V3OddsCheckPrompt::History historyEntry(std::string period, const std::vector<V3OddsCheckPrompt::Item>& rows);
  // At most the 2 entries whose periods run without a gap up to the period before `period`, oldest
  // first; empty when `period` does not read as an unsigned 64-bit number.
  static std::vector<V3OddsCheckPrompt::History> consecutiveHistory(const std::vector<V3OddsCheckPrompt::History>& history,
                                                                    std::string_view period);
  // The commands a decision before the write lets go (their odds item key is selected) and the rest.
  static std::pair<std::vector<distribution::FrozenDistributionCommand>, std::vector<distribution::FrozenDistributionCommand>>
  selectedCommands(const std::vector<distribution::FrozenDistributionCommand>& commands, const V3OddsCheckOutcome& outcome);

  // ---- The period's submission report

  // "提交中", "未发出", "回执成功", "人工确认成功", "明确失败", "待人工确认", "本期放弃", "部分处理".
  static std::string_view attemptStateText(distribution::LedgerAttemptState state);
  // "本地失败：" + reason.
  static std::string localFailureText(std::string_view reason);
  // "HH:mm:ss（北京时间）" of `at` in Beijing time.
  static std::string timestampText(kit::Instant at);
  // Ascending display names, a missing name counting as the empty text.
  static bool accountNameOrder(std::string_view a, std::string_view b);
  // Ascending upper-case UUID text: the order in which a cycle's account blocks are joined.
  static bool accountBlockOrder(const foundation::AccountID& a, const foundation::AccountID& b);
  // The sum of the commands' final virtual amounts that read as decimals.
  static kit::Decimal virtualTotal(const std::vector<distribution::FrozenDistributionCommand>& commands);
};

}  // namespace orv::executor
