#pragma once

// The program's order of texts for people (ICU underneath, kept out of this header); part of the
// Unicode text rules of kit/Text.h.

#include <string>
#include <string_view>

namespace orv::kit::text {

// The platform's localized case-insensitive order (ICU's collation of the default locale at secondary
// strength: case is ignored, accents are not): negative, zero or positive like strcmp. "A" and "a"
// compare equal, "A" sorts before "b". Without ICU's collation data: the case-folded UTF-8 bytes.
int compareLocalizedIgnoringCase(std::string_view a, std::string_view b);
// A byte string whose plain comparison orders texts as `compareLocalizedIgnoringCase` does: for
// sorting many texts (each key is made once).
std::string localizedIgnoringCaseSortKey(std::string_view text);

}  // namespace orv::kit::text
