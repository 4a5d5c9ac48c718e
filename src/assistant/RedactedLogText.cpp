#include "assistant/RedactedLogText.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <typeinfo>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "kit/Error.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::assistant {

namespace {

namespace text = kit::text;

// One scalar at `at`: its value and byte length; an ill-formed byte is U+FFFD of length 1.
std::pair<char32_t, std::size_t> scalarAt(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (at + length > bytes.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0xFFFD, 1};
  return {value, length};
}

bool endsAddress(char32_t c) {
  if (text::isTrimCharacter(c)) return true;
  return std::find(RedactedLogText::terminators.begin(), RedactedLogText::terminators.end(), c) !=
         RedactedLogText::terminators.end();
}

// The length of the scheme prefix that starts at `at`, 0 when none does.
std::size_t matchScheme(std::string_view bytes, std::size_t at) {
  for (const auto prefix : RedactedLogText::schemePrefixes) {
    if (bytes.size() - at < prefix.size()) continue;
    bool equal = true;
    for (std::size_t i = 0; i < prefix.size() && equal; ++i) {
      char c = bytes[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      equal = c == prefix[i];
    }
    if (equal) return prefix.size();
  }
  return 0;
}

bool mayHoldAddress(std::string_view bytes) {
  const std::string lowered = text::asciiLower(bytes);
  return lowered.find("http") != std::string::npos || lowered.find("socks") != std::string::npos;
}

template <class Replace>
std::string scanURLs(std::string_view bytes, Replace replace) {
  if (!mayHoldAddress(bytes)) return std::string(bytes);
  std::string result;
  result.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t prefix = matchScheme(bytes, at);
    if (prefix == 0) {
      const std::size_t length = scalarAt(bytes, at).second;
      result.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    std::size_t end = at + prefix;
    while (end < bytes.size()) {
      const auto [c, length] = scalarAt(bytes, end);
      if (endsAddress(c)) break;
      end += length;
    }
    result += replace(bytes.substr(at, end - at));
    at = end;
  }
  return result;
}

std::string reduced(std::string_view address) {
  const auto url = kit::Url::parse(address);
  if (!url || !url->host || url->host->empty()) return std::string(RedactedLogText::redactedURLPlaceholder);
  std::string result = url->scheme + "://" + *url->host;
  if (url->port) result += ":" + std::to_string(*url->port);
  std::string path = url->path;
  // A decoded path that is not text or holds control characters (an encoded line break would start a
  // forged log line) stays in its encoded form.
  if (auto decoded = kit::percentDecode(path); decoded && text::isValidUtf8(*decoded) && !text::containsCc(*decoded)) {
    path = std::move(*decoded);
  }
  result += path.empty() ? "/" : path;
  return result;
}

bool isLineBreak(std::string_view cluster) {
  static constexpr std::string_view breaks[] = {"\n", "\r", "\r\n", "\x0B", "\x0C", "\u0085", "\u2028", "\u2029"};
  return std::find(std::begin(breaks), std::end(breaks), cluster) != std::end(breaks);
}

bool onlyControlOrFormat(std::string_view cluster) {
  for (std::size_t at = 0; at < cluster.size();) {
    const auto [c, length] = scalarAt(cluster, at);
    if (!text::isControlOrFormat(c)) return false;
    at += length;
  }
  return true;
}

// ---- failure codes

std::string onlyAllowed(std::string_view bytes) {
  std::string result;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto [c, length] = scalarAt(bytes, at);
    const bool keep = c < 0x80 && ExecutorFailureReason::allowed.find(static_cast<char>(c)) != std::string_view::npos;
    result.push_back(keep ? static_cast<char>(c) : '_');
    at += length;
  }
  return result;
}

std::string clampCode(std::string token) {
  if (token.empty()) return "unknown";
  if (token.size() > ExecutorFailureReason::maximumLength) token.resize(ExecutorFailureReason::maximumLength);
  return token;
}

bool onlyUnderscores(std::string_view token) {
  return std::all_of(token.begin(), token.end(), [](char c) { return c == '_'; });
}

std::string demangled(const char* mangled) {
  if (!mangled) return {};
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// The leading run of letters, digits, "_" and "." of a description (scalars beyond ASCII other than
// white space and control characters count as letters).
std::string leadingRun(std::string_view description) {
  std::size_t end = 0;
  while (end < description.size()) {
    const auto [c, length] = scalarAt(description, end);
    // Letters and digits of any script count; other scalars outside ASCII become "_" below anyway.
    const bool part = c == U'_' || c == U'.' || text::isAsciiLetterOrDigit(c) ||
                      (c >= 0x80 && c != 0xFFFD && !text::isTrimCharacter(c) && !text::isControlOrFormat(c));
    if (!part) break;
    end += length;
  }
  return text::trim(description.substr(0, end));
}

std::string codeFromDescription(std::string_view description, const char* typeName) {
  std::string token = onlyAllowed(leadingRun(description));
  if (token.empty() || onlyUnderscores(token)) token = onlyAllowed(demangled(typeName));
  return clampCode(std::move(token));
}

bool isCancellation(const boost::system::error_code& code) { return code == boost::asio::error::operation_aborted; }

}  // namespace

// ---- RedactedLogText

std::string RedactedLogText::sanitize(std::string_view text) { return scanURLs(text, reduced); }

std::string RedactedLogText::removingURLs(std::string_view text) {
  return scanURLs(text, [](std::string_view) { return std::string(redactedURLPlaceholder); });
}

// ---- ExecutorLogFields

bool ExecutorLogFields::isBlockedKey(std::string_view key) {
  const std::string lowered =
      text::isAscii(key) ? text::asciiLower(key) : text::toLower(text::encodeUtf8(text::codePoints(key)));
  return std::any_of(blockedKeySubstrings.begin(), blockedKeySubstrings.end(),
                     [&](std::string_view part) { return lowered.find(part) != std::string::npos; });
}

ExecutorLogFields::ExecutorLogFields(const std::map<std::string, std::string>& fields) {
  for (const auto& [key, value] : fields) {
    storage_[key] = isBlockedKey(key) ? std::string(blockedValuePlaceholder) : scrub(value);
  }
}

ExecutorLogFields::ExecutorLogFields(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  std::map<std::string, std::string> fields;
  for (const auto& [key, value] : pairs) fields[key] = value;
  *this = ExecutorLogFields(fields);
}

std::string ExecutorLogFields::scrub(std::string_view value) {
  const std::string wellFormed = text::isValidUtf8(value) ? std::string(value) : text::encodeUtf8(text::codePoints(value));
  std::string withoutAddresses = RedactedLogText::removingURLs(wellFormed);
  // Printable ASCII, the common case: every character is one byte and none is a break or a control.
  if (std::all_of(withoutAddresses.begin(), withoutAddresses.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    if (withoutAddresses.size() > maximumValueLength) {
      withoutAddresses.resize(maximumValueLength);
      withoutAddresses += "…";
    }
    return withoutAddresses;
  }
  std::string result;
  result.reserve(withoutAddresses.size());
  std::size_t count = 0;
  for (const auto cluster : text::graphemeClusters(withoutAddresses)) {
    if (count == maximumValueLength) {
      result += "…";
      break;
    }
    if (isLineBreak(cluster) || onlyControlOrFormat(cluster)) {
      result.push_back(' ');
    } else {
      result.append(cluster);
    }
    ++count;
  }
  return result;
}

// ---- ExecutorFailureReason

std::string ExecutorFailureReason::code(const std::exception& error) {
  if (const auto* boostError = dynamic_cast<const boost::system::system_error*>(&error)) {
    if (isCancellation(boostError->code())) return "cancelled";
    return clampCode(onlyAllowed(std::string(boostError->code().category().name()) + "_" +
                             std::to_string(boostError->code().value())));
  }
  if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
    return clampCode(onlyAllowed(std::string(systemError->code().category().name()) + "_" +
                             std::to_string(systemError->code().value())));
  }
  if (const auto* programError = dynamic_cast<const kit::Error*>(&error)) {
    std::string token = onlyAllowed(programError->code());
    if (!token.empty() && !onlyUnderscores(token)) return clampCode(std::move(token));
  }
  return codeFromDescription(error.what(), typeid(error).name());
}

std::string ExecutorFailureReason::code(const std::exception_ptr& error) {
  if (!error) return "unknown";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return code(e);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return clampCode(onlyAllowed(demangled(type ? type->name() : nullptr)));
  }
}

