#pragma once

// A distributor node's "quota_request": which period's quotas it asks for and how long it waits for
// the "quota_report", checked against the scheduler's own draw clock; and the bucket that gathers the
// account entries of one report until its time budget ends.
//
// Quota requests serve the command path of a scheduler that joins its own hub groups, and the
// in-process distributor of the executor; in assigned-plan mode none arrives and this lies dormant.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubMessage.h"

namespace orv::scheduler {

struct SchedulerQuotaRequest {
  std::string request_id;
  std::string purpose;  // "new_period" or "seal_prepare"
  std::string target_period;
  std::int64_t deadline_ms = 0;

  // The request of the envelope: its data decoded (every key required: three texts and a whole
  // number; a missing key or a wrong type throws hub::HubDecodingError), then checked in order: a
  // period, equal to `currentPeriod` when that is known, of 1 to 18 ASCII digits; a request id not
  // blank and at most 256 characters; a deadline of 1 to 5000; the target period the envelope period
  // ("new_period") or the one after it ("seal_prepare"). Each check throws
  // SchedulerError(invalidCommand).
  static SchedulerQuotaRequest parse(const hub::HubMessage& message, const std::optional<std::string>& currentPeriod);

  // Whether a report may still be completed: the clock is in the envelope period, or in the target
  // period of a "seal_prepare" request.
  bool acceptsCompletion(const std::optional<std::string>& currentPeriod, const std::string& sourcePeriod) const;

  // The time a report spends reading: max(1, deadline − min(200, deadline ÷ 10)) milliseconds.
  static std::int64_t budgetMilliseconds(std::int64_t deadline);

  friend bool operator==(const SchedulerQuotaRequest&, const SchedulerQuotaRequest&) = default;
};

// The entries of one report, in the order they arrive; closed by finish(), after which entries are lost.
class SchedulerQuotaBucket {
 public:
  void add(hub::JSONValue entry) {
    if (!finished_) values_.push_back(std::move(entry));
  }
  std::vector<hub::JSONValue> finish() {
    finished_ = true;
    return values_;
  }

 private:
  std::vector<hub::JSONValue> values_;
  bool finished_ = false;
};

}  // namespace orv::scheduler
