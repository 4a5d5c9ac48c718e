#pragma once

#include <optional>
#include <string_view>

namespace orv::foundation {

// Whether a submission aimed at a target period may go to the betting platform, from period numbers
// alone: only for the current official period, and only while it is one or two periods ahead of the
// latest drawn period.
class Orvane28OfficialSubmissionPeriodPolicy {
 public:
  Orvane28OfficialSubmissionPeriodPolicy() = delete;

  // The target must equal the current period as text; current and latest must be normalized numbers
  // (ASCII digits, no sign, no leading zero except "0", within 64 bits).
  static bool permits(std::string_view targetPeriod, std::optional<std::string_view> currentOfficialPeriod,
                      std::optional<std::string_view> latestDrawnPeriod);
};

}  // namespace orv::foundation