// ---- RunLogTimestamp

bool RunLogTimestamp::isWritable(kit::Instant at) {
  // 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z, less half a millisecond of rounding.
  constexpr double first = -62167219200.0;
  constexpr double end = 253402300800.0 - 0.0005;
  return std::isfinite(at.secondsSince1970) && at.secondsSince1970 >= first && at.secondsSince1970 < end;
}

std::string RunLogTimestamp::string(kit::Instant at) { return at.iso8601(); }

std::optional<kit::Instant> RunLogTimestamp::date(std::string_view logValue) {
  const auto shaped = [&](bool milliseconds) {
    const std::size_t length = milliseconds ? 24 : 20;
    if (logValue.size() != length || logValue.back() != 'Z') return false;
    for (std::size_t i = 0; i < length - 1; ++i) {
      const char c = logValue[i];
      const bool digit = c >= '0' && c <= '9';
      switch (i) {
        case 4:
        case 7:
          if (c != '-') return false;
          break;
        case 10:
          if (c != 'T') return false;
          break;
        case 13:
        case 16:
          if (c != ':') return false;
          break;
        case 19:
          if (c != '.') return false;
          break;
        default:
          if (!digit) return false;
      }
    }
    return true;
  };
  if (shaped(true) || shaped(false)) return kit::Instant::parseIso8601(logValue);
  // A decimal number of seconds since 2001.
  std::string_view number = logValue;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number.front())) || number.front() == '-' ||
                          number.front() == '.')) {
    return std::nullopt;
  }
  double seconds = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(seconds)) return std::nullopt;
  return kit::Instant::fromSince2001(seconds);
}

std::int64_t RunLogTimestamp::elapsedMilliseconds(kit::Instant since, kit::Instant until) {
  const double milliseconds = (until.secondsSince1970 - since.secondsSince1970) * 1000.0;
  if (std::isnan(milliseconds)) return 0;
  constexpr double limit = 9.2e18;
  if (milliseconds >= limit) return std::numeric_limits<std::int64_t>::max();
  if (milliseconds <= -limit) return std::numeric_limits<std::int64_t>::min();
  return std::llround(milliseconds);
}

}  // namespace orv::assistant
