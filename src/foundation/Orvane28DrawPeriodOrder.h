#pragma once

#include <optional>
#include <string_view>

#include "foundation/PeriodNumber.h"

namespace orv::foundation {

// The period of a reported or published draw, read strictly: 1 to 18 ASCII digits without a leading
// zero ("0" itself is allowed). Full-width, Arabic-Indic or fractional digits, signs, blanks and
// "01000" are not draw periods, so that no odd text can pose as a newer period than every real one.
std::optional<PeriodNumber> parseDrawPeriod(std::string_view text);

// The order of two period texts: -1 when `a` is older than `b`, 0 when they name the same period,
// 1 when `a` is newer. Texts that read as period numbers (ASCII digits, leading zeros allowed)
// compare by value; a number is newer than any text that is not one; two such texts compare by their
// UTF-8 bytes (that is, by code point).
int compareDrawPeriods(std::string_view a, std::string_view b);

}  // namespace orv::foundation
