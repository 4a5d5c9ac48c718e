#include "ui/V3HeaderPopoverRules.h"

#include <algorithm>

#include "ui/V3PeriodStyle.h"

namespace orv::ui::V3HeaderPopoverRules {

namespace {

bool isTrimmedSpace(char32_t c) {
  switch (c) {
    case U' ': case U'\t': case U'\n': case U'\r': case U'\v': case U'\f': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one UTF-8 character at `i` (advancing it); U+FFFD for a broken sequence.
char32_t nextCharacter(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t c = extra == 0 ? lead : (lead & (0x3F >> extra));
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return c;
}

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isTrimmedSpace(nextCharacter(text, next))) break;
    begin = next;
  }
  std::size_t end = begin;
  std::size_t contentEnd = begin;
  while (end < text.size()) {
    std::size_t next = end;
    const bool space = isTrimmedSpace(nextCharacter(text, next));
    end = next;
    if (!space) contentEnd = end;
  }
  return text.substr(begin, contentEnd - begin);
}

}  // namespace

std::optional<int> sealSeconds(std::string_view text) {
  const std::string_view value = trimmed(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  if (i == value.size()) return std::nullopt;
  long long number = 0;
  for (; i < value.size(); ++i) {
    const char c = value[i];
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
    if (number > 1'000'000) return std::nullopt;  // far outside the accepted range either way
  }
  if (negative) number = -number;
  if (number < 0 || number > 209) return std::nullopt;
  return static_cast<int>(number);
}

V3PopoverFrame sealCardFrame(const V3PopoverFrame& anchor, double coverWidth, double cardHeight) {
  const double w = V3PeriodStyle::px(250);
  const double midX = anchor.x + anchor.width / 2;
  const double x = std::min(std::max(8.0, midX - w / 2), coverWidth - w - 8);
  const double y = anchor.y + anchor.height + V3PeriodStyle::px(10);
  return {x, y, w, cardHeight};
}

V3PopoverFrame statusCardFrame(const V3PopoverFrame& anchor, double coverWidth, double coverHeight,
                               double cardHeight) {
  const double w = 280;
  const double midX = anchor.x + anchor.width / 2;
  const double x = std::min(std::max(8.0, midX - 140), coverWidth - w - 8);
  double y = anchor.y + anchor.height + 8;
  // Kept 8 inside the cover: first above its bottom, then (winning) below its top.
  y = std::max(std::min(y, coverHeight - cardHeight - 8), 8.0);
  return {x, y, w, cardHeight};
}

}  // namespace orv::ui::V3HeaderPopoverRules
