#include "history/Orvane2EngineClock.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "history/Orvane2HistoryEventLog.h"
#include "kit/Http.h"

namespace orv::history {

kit::Instant nextDrawAt(const foundation::Orvane28OfficialDrawSchedule& schedule, kit::Instant now) {
  const auto recent = schedule.mostRecentOfficialSlot(now);
  if (!recent) return now.plus(210);
  auto next = schedule.addingOfficialSlots(1, *recent);
  if (!next) return now.plus(210);
  if (*next <= now) {
    if (auto later = schedule.addingOfficialSlots(1, *next)) next = later;
  }
  return *next;
}

std::optional<Orvane2OfficialPause> officialPause(const foundation::Orvane28OfficialDrawSchedule& schedule,
                                                  kit::Instant now) {
  if (schedule.isDaylightFallbackRepeatedHour(now)) {
    return Orvane2OfficialPause{schedule.daylightFallbackResume(now).value_or(now), "dst_fallback"};
  }
  if (schedule.isOfficialBreak(now) || schedule.isAwaitingFirstDraw(now)) {
    return Orvane2OfficialPause{schedule.nextResume(now).value_or(now), "official_break"};
  }
  return std::nullopt;
}

double secondsToNextDraw(const foundation::Orvane28OfficialDrawSchedule& schedule, kit::Instant now) {
  return nextDrawAt(schedule, now).secondsSince(now);
}

double secondsToOfficialPause(const foundation::Orvane28OfficialDrawSchedule& schedule, kit::Instant now) {
  if (officialPause(schedule, now)) return 0;
  const auto start = schedule.nextOfficialPauseStart(now);
  return start ? start->secondsSince(now) : 86'400.0;
}

std::string isoTimestamp(kit::Instant at) {
  if (auto text = Orvane2HistoryEventLog::timestamp(at)) return *text;
  return at.iso8601();
}

std::string yieldReason(const Orvane2BackfillSummary& summary) {
  if (summary.yieldedForOfficialPause) return "official_pause";
  if (summary.pageTimedOut) return "page_timeout";
  return "gate";
}

bool isCancellation(std::exception_ptr error, bool callerCancelled) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) return true;
  } catch (const kit::http::HttpError& e) {
    if (e.kind() == kit::http::HttpErrorCode::cancelled) return true;
  } catch (const BCLCURLError& e) {
    if (e.urlCode() == BCLCURLErrorCode::cancelled) return true;
  } catch (...) {
  }
  return callerCancelled;
}

}  // namespace orv::history
