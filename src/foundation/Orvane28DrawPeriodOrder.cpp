#include "foundation/Orvane28DrawPeriodOrder.h"

namespace orv::foundation {

std::optional<PeriodNumber> parseDrawPeriod(std::string_view text) {
  auto number = PeriodNumber::parse(text);
  if (!number || number->text() != text) return std::nullopt;
  return number;
}

int compareDrawPeriods(std::string_view a, std::string_view b) {
  const auto numberA = PeriodNumber::parse(a);
  const auto numberB = PeriodNumber::parse(b);
  if (numberA && numberB) {
    if (*numberA == *numberB) return 0;
    return *numberA < *numberB ? -1 : 1;
  }
  if (numberA) return 1;
  if (numberB) return -1;
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

}  // namespace orv::foundation
