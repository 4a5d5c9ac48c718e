#include "foundation/AccountProxyHost.h"

#include <algorithm>
#include <vector>

#include "foundation/AccountConnectionConfigurationError.h"
#include "kit/Text.h"

namespace orv::foundation {

namespace {

std::vector<std::string_view> splitAtDots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool isDottedDecimalPart(std::string_view part) {
  if (part.empty() || part.size() > 3 || !kit::text::isAsciiDigits(part)) return false;
  if (part.size() > 1 && part.front() == '0') return false;
  int value = 0;
  for (const char c : part) value = value * 10 + (c - '0');
  return value <= 255;
}

bool isHostLabel(std::string_view label) {
  if (label.empty() || label.size() > AccountProxyHost::kMaximumLabelBytes) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '-';
  });
}

}  // namespace

std::optional<std::string> AccountProxyHost::normalized(std::string_view text) {
  if (text.empty() || text.size() > kMaximumBytes) return std::nullopt;
  if (hasBlankOrControl(text)) return std::nullopt;
  if (text.find(':') != std::string_view::npos) return std::nullopt;  // scheme, port or IPv6 literal
  if (text.find_first_of("@/?#\\") != std::string_view::npos) return std::nullopt;

  const std::u32string codePoints = kit::text::codePoints(text);
  const bool dottedDecimal = std::all_of(codePoints.begin(), codePoints.end(), [](char32_t c) {
    return c == U'.' || kit::text::isUnicodeNumeric(c);
  });
  const auto parts = splitAtDots(text);
  if (dottedDecimal) {
    // Digits of any script choose this form, so that "١٩٢.١.١.١" is refused rather than read as a name.
    if (parts.size() != 4 || !std::all_of(parts.begin(), parts.end(), isDottedDecimalPart))
      return std::nullopt;
    return std::string(text);
  }
  if (!std::all_of(parts.begin(), parts.end(), isHostLabel)) return std::nullopt;
  return kit::text::asciiLower(text);
}

std::optional<AccountProxyPort> AccountProxyPort::make(std::uint16_t number) {
  if (number == 0) return std::nullopt;
  return AccountProxyPort(number);
}

AccountProxyPort AccountProxyPort::validating(std::int64_t number) {
  if (number < 1 || number > 65535) {
    throw AccountConnectionConfigurationError(AccountConnectionConfigurationError::InvalidProxyPort{number});
  }
  return AccountProxyPort(static_cast<std::uint16_t>(number));
}

kit::json::Value toJson(const AccountProxyPort& port) { return kit::json::Value(port.rawValue()); }

AccountProxyPort fromJson(const kit::json::Value& value, kit::json::Tag<AccountProxyPort>) {
  const std::int64_t number = value.asInt64();
  if (number < 1 || number > 65535) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "代理端口必须在 1...65535");
  }
  return AccountProxyPort::validating(number);
}

}  // namespace orv::foundation
