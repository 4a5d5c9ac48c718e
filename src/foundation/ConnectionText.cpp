#include "foundation/ConnectionText.h"

#include "kit/Text.h"

namespace orv::foundation {

bool hasBlankOrControl(std::string_view text) {
  return kit::text::containsTrimCharacter(text) || kit::text::containsControlCharacter(text);
}

}  // namespace orv::foundation
