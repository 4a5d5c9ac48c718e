#include "foundation/Orvane28OfficialDrawClockError.h"

#include "foundation/EnumWords.h"

#include <string>
#include <utility>

namespace orv::foundation {
namespace {

constexpr EnumWords<Orvane28OfficialDrawClockError, 5> kWords{{
    {Orvane28OfficialDrawClockError::invalidPeriod, "invalidPeriod"},
    {Orvane28OfficialDrawClockError::anchorInsideOfficialBreak, "anchorInsideOfficialBreak"},
    {Orvane28OfficialDrawClockError::anchorNotOnOfficialSlot, "anchorNotOnOfficialSlot"},
    {Orvane28OfficialDrawClockError::corruptAnchor, "corruptAnchor"},
    {Orvane28OfficialDrawClockError::unsupportedTimeZone, "unsupportedTimeZone"},
}};

}  // namespace

std::string_view toString(Orvane28OfficialDrawClockError error) { return wordOf(kWords, error); }

std::optional<Orvane28OfficialDrawClockError> parseOfficialDrawClockError(std::string_view text) {
  return valueOf(kWords, text);
}

Orvane28OfficialDrawClockException::Orvane28OfficialDrawClockException(Orvane28OfficialDrawClockError error)
    : kit::Error(std::string(toString(error))), error_(error) {}

}  // namespace orv::foundation
