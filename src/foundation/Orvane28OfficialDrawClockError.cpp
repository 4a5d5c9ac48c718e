#include "foundation/Orvane28OfficialDrawClockError.h"

#include <string>

namespace orv::foundation {

Orvane28OfficialDrawClockException::Orvane28OfficialDrawClockException(Orvane28OfficialDrawClockError error)
    : kit::Error(std::string(toString(error))), error_(error) {}

}  // namespace orv::foundation
