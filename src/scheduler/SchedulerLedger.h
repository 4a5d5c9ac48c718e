#pragma once

// The scheduler's durable record of one local user, "scheduler.sqlite" in the user's folder: every
// command ever accepted (so that none is accepted twice), the latest state of every batch with whether
// it crossed the send boundary, one receipt row per recorded outcome, the manual decisions, the quota
// requests already answered and the preferences document.
//
// Nothing is ever sent twice: a batch is armed (marked past the send boundary) before the account page
// may send, an armed batch cannot be armed again, and after a crash `recover()` settles every unfinished
// batch from what the ledger holds, never by sending again.
//
// The batch operations (freeze, arm, finish, recover and the batch reads) serve the command path of a
// scheduler that joins its own hub groups. In assigned-plan mode (the scheduler embedded in the executor)
// no commands arrive, so they find no batches and lie dormant; the preferences row is used in both modes.
//
// Plain synchronous calls on the main thread, one at a time. Any SQL failure (including another
// connection holding the write lock past the 5 s busy time-out) is SchedulerError(storage); stored
// bodies that do not decode throw the JSON error. Rows are never deleted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/HubMessage.h"
#include "kit/Clock.h"
#include "kit/Sqlite.h"
#include "scheduler/SchedulerBatch.h"
#include "scheduler/SchedulerPreferences.h"

namespace orv::scheduler {

class SchedulerLedger {
 public:
  static constexpr std::string_view fileName = "scheduler.sqlite";
  static constexpr std::string_view armedMessage = "请求已进入发送边界，等待平台回执";
  static constexpr std::string_view recoveredCrossedMessage = "上次运行已进入发送边界，重启后请核对平台";
  static constexpr std::string_view recoveredUnsentMessage = "上次运行中断且尚未发送，未自动重发";

  // Opens or creates the ledger: the folder (and missing parents) with mode 0700, the file 0600, WAL
  // journal, synchronous FULL, the six tables when missing. A folder failure throws kit::FileError; a
  // database that cannot be opened or set up throws SchedulerError(storage). `clock` gives `updatedAt`
  // and must outlive the ledger.
  SchedulerLedger(const std::filesystem::path& path, const kit::Clock& clock);

  SchedulerLedger(const SchedulerLedger&) = delete;
  SchedulerLedger& operator=(const SchedulerLedger&) = delete;

  // The preferences row, or a new document when there is none.
  SchedulerPreferences preferences();
  // Replaces the preferences row (group tokens are written as "").
  void save(const SchedulerPreferences& preferences);

  // True only the first time a (group, request) pair is seen.
  bool acceptQuotaRequest(const std::string& group, const std::string& requestID);

  // Every batch, the most recently written first.
  std::vector<SchedulerBatch> batches();
  std::optional<SchedulerBatch> batch(const std::string& id);
  // Whether the command was ever frozen.
  bool contains(const std::string& commandID);

  // In one immediate transaction: false (nothing written) when any command of the batch was frozen
  // before; else its commands and the batch, then true.
  bool freeze(const SchedulerBatch& batch);
  // Rewrites the batch's body as given (`updatedAt` untouched).
  void save(const SchedulerBatch& batch);
  // Marks the batch as past the send boundary: "pending_manual" with `armedMessage`, now; no receipt.
  // SchedulerError(alreadySent) for a missing batch or one that crossed already.
  void arm(const std::string& id);
  // Records an outcome: state, message and items (replacing the former ones), now, receipt pending, and in
  // the same immediate transaction one receipt row with the batch's receipt message.
  // SchedulerError(storage) for a missing batch.
  void finish(const std::string& id, const std::string& state, const std::string& message,
              const std::vector<hub::JSONValue>& items = {});
  // Appends {"action": …, "at": "yyyy-MM-ddTHH:mm:ssZ"} for the batch; the batch itself is not changed.
  void manual(const std::string& id, const std::string& action);
  // The highest receipt row id of the batch, 0 when it has none.
  std::int64_t receiptSequence(const std::string& id);

  // At activation: every unfinished batch ("frozen", "submitting", or "pending_manual" still bearing the
  // arming message, i.e. armed and never finished) is finished without items, "pending_manual" with
  // `recoveredCrossedMessage` when it crossed, else "not_sent" with `recoveredUnsentMessage`. A batch
  // whose outcome was already recorded keeps its items and message and gets no further receipt. Sends
  // nothing. The first error stops the walk.
  void recover();

  // Named points inside the writes where a crash test may end the process. Production installs no
  // hook; reaching a point then costs one atomic load.
  struct CrashPoint {
    using Hook = void (*)(std::string_view point);
    static constexpr std::string_view freezeCommandInserted = "freeze_command_inserted";  // per command
    static constexpr std::string_view freezeWritten = "freeze_written";                    // before COMMIT
    static constexpr std::string_view freezeCommitted = "freeze_committed";
    static constexpr std::string_view armRead = "arm_read";  // batch read, nothing written
    static constexpr std::string_view armSaved = "arm_saved";
    static constexpr std::string_view finishBatchSaved = "finish_batch_saved";  // before the receipt row
    static constexpr std::string_view finishWritten = "finish_written";         // before COMMIT
    static constexpr std::string_view finishCommitted = "finish_committed";
    static void install(Hook hook) noexcept;
    static void reach(std::string_view point) noexcept;
  };

 private:
  template <class F>
  auto storageGuard(F&& f);

  kit::sqlite::Database db_;
  const kit::Clock* clock_;
};

}  // namespace orv::scheduler
