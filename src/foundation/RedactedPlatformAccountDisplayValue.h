#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/ConnectionText.h"

namespace orv::foundation {

// The text under which a platform account is shown: well-formed UTF-8, trimmed, 1 to 120 characters,
// no white space or control character, and in one of three shapes: fully masked ("•••", at least 3
// mask characters), edges visible ("a•••b", at least 5 characters, only the first and last unmasked) or
// without any mask character (a label the user chose). Mask characters: "*", "•", "·", "…".
//
// The shapes are judged on code points: a mask character that a combining mark joins is refused
// wherever it stands, since it still reads as a mask.
//
// JSON: a bare string; anything else is dataCorrupted "平台账号展示值必须已脱敏"; reading trims.
class RedactedPlatformAccountDisplayValue : public ConnectionText<RedactedPlatformAccountDisplayValue> {
 public:
  static constexpr std::size_t kMaximumCharacters = 120;

  using Failure = AccountConnectionConfigurationError::InvalidPlatformAccountDisplayValue;
  static constexpr std::string_view kJsonMessage = "平台账号展示值必须已脱敏";
  // The trimmed text when it is an acceptable display value.
  static std::optional<std::string> normalized(std::string_view text);
  // The masked display value of a clear account name: first character, 3 to 6 "•", last character
  // ("guest" → "g•••t", "northwind" → "n••••••d"); "•••" for one or two characters. Throws
  // AccountConnectionConfigurationError (invalidPlatformAccountDisplayValue) for an empty or too long
  // name, one with white space or control characters, or one that begins or ends with a mask character.
  static RedactedPlatformAccountDisplayValue redacting(std::string_view clearName);

  // Whether the value holds a mask character (false for a label without one).
  bool isMasked() const;
  // The form for log lines: the value itself when masked, else the label masked as by `redacting`, so
  // that a label that happens to be the clear account name never reaches a log.
  std::string logText() const;

 private:
  friend class ConnectionText<RedactedPlatformAccountDisplayValue>;
  RedactedPlatformAccountDisplayValue() = default;
};

}  // namespace orv::foundation
