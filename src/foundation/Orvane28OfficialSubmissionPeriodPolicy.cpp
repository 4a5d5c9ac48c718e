#include "foundation/Orvane28OfficialSubmissionPeriodPolicy.h"

#include <charconv>
#include <cstdint>

namespace orv::foundation {
namespace {

std::optional<std::int64_t> normalizedNumber(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool Orvane28OfficialSubmissionPeriodPolicy::permits(std::string_view targetPeriod,
                                                      std::optional<std::string_view> currentOfficialPeriod,
                                                      std::optional<std::string_view> latestDrawnPeriod) {
  if (!currentOfficialPeriod || !latestDrawnPeriod) return false;
  if (targetPeriod != *currentOfficialPeriod) return false;
  const auto current = normalizedNumber(*currentOfficialPeriod);
  const auto latest = normalizedNumber(*latestDrawnPeriod);
  if (!current || !latest) return false;
  const auto ahead = *current - *latest;  // both are non-negative: no overflow
  return ahead == 1 || ahead == 2;
}

}  // namespace orv::foundation
