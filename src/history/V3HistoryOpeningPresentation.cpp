#include "history/V3HistoryOpeningPresentation.h"

#include <exception>
#include <optional>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/V3DrawTimingRuntime.h"

namespace orv::history {

bool V3HistoryOpeningPresentation::businessOpen(kit::Instant resumeAt, kit::Instant now) {
  std::optional<foundation::Orvane28OfficialDrawSchedule> schedule;
  try {
    schedule.emplace();
  } catch (const std::exception&) {
    return false;
  }
  if (schedule->isDaylightFallbackRepeatedHour(now)) return false;
  return now.secondsSince(resumeAt) >= -foundation::Orvane28OfficialDrawSchedule::cadenceSeconds &&
         V3DrawTimingRuntime::officialPhase(now) == "正常";
}

}  // namespace orv::history
