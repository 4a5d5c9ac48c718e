#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Json.h"

namespace orv::foundation {

// The text under which a platform account is shown: trimmed, 1 to 120 characters, no white space or
// control character, and in one of three shapes: fully masked ("•••", at least 3 mask characters),
// edges visible ("a•••b", at least 5 characters, only the first and last unmasked) or without any mask
// character (a label the user chose). Mask characters: "*", "•", "·", "…".
//
// The shapes are judged on code points: a mask character that a combining mark joins is refused
// wherever it stands, since it still reads as a mask.
class RedactedPlatformAccountDisplayValue {
 public:
  static constexpr std::size_t kMaximumCharacters = 120;

  // The trimmed value, or no value when it is not an acceptable display value.
  static std::optional<RedactedPlatformAccountDisplayValue> make(std::string_view text);
  // The same; throws AccountConnectionConfigurationError (invalidPlatformAccountDisplayValue).
  static RedactedPlatformAccountDisplayValue validating(std::string_view text);
  // The masked display value of a clear account name: first character, 3 to 6 "•", last character
  // ("guest" → "g•••t", "northwind" → "n••••••d"); "•••" for one or two characters. Throws
  // AccountConnectionConfigurationError (invalidPlatformAccountDisplayValue) for an empty or too long
  // name, one with white space or control characters, or one that begins or ends with a mask character.
  static RedactedPlatformAccountDisplayValue redacting(std::string_view clearName);

  const std::string& rawValue() const noexcept { return rawValue_; }
  // Whether the value holds a mask character (false for a label without one).
  bool isMasked() const;
  // The form for log lines: the value itself when masked, else the label masked as by `redacting`, so
  // that a label that happens to be the clear account name never reaches a log.
  std::string logText() const;

  friend bool operator==(const RedactedPlatformAccountDisplayValue&,
                         const RedactedPlatformAccountDisplayValue&) = default;

 private:
  explicit RedactedPlatformAccountDisplayValue(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// JSON: a bare string. Anything but an acceptable value is dataCorrupted "平台账号展示值必须已脱敏";
// reading trims.
kit::json::Value toJson(const RedactedPlatformAccountDisplayValue& value);
RedactedPlatformAccountDisplayValue fromJson(const kit::json::Value& value,
                                             kit::json::Tag<RedactedPlatformAccountDisplayValue>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::RedactedPlatformAccountDisplayValue> {
  std::size_t operator()(const orv::foundation::RedactedPlatformAccountDisplayValue& value) const noexcept {
    return std::hash<std::string>{}(value.rawValue());
  }
};
