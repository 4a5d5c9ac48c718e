#pragma once

// One account's share of one distributor cycle: the commands of one account and one product from one
// "commands" message, frozen into the scheduler ledger when accepted and then carried through sending,
// receipt and manual settlement. The same value is the ledger row's JSON body, an element of the
// model's batch list, and the source of the "receipt" message that reports its outcome.
//
// Batches serve the command path of a scheduler that runs its own hub groups. In assigned-plan mode
// (the scheduler embedded in the executor, whose distributor node places through the distribution
// runtime) no commands arrive and no batch is ever made: these records lie dormant there.

#include <map>
#include <string>
#include <vector>

#include "hub/HubMessage.h"
#include "kit/Instant.h"
#include "kit/Json.h"
#include "scheduler/SchedulerCommand.h"

namespace orv::scheduler {

// The state words of a batch.
namespace SchedulerBatchState {
inline constexpr std::string_view frozen = "frozen";
inline constexpr std::string_view submitting = "submitting";  // read by recovery only; nothing writes it
inline constexpr std::string_view pendingManual = "pending_manual";
inline constexpr std::string_view receiptSuccess = "receipt_success";
inline constexpr std::string_view explicitFailure = "explicit_failure";
inline constexpr std::string_view notSent = "not_sent";
inline constexpr std::string_view manualSuccess = "manual_success";
inline constexpr std::string_view abandoned = "abandoned";
}  // namespace SchedulerBatchState

struct SchedulerBatch {
  std::string id;  // upper-case UUID text; never changes
  std::string group;
  std::string period;
  std::string cycleID;
  std::string planID;
  std::string accountID;  // exactly as the distributor wrote it
  std::vector<SchedulerCommand> commands;
  std::string state = std::string(SchedulerBatchState::frozen);
  bool crossedBoundary = false;  // never reset once set
  std::string message = "等待提交";
  std::vector<hub::JSONValue> receiptItems;
  // Seconds since 2001-01-01T00:00:00Z, kept as the double that is stored, so that a value read back
  // compares equal to the one written (the receipt flush compares `updatedAt`).
  double createdAt = 0;
  double updatedAt = 0;
  bool receiptPending = false;
  std::map<std::string, std::string> lockedOdds;  // command_id → odds text

  // A new frozen batch: a random identifier, the commands in the given order, `accountID` of the first
  // command, both dates `now`. Throws SchedulerError(invalidCommand) when the commands are empty, the
  // cycle or plan identifier is empty, the period is not 1 to 18 ASCII digits, the commands name more
  // than one account or product (exact text) or repeat a command identifier, or a command does not
  // validate. The group is not examined.
  static SchedulerBatch create(std::string group, std::string period, std::string cycleID, std::string planID,
                               std::vector<SchedulerCommand> commands, kit::Instant now);

  // The "receipt" message of the batch's latest outcome: period, and data "cycle_id", "account_id",
  // "state", "items" (one per command, in command order: the first receipt item naming the command, else
  // {"command_id": …}) and "message". Envelope group, role, node, id and ts are left empty.
  hub::HubMessage receipt() const;

  // Whether a person may retry the batch: never once the boundary was crossed; otherwise after
  // "not_sent" or "explicit_failure".
  bool mayRetry() const;

  kit::Instant createdInstant() const { return kit::Instant::fromSince2001(createdAt); }
  kit::Instant updatedInstant() const { return kit::Instant::fromSince2001(updatedAt); }

  friend bool operator==(const SchedulerBatch&, const SchedulerBatch&) = default;
};

// All fifteen members required on reading; dates are JSON numbers of seconds since 2001.
kit::json::Value toJson(const SchedulerBatch& batch);
void fromJson(const kit::json::Value& value, SchedulerBatch& batch);

// A date of a ledger body: the shortest number text that reads back as the same double, and back.
kit::json::Value since2001Json(double seconds);
double since2001FromJson(const kit::json::Value& value);

}  // namespace orv::scheduler
