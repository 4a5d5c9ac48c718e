#pragma once

// The distributor journal "distributor.sqlite": every plan cycle the node accepted, the plan receipts
// it still owes the hub (the outbox) and the receipts its scheduler nodes returned. One instance per
// distributor node, used on the node's (main) thread only; every operation is synchronous, writes
// on that thread and is on disk (WAL, synchronous FULL) when it returns. Multi-row changes run in
// immediate transactions. The history read `presentation` opens the file on a read-only connection
// of its own and may run on any thread while the journal writes.
//
// Errors the journal raises itself (but for a failed opening) are DistributorWireError::invalid with a
// short text ("journal prepare", "journal bind", "journal write", "journal read"; the texts of the operations
// below); decoding errors of stored bodies pass through unchanged. No cycle is ever deleted, and no
// cycle that entered its send boundary or was handed to the execution core is ever handed out again.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distributor/DistributorCycleRecord.h"
#include "hub/HubMessage.h"
#include "kit/Asio.h"
#include "kit/Sqlite.h"

namespace orv::kit {
class Clock;
}

namespace orv::distributor {

// Named points inside the journal's two-table writes where a crash test may end the process. The
// program installs no hook, so reaching a point costs one atomic load.
namespace DistributorJournalCrashPoint {
using Hook = void (*)(std::string_view point);
// The outbox row and the cycle's "sending" are written, before COMMIT.
inline constexpr std::string_view resultEnqueueWritten = "result_enqueue_written";
// The cycle's "sent" is written and the outbox row deleted, before COMMIT.
inline constexpr std::string_view resultAcknowledgeWritten = "result_acknowledge_written";
void install(Hook hook) noexcept;
void reach(std::string_view point) noexcept;
}  // namespace DistributorJournalCrashPoint

// One queued plan receipt with its place in the outbox (larger for later rows).
struct DistributorPendingResult {
  std::int64_t position = 0;
  hub::HubMessage message;
};

// The newest cycles of a journal (newest first) and every receipt of those cycles (in arrival order).
struct DistributorJournalPresentation {
  std::vector<DistributorCycleRecord> cycles;
  std::vector<hub::HubMessage> receipts;
};

class DistributorJournal {
 public:
  // The receipt states a scheduler may report.
  static bool isReceiptState(std::string_view state);
  static constexpr std::int64_t defaultPresentationLimit = 200;

  // Opens (and makes) the journal: the file's folder and missing parents with mode 0700, the file
  // with 0600, the tables and indexes where missing. A failure of the folder or of the file's mode
  // throws the file system's error; a file that cannot be opened (damaged, a symbolic link, another
  // program's or a newer version's file, each left as it is) kit::Error "journal" whose message names
  // the file and the cause; a failing statement its text.
  // Reads the time from `clock`, which must outlive the journal.
  explicit DistributorJournal(std::filesystem::path path);
  DistributorJournal(std::filesystem::path path, const kit::Clock& clock);
  DistributorJournal(const DistributorJournal&) = delete;
  DistributorJournal& operator=(const DistributorJournal&) = delete;
  ~DistributorJournal();

  const std::filesystem::path& path() const noexcept { return path_; }

  // ---- Cycles ----
  std::vector<DistributorCycleRecord> cycles();  // newest first
  std::optional<DistributorCycleRecord> cycle(std::string_view group, std::string_view planID);
  std::optional<DistributorCycleRecord> cycle(std::string_view id);
  // The group's cycles in "runtime_waiting", oldest first.
  std::vector<DistributorCycleRecord> waitingCycles(std::string_view group);

