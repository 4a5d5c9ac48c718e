#pragma once

#include <optional>
#include <string_view>

#include "foundation/RawValueEnum.h"
#include "kit/Error.h"

namespace orv::foundation {

// Failures of the official draw schedule and of the official draw clock. They carry no text of their own.
enum class Orvane28OfficialDrawClockError {
  invalidPeriod,
  anchorInsideOfficialBreak,
  anchorNotOnOfficialSlot,
  corruptAnchor,
  unsupportedTimeZone,
};

template <>
struct RawValues<Orvane28OfficialDrawClockError> {
  using E = Orvane28OfficialDrawClockError;
  static constexpr RawValueTable<E, 5> table{{{{E::invalidPeriod, "invalidPeriod"},
                                               {E::anchorInsideOfficialBreak, "anchorInsideOfficialBreak"},
                                               {E::anchorNotOnOfficialSlot, "anchorNotOnOfficialSlot"},
                                               {E::corruptAnchor, "corruptAnchor"},
                                               {E::unsupportedTimeZone, "unsupportedTimeZone"}}},
                                             "Orvane28OfficialDrawClockError"};
};

// The exception that carries one of the cases above; `code()` is the case's name, `message()` empty.
class Orvane28OfficialDrawClockException : public kit::Error {
 public:
  explicit Orvane28OfficialDrawClockException(Orvane28OfficialDrawClockError error);

  Orvane28OfficialDrawClockError error() const noexcept { return error_; }

 private:
  Orvane28OfficialDrawClockError error_;
};

}  // namespace orv::foundation
