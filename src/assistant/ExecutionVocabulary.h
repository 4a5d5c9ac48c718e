#pragma once

// The words an execution is spelled in: where it stands, which recovery task holds it, what is known
// about sending, and how one plan item compared with the platform's open orders.
//
// The assistant core is a library of its own: nothing in the program constructs its values or calls
// its rules yet.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "foundation/RawValueEnum.h"
#include "kit/Json.h"

namespace orv::assistant {

// Where an execution stands. The order is fixed (kAllExecutionStatuses).
enum class ExecutionStatus {
  blockedBeforeSend,           // stopped before the send boundary; not sent
  preparing,                   // prepared and stored; not sent yet
  submitting,                  // being sent
  submittedUnverified,         // accepted by the platform; the check of its open orders is outstanding
  unknown,                     // whether the request arrived cannot be proven: look-ups only, never a resend
  failed,                      // the platform refused the order
  verified,                    // the orders were found on the platform
  manualRetryPending,          // a person asked to retry a definitely-not-sent execution
  manualRetryReleased,         // that retry was released and may be prepared again
  loginRecoveryRetryReleased,  // released after the account's login was recovered; not sent
  manualDeleted,               // deleted by a person, or its takeover was dismissed
};

// Which recovery task a held execution waits for.
enum class RecoveryKind {
  submissionPreparing,   // the explicitly-not-sent preparation state
  uncertainSend,         // sending is uncertain; resending is forbidden
  startupRecovery,       // start-up found a preparation that never reached the send boundary
  startupUncertainSend,  // start-up found a request past the send boundary; resending is forbidden
  loginRecovery,         // bound to a recovery of the account's login; not sent
  manualRetryPending,    // a manual retry waits for release
};

// The result of one plan item's check against the platform's open orders.
enum class ExecutionItemMatchStatus {
  matched,   // a record that matches the item
  missing,   // no candidate record
  conflict,  // a candidate that does not match
};

}  // namespace orv::assistant

namespace orv::foundation {

template <>
struct RawValues<assistant::ExecutionStatus> {
  using E = assistant::ExecutionStatus;
  static constexpr RawValueTable<E, 11> table{{{{E::blockedBeforeSend, "blocked_before_send"},
                                                {E::preparing, "preparing"},
                                                {E::submitting, "submitting"},
                                                {E::submittedUnverified, "submitted_unverified"},
                                                {E::unknown, "unknown"},
                                                {E::failed, "failed"},
                                                {E::verified, "verified"},
                                                {E::manualRetryPending, "manual_retry_pending"},
                                                {E::manualRetryReleased, "manual_retry_released"},
                                                {E::loginRecoveryRetryReleased, "login_recovery_retry_released"},
                                                {E::manualDeleted, "manual_deleted"}}},
                                              "ExecutionStatus"};
};

template <>
struct RawValues<assistant::RecoveryKind> {
  using E = assistant::RecoveryKind;
  static constexpr RawValueTable<E, 6> table{{{{E::submissionPreparing, "submission_preparing"},
                                               {E::uncertainSend, "uncertain_send"},
                                               {E::startupRecovery, "startup_recovery"},
                                               {E::startupUncertainSend, "startup_uncertain_send"},
                                               {E::loginRecovery, "login_recovery"},
                                               {E::manualRetryPending, "manual_retry_pending"}}},
                                             "RecoveryKind"};
};

template <>
struct RawValues<assistant::ExecutionItemMatchStatus> {
  using E = assistant::ExecutionItemMatchStatus;
  static constexpr RawValueTable<E, 3> table{
      {{{E::matched, "matched"}, {E::missing, "missing"}, {E::conflict, "conflict"}}}, "ExecutionItemMatch.Status"};
};

}  // namespace orv::foundation

namespace orv::assistant {

// The raw-value words and JSON forms of the enumerations above (found by argument-dependent lookup).
using foundation::fromJson;
using foundation::parseRawValue;
using foundation::toJson;
using foundation::toString;

// Every status, in the order of its declaration.
inline constexpr std::array<ExecutionStatus, 11> kAllExecutionStatuses = {
    ExecutionStatus::blockedBeforeSend,          ExecutionStatus::preparing,
    ExecutionStatus::submitting,                 ExecutionStatus::submittedUnverified,
    ExecutionStatus::unknown,                    ExecutionStatus::failed,
    ExecutionStatus::verified,                   ExecutionStatus::manualRetryPending,
    ExecutionStatus::manualRetryReleased,        ExecutionStatus::loginRecoveryRetryReleased,
    ExecutionStatus::manualDeleted};

// What is known about whether the request left for the platform. Ordered; only ever merged upwards.
enum class SendEvidence : std::uint8_t {
  definitelyNotSent = 0,
  unknown = 1,
  sent = 2,
};

// The greater of the two: evidence never weakens.
constexpr SendEvidence merged(SendEvidence a, SendEvidence b) { return a < b ? b : a; }

constexpr std::int64_t rawValue(SendEvidence evidence) { return static_cast<std::int64_t>(evidence); }
// 0, 1 and 2; nothing for any other number.
std::optional<SendEvidence> sendEvidenceFromRawValue(std::int64_t value);

// JSON: the integer 0, 1 or 2; another number is dataCorrupted, a non-number typeMismatch.
kit::json::Value toJson(SendEvidence evidence);
void fromJson(const kit::json::Value& value, SendEvidence& evidence);

// One plan item compared with the platform's open orders.
struct ExecutionItemMatch {
  using Status = ExecutionItemMatchStatus;

  ExecutionItemMatch() = default;
  // Stores the values unchanged.
  ExecutionItemMatch(std::string itemKey, std::int64_t virtualAmount, Status status, std::string oddNo = "",
                     std::string platformContent = "")
      : itemKey(std::move(itemKey)),
        virtualAmount(virtualAmount),
        status(status),
        oddNo(std::move(oddNo)),
        platformContent(std::move(platformContent)) {}

  std::string itemKey;  // the plan item's key
  std::int64_t virtualAmount = 0;
  Status status = Status::missing;
  std::string oddNo;            // the order number of the record found; empty when none
  std::string platformContent;  // the bet content of the record found; empty when none

  friend bool operator==(const ExecutionItemMatch&, const ExecutionItemMatch&) = default;
};

// {"itemKey", "virtualAmount", "status", "oddNo", "platformContent"}, all five required.
kit::json::Value toJson(const ExecutionItemMatch& match);
void fromJson(const kit::json::Value& value, ExecutionItemMatch& match);

}  // namespace orv::assistant
