#include "scheduler/SchedulerDecimalText.h"

namespace orv::scheduler {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "^[0-9]+(?:\.[0-9]+)?$" over the whole text.
bool isPlainDecimalText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  const std::size_t fraction = ++i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i > fraction && i == text.size();
}

}  // namespace

std::optional<kit::Decimal> decimal(std::string_view text) {
  if (!isPlainDecimalText(text)) return std::nullopt;
  return kit::Decimal::parse(text);
}

std::string plain(const kit::Decimal& value) {
  if (value.isNaN()) return value.toString();
  return value.normalized().toString();
}

}  // namespace orv::scheduler
