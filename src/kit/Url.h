#pragma once

// An RFC 3986 URI splitter and builder.
//
// `Url::parse` takes an absolute URI (a scheme is required) and keeps every component exactly as
// written (percent escapes and letter case included), so that `toString()` gives back the parsed text
// byte for byte. It refuses, besides what the RFC grammar refuses:
//   - any byte outside printable ASCII (spaces, control characters, raw UTF-8: encode them first);
//   - a "%" not followed by two hexadecimal digits;
//   - a port above 65535, and a port with a leading zero ("080"), whose number could not be rebuilt
//     exactly; an empty port (":" with no digits, which the RFC allows) is accepted and kept as
//     `emptyPort`, with no port number;
//   - an IPv6 zone identifier (RFC 6874) inside brackets.
// Components that may be present but empty are optional, so "http://h/p?" (empty query) differs from
// "http://h/p" (no query), and "http://@h" (empty user information) from "http://h".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::kit {

struct Url {
  std::string scheme;                   // as written, without ":"
  std::optional<std::string> userInfo;  // what stands before "@" in the authority (user[:password]), raw
  // The host as written (raw, an IP literal with its brackets: "[::1]"). Absent when the URI has no
  // authority ("mailto:a@b.example"); present and empty for an empty authority ("file:///etc").
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool emptyPort = false;               // the authority ends in ":" with no digits; `port` is then absent
  std::string path;                     // raw; begins with "/" or is empty when there is an authority
  std::optional<std::string> query;     // after "?", raw
  std::optional<std::string> fragment;  // after "#", raw

  static std::optional<Url> parse(std::string_view text);

  // The target of a URI reference (absolute, or relative as RFC 3986 section 4.2 writes it) read
  // against this URL as its base, by the reference resolution of RFC 3986 section 5.2, dot segments
  // removed. No value when the reference does not parse.
  std::optional<Url> resolve(std::string_view reference) const;

  // The URI text of the components, concatenated as RFC 3986 section 5.3 gives it. For a parsed URL
  // this is exactly the parsed text. It does not check the components; see `isWellFormed`.
  std::string toString() const;

  // Whether the components form a URI that `parse` accepts and reads back into the same components
  // (the check of a URL built from parts).
  bool isWellFormed() const;

  // The scheme in ASCII lower case ("HTTPS" → "https").
  std::string normalizedScheme() const;
  // The host with its percent escapes decoded (brackets of an IP literal kept); no value when there is
  // no host or an escape is malformed.
  std::optional<std::string> decodedHost() const;
  // `decodedHost()` in ASCII lower case.
  std::optional<std::string> normalizedHost() const;
  // The user name and password of `userInfo` (split at the first ":"), percent-decoded. `user()` has a
  // value whenever `userInfo` has; `password()` only when `userInfo` holds a ":". No value either when
  // an escape is malformed.
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  // Whether the host is an IP literal in brackets.
  bool hasIpLiteralHost() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Percent-encodes every byte except the unreserved characters (ALPHA, DIGIT, "-", ".", "_", "~") and
// the bytes in `alsoAllowed`; escapes use upper-case hexadecimal digits. With the default this encodes
// a text for any single component (a user name or password of a proxy URI, a query value).
std::string percentEncode(std::string_view text, std::string_view alsoAllowed = {});

// Decodes every "%XX"; no value when a "%" is not followed by two hexadecimal digits. The result is
// bytes and need not be UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace orv::kit
