#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::config {

// What a vault keeps of a user's password: a salted PBKDF2-HMAC-SHA256 digest, never the password.
struct V3UserPasswordVerifier {
  static constexpr std::int64_t kSchema = 1;
  static constexpr std::size_t kSaltLength = 32;
  static constexpr std::size_t kDigestLength = 32;
  static constexpr std::int64_t kMinimumIterations = 10'000;
  static constexpr std::int64_t kMaximumIterations = 2'000'000;

  std::int64_t schema = kSchema;
  kit::Uuid userID;
  std::vector<std::uint8_t> salt;
  std::int64_t iterations = kMinimumIterations;
  std::vector<std::uint8_t> verifier;

  // A new verifier of `password` for the user: 32 fresh random bytes of salt and `iterations` rounds.
  static V3UserPasswordVerifier make(std::string_view password, const foundation::UserID& userID,
                                     std::int64_t iterations);

  // Schema 1, this user, a 32-byte salt, 10,000 to 2,000,000 rounds and a 32-byte digest.
  bool isAcceptable(const foundation::UserID& userID) const;
  // Whether `password` is the one this verifier stands for; false for a verifier that is not acceptable
  // (its count is never used then).
  bool matches(std::string_view password, const foundation::UserID& userID) const;

  // PBKDF2 with HMAC-SHA256 over the password's UTF-8 bytes, 32 bytes out.
  static std::vector<std::uint8_t> derive(std::string_view password, std::span<const std::uint8_t> salt,
                                          std::int64_t iterations);
  // Compares every byte whatever the differences; different lengths answer false at once.
  static bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

  friend bool operator==(const V3UserPasswordVerifier&, const V3UserPasswordVerifier&) = default;
};

// {"iterations","salt","schema","userID","verifier"}: the user in upper-case text, bytes in Base64.
kit::json::Value toJson(const V3UserPasswordVerifier& verifier);
V3UserPasswordVerifier fromJson(const kit::json::Value& value, kit::json::Tag<V3UserPasswordVerifier>);

}  // namespace orv::config
