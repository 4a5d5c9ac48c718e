#pragma once

// Safe log text: web and proxy addresses reduced or replaced, key-value fields filtered, failures
// turned into short stable codes, and the UTC timestamps of the assistant's JSON-line logs.
//
// Every function here is pure and callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/Instant.h"

namespace orv::assistant {

namespace RedactedLogText {

inline constexpr std::string_view redactedURLPlaceholder = "[已脱敏网址]";
// What ends an address besides white space.
inline constexpr std::array<char, 4> terminators = {'"', '\'', '<', '>'};
// The scheme prefixes that start an address, compared in ASCII lower case. Proxy addresses are
// addresses too: a SOCKS route carries its user name and password in its user information.
inline constexpr std::array<std::string_view, 5> schemePrefixes = {"https://", "http://", "socks5h://", "socks5://",
                                                                   "socks4://"};

// Every address reduced to scheme, host, port and path (percent-decoded; "/" when empty); user
// information, query and fragment are dropped. An address that does not parse as a URI with a host
// becomes the placeholder.
std::string sanitize(std::string_view text);
// Every address replaced by the placeholder, whatever it holds.
std::string removingURLs(std::string_view text);

}  // namespace RedactedLogText

// The key-value part of an executor log line: values under keys that look sensitive are replaced by a
// placeholder, the others are scrubbed. Keys are kept as given.
class ExecutorLogFields {
 public:
  static constexpr std::array<std::string_view, 9> blockedKeySubstrings = {
      "password", "token", "cookie", "secret", "authorization", "url", "credential", "captcha", "payload"};
  static constexpr std::string_view blockedValuePlaceholder = "[已拦截字段]";
  static constexpr std::size_t maximumValueLength = 200;

  ExecutorLogFields() = default;
  explicit ExecutorLogFields(const std::map<std::string, std::string>& fields);
  // Of pairs with the same key the later one wins.
  ExecutorLogFields(std::initializer_list<std::pair<std::string, std::string>> pairs);

  const std::map<std::string, std::string>& storage() const { return storage_; }
  bool isEmpty() const { return storage_.empty(); }

  // Whether the key, lower-cased, contains one of the blocked substrings.
  static bool isBlockedKey(std::string_view key);
  // Addresses → placeholder; every line break and every character made only of control or format
  // scalars → one space; more than 200 characters → the first 200 and "…". Ill-formed UTF-8 bytes
  // become U+FFFD first, so the result is always valid UTF-8.
  static std::string scrub(std::string_view value);

  friend bool operator==(const ExecutorLogFields&, const ExecutorLogFields&) = default;

 private:
  std::map<std::string, std::string> storage_;
};

// A short stable code for a failure, of 1 to 64 characters from `allowed`.
namespace ExecutorFailureReason {

inline constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-";
inline constexpr std::size_t maximumLength = 64;

// Cancellation (asio's operation_aborted) gives "cancelled"; a std::system_error or
// boost::system::system_error gives its category name, "_" and its value ("system_110"); a kit::Error
// its code(); any other exception the leading run of letters, digits, "_" and "." of what(); when
// that leaves nothing, the demangled type name. Every scalar outside `allowed` becomes "_", and the
// result is cut to 64 characters ("unknown" when empty).
std::string code(const std::exception_ptr& error);
std::string code(const std::exception& error);

}  // namespace ExecutorFailureReason

// The UTC timestamps of the assistant's JSON-line logs.
namespace RunLogTimestamp {

// "2026-01-02T03:04:05.678Z" (rounded to the millisecond). Throws kit::Error "instantOutOfRange"
// outside the years 0000 to 9999 or for an instant that is not finite.
std::string string(kit::Instant at);
// Whether `string` can write the instant.
bool isWritable(kit::Instant at);
// "…ss.SSSZ", else "…ssZ", else a decimal number of seconds since 2001-01-01T00:00:00Z; nothing
// otherwise (an offset in place of "Z" included).
std::optional<kit::Instant> date(std::string_view logValue);
// (until − since) in whole milliseconds, halves away from zero; negative when `until` is earlier.
// Saturates at the ends of the 64-bit range; 0 for instants that are not finite.
std::int64_t elapsedMilliseconds(kit::Instant since, kit::Instant until);

}  // namespace RunLogTimestamp

}  // namespace orv::assistant
