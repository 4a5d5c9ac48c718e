#include "assistant/StrategyInstanceValues.h"

#include <algorithm>

#include "kit/Text.h"

namespace orv::assistant {

std::optional<StrategyInstanceID> StrategyInstanceID::make(std::string_view text) {
  std::string trimmed = kit::text::trim(text);
  const bool valid = trimmed.size() >= 12 && trimmed.size() <= 120 &&
                     std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                       return kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                     });
  if (!valid) return std::nullopt;
  return StrategyInstanceID(std::move(trimmed));
}

}  // namespace orv::assistant
