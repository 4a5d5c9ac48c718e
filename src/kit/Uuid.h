#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::kit {

// A UUID: 16 bytes kept inline, ordered and hashed by its bytes.
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID 00000000-0000-0000-0000-000000000000.
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A random (version 4, RFC 4122 variant) UUID from OpenSSL's generator. Throws kit::Error
  // "randomUnavailable" when the generator fails.
  static Uuid random();

  // Reads the canonical form 8-4-4-4-12 of hexadecimal digits in either letter case (mixed case too),
  // 36 characters exactly: no braces, no "urn:uuid:" prefix, no spaces, no missing dashes.
  static std::optional<Uuid> parse(std::string_view text);

  // The canonical form in upper case ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", the platform's
  // `uuidString`) or lower case.
  std::string upperString() const;
  std::string lowerString() const;

  constexpr const Bytes& bytes() const { return bytes_; }
  // The version nibble (4 for `random()`).
  constexpr int version() const { return bytes_[6] >> 4; }

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace orv::kit

template <>
struct std::hash<orv::kit::Uuid> {
  std::size_t operator()(const orv::kit::Uuid& uuid) const noexcept {
    // FNV-1a over the bytes: cheap and well spread for random and sequential values alike.
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : uuid.bytes()) {
      h ^= b;
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};