  // ---- The cycle state machine ----
  // A new cycle in "received", or none when the group already has a cycle for that plan. Empty texts:
  // "plan identity".
  std::optional<DistributorCycleRecord> accept(std::string_view group, std::string_view planID,
                                               std::string_view period);
  // "received" → "prepared" with the commands message and the account names; else "freeze".
  void freeze(std::string_view id, const hub::HubMessage& commands,
              std::map<std::string, std::string> accountNames);
  // "prepared" → "send_started"; returns the frozen commands message to send. Else
  // "send already started".
  hub::HubMessage markSending(std::string_view id);
  // "send_started" → "sent" or "delivery_unknown"; else "send state".
  void finishSending(std::string_view id, bool succeeded);
  // "received" or "prepared" → "not_sent" with the note; any other cycle is left quietly.
  void skip(std::string_view id, std::string_view note);
  // "received" → "runtime_waiting" with the plan message; unless preserveWaiting, the group's other
  // waiting cycles become "not_sent" first. Else "runtime plan".
  void stageRuntime(std::string_view id, const hub::HubMessage& message, bool preserveWaiting);
  // "runtime_waiting" → "not_sent" with the note (the plan kept): true; else false, nothing changed.
  bool expireWaiting(std::string_view id, std::string_view note);
  // "received" or "runtime_waiting" → "runtime_processing"; else "runtime state".
  void beginRuntime(std::string_view id);
  // "runtime_processing" → "runtime_processed" with the note; any other cycle is left quietly.
  void finishRuntime(std::string_view id, std::string_view note);
  // Settles every cycle an earlier run left unfinished, sending nothing: "received" and "prepared"
  // become "not_sent", "send_started" "delivery_unknown", "runtime_processing" "runtime_interrupted".
  void recover();

  // ---- The plan-receipt outbox ----
  // Stores the plan receipt for the group's plan and marks its cycle "sending": true. False when
  // there is no cycle, its plan receipt was already acknowledged, or one is queued for it already.
  bool enqueueResult(const hub::HubMessage& message, std::string_view group, std::string_view planID);
  // The group's queued plan receipts, oldest first, at most 100, each with its "receipt_id" in data.
  std::vector<hub::HubMessage> pendingResults(std::string_view group);
  // At most 100 of the group's queued plan receipts, starting after the row at `after` (a position
  // an earlier read gave) and wrapping to the oldest: rows that are never acknowledged do not hold
  // back the rows behind them. Each in the form pendingResults gives, with its position.
  std::vector<DistributorPendingResult> pendingResults(std::string_view group, std::int64_t after);
  // Removes the queued receipt and marks its cycle "sent"; returns its plan identifier, or none when
  // the group has no such receipt queued (or its cycle is gone).
  std::optional<std::string> acknowledgeResult(std::string_view receiptID, std::string_view group);
  bool beginPlanReceipt(std::string_view id);
  void finishPlanReceipt(std::string_view id, bool succeeded);

  // ---- Scheduler receipts ----
  // Stores a "receipt" message of `schedulerNode` once (a repeat of the same group and id is a no-op).
  // wrongSource unless it names an existing cycle of its group and period whose frozen commands sent
  // to that node hold every command it names, for its account; "receipt state/items" for an unknown
  // state or an empty item list.
  void appendReceipt(const hub::HubMessage& message, std::string_view schedulerNode);
  std::vector<hub::HubMessage> receipts(std::string_view cycleID);

  // ---- History ----
  // Reads the newest `limit` cycles (at least one) and their receipts from the journal file on a
  // read-only connection of its own, in one snapshot; never makes the file. Errors: "history read"
  // (cannot open), "history query", "history row". Blocking: any thread.
  static DistributorJournalPresentation presentation(const std::filesystem::path& path,
                                                     std::int64_t limit = defaultPresentationLimit);
  // presentation() on the blocking pool `pool`, resuming on the caller's executor.
  static asio::awaitable<DistributorJournalPresentation> presentationOn(
      asio::any_io_executor pool, std::filesystem::path path, std::int64_t limit = defaultPresentationLimit);

 private:
  using Values = std::initializer_list<std::string_view>;

  void run(kit::sqlite::Sql sql, Values values = {});
  std::vector<std::string> query(kit::sqlite::Sql sql, Values values = {});
  std::vector<DistributorCycleRecord> decodeCycles(const std::vector<std::string>& bodies);
  void save(const DistributorCycleRecord& record);
  kit::Instant now() const;
  // The cycle with that id; throws invalid(refusal) when there is none.
  DistributorCycleRecord existing(std::string_view id, std::string_view refusal);

  struct SentCommands;
  struct SentCommandsCache;
  std::shared_ptr<const SentCommands> sentCommands(std::string_view id);
  void forgetSentCommands(std::string_view id);

  std::filesystem::path path_;
  const kit::Clock* clock_;
  std::unique_ptr<SentCommandsCache> sentCommands_;
  std::optional<kit::sqlite::Database> db_;
};

}  // namespace orv::distributor
