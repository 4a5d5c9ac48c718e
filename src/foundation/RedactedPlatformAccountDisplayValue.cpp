#include "foundation/RedactedPlatformAccountDisplayValue.h"

#include <algorithm>

#include "kit/Text.h"

namespace orv::foundation {

namespace {

constexpr std::string_view kBullet = "\u2022";

bool isMaskCodePoint(char32_t c) { return c == U'*' || c == U'\u2022' || c == U'\u00B7' || c == U'\u2026'; }

std::size_t graphemesOf(std::u32string_view codePoints) {
  return kit::text::graphemeCount(kit::text::encodeUtf8(codePoints));
}

// The largest number of leading code points that make at most `count` characters. Characters of a
// prefix never change when code points are appended (breaks depend on what precedes them and on the
// next code point only), so the count grows with the prefix and a binary search finds the boundary.
std::size_t prefixEndingAfter(std::u32string_view codePoints, std::size_t count) {
  std::size_t low = 0;
  std::size_t high = codePoints.size();
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (graphemesOf(codePoints.substr(0, middle)) <= count) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

bool hasAcceptedShape(std::string_view text, std::size_t characters) {
  const std::u32string codePoints = kit::text::codePoints(text);
  const auto first = std::find_if(codePoints.begin(), codePoints.end(), isMaskCodePoint);
  if (first == codePoints.end()) return true;  // no mask at all
  const auto last = std::find_if(codePoints.rbegin(), codePoints.rend(), isMaskCodePoint).base() - 1;
  if (!std::all_of(first, last + 1, isMaskCodePoint)) return false;  // a visible character inside the mask

  const auto prefix = static_cast<std::size_t>(first - codePoints.begin());
  const auto run = static_cast<std::size_t>(last - first + 1);
  const std::size_t suffix = codePoints.size() - prefix - run;
  if (prefix == 0 && suffix == 0) return run >= 3;  // fully masked; mask characters never join
  if (prefix == 0 || suffix == 0) return false;     // a mask at one edge only
  // Edges visible: exactly one character on each side, and every mask code point a character of its own.
  const std::u32string_view all(codePoints);
  return characters >= 5 && characters == run + 2 && graphemesOf(all.substr(0, prefix)) == 1 &&
         graphemesOf(all.substr(prefix + run)) == 1;
}

// Ill-formed UTF-8 is refused: such a value could not be written back as JSON.
bool isAcceptableText(std::string_view text, std::size_t characters) {
  return kit::text::isValidUtf8(text) && characters >= 1 &&
         characters <= RedactedPlatformAccountDisplayValue::kMaximumCharacters && !hasBlankOrControl(text);
}

// First character, bullets, last character; "•••" for one or two characters.
std::string maskedText(std::string_view clear, std::size_t characters) {
  if (characters <= 2) return std::string(kBullet) + std::string(kBullet) + std::string(kBullet);
  const std::u32string codePoints = kit::text::codePoints(clear);
  const std::size_t firstEnd = prefixEndingAfter(codePoints, 1);
  const std::size_t lastStart = prefixEndingAfter(codePoints, characters - 1);
  std::string masked = kit::text::encodeUtf8(std::u32string_view(codePoints).substr(0, firstEnd));
  const std::size_t bullets = std::min<std::size_t>(std::max<std::size_t>(characters - 2, 3), 6);
  for (std::size_t i = 0; i < bullets; ++i) masked += kBullet;
  masked += kit::text::encodeUtf8(std::u32string_view(codePoints).substr(lastStart));
  return masked;
}

}  // namespace

std::optional<std::string> RedactedPlatformAccountDisplayValue::normalized(std::string_view text) {
  std::string trimmed = kit::text::trim(text);
  const std::size_t characters = kit::text::graphemeCount(trimmed);
  if (!isAcceptableText(trimmed, characters) || !hasAcceptedShape(trimmed, characters)) return std::nullopt;
  return trimmed;
}

RedactedPlatformAccountDisplayValue RedactedPlatformAccountDisplayValue::redacting(
    std::string_view clearName) {
  const std::size_t characters = kit::text::graphemeCount(clearName);
  if (!isAcceptableText(clearName, characters)) {
    throw AccountConnectionConfigurationError(Failure{});
  }
  return validating(maskedText(clearName, characters));
}

bool RedactedPlatformAccountDisplayValue::isMasked() const {
  const std::u32string codePoints = kit::text::codePoints(rawValue());
  return std::any_of(codePoints.begin(), codePoints.end(), isMaskCodePoint);
}

std::string RedactedPlatformAccountDisplayValue::logText() const {
  if (isMasked()) return rawValue();
  return maskedText(rawValue(), kit::text::graphemeCount(rawValue()));
}

}  // namespace orv::foundation
