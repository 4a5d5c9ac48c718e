#pragma once

#include <exception>
#include <optional>
#include <string>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/Orvane2BackfillCoordinator.h"
#include "kit/Instant.h"

// Small helpers of the collection engine about the official clock, the event log's times and
// cancellation. None touches engine state.
namespace orv::history {

struct Orvane2OfficialPause {
  kit::Instant resume;
  std::string reason;  // "official_break" or "dst_fallback"
  friend bool operator==(const Orvane2OfficialPause&, const Orvane2OfficialPause&) = default;
};

// The official slot after the most recent one, or the one after that when it is not later than now.
kit::Instant nextDrawAt(const foundation::Orvane28OfficialDrawSchedule& schedule, kit::Instant now);
// The repeated fall-back hour ("dst_fallback"), or the daily break and the wait for the first draw
// ("official_break", until 04:33:00 Vancouver time); none otherwise.
std::optional<Orvane2OfficialPause> officialPause(const foundation::Orvane28OfficialDrawSchedule& schedule,
                                                  kit::Instant now);
double secondsToNextDraw(const foundation::Orvane28OfficialDrawSchedule& schedule, kit::Instant now);
// 0 during a pause, else the seconds to the next daily break.
double secondsToOfficialPause(const foundation::Orvane28OfficialDrawSchedule& schedule, kit::Instant now);
// ISO 8601 to the second in Asia/Shanghai time with its offset: "2024-01-01T08:00:00+08:00".
std::string isoTimestamp(kit::Instant at);
// "official_pause", "page_timeout" or "gate".
std::string yieldReason(const Orvane2BackfillSummary& summary);
// Whether the error stands for cancellation: the coroutine's cancellation (operation_aborted), an
// HTTP transfer or keno request ended as cancelled, or any error while the caller is cancelled.
bool isCancellation(std::exception_ptr error, bool callerCancelled);

}  // namespace orv::history
