#include "foundation/Orvane28OfficialDrawClockError.h"

#include <array>
#include <string>
#include <utility>

namespace orv::foundation {
namespace {

constexpr std::array<std::pair<Orvane28OfficialDrawClockError, std::string_view>, 5> kWords{{
    {Orvane28OfficialDrawClockError::invalidPeriod, "invalidPeriod"},
    {Orvane28OfficialDrawClockError::anchorInsideOfficialBreak, "anchorInsideOfficialBreak"},
    {Orvane28OfficialDrawClockError::anchorNotOnOfficialSlot, "anchorNotOnOfficialSlot"},
    {Orvane28OfficialDrawClockError::corruptAnchor, "corruptAnchor"},
    {Orvane28OfficialDrawClockError::unsupportedTimeZone, "unsupportedTimeZone"},
}};

}  // namespace

std::string_view toString(Orvane28OfficialDrawClockError error) {
  for (const auto& [value, word] : kWords) {
    if (value == error) return word;
  }
  return {};
}

std::optional<Orvane28OfficialDrawClockError> parseOfficialDrawClockError(std::string_view text) {
  for (const auto& [value, word] : kWords) {
    if (word == text) return value;
  }
  return std::nullopt;
}

Orvane28OfficialDrawClockException::Orvane28OfficialDrawClockException(Orvane28OfficialDrawClockError error)
    : kit::Error(std::string(toString(error))), error_(error) {}

}  // namespace orv::foundation
