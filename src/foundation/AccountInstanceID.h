#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::foundation {

// The identifier of one betting-site account instance: 12 to 120 characters, each an ASCII letter,
// an ASCII digit, "_" or "-", letter case significant. The scheduler makes it from the text of the
// account's UUID. Keys per-account state in capture, browsers and keychain references.
class AccountInstanceID {
 public:
  static constexpr std::size_t kMinimumLength = 12;
  static constexpr std::size_t kMaximumLength = 120;

  // Trims white space and newlines at both ends, then checks the rest; no value when it is not an
  // identifier. The identifier holds the trimmed text.
  static std::optional<AccountInstanceID> make(std::string_view text);
  // The same, but throws CoreBettingError::InvalidAccountInstanceID carrying the text as passed in.
  static AccountInstanceID validating(std::string_view text);

  const std::string& rawValue() const noexcept { return rawValue_; }
  const std::string& description() const noexcept { return rawValue_; }

  friend bool operator==(const AccountInstanceID&, const AccountInstanceID&) = default;
  friend std::strong_ordering operator<=>(const AccountInstanceID&, const AccountInstanceID&) = default;

 private:
  explicit AccountInstanceID(std::string rawValue) : rawValue_(std::move(rawValue)) {}

  std::string rawValue_;
};

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::AccountInstanceID> {
  std::size_t operator()(const orv::foundation::AccountInstanceID& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue());
  }
};
