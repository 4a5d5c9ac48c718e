#pragma once

// SHA-256, PBKDF2, random bytes and constant-time comparison (OpenSSL 3 underneath, kept out of this
// header). Byte strings are passed as std::string_view (any bytes) or as spans of bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::kit::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes (for a text: of its UTF-8 bytes).
Sha256Digest sha256(std::string_view bytes);
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// SHA-256 written as 64 lowercase hexadecimal digits ("%02x" per byte, no separator).
std::string sha256Hex(std::string_view bytes);

// Incremental SHA-256 for framed encodings: feed parts with `update`, then `finish` once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::string_view bytes);
  Sha256& update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far; afterwards the object starts over, empty.
  Sha256Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Lowercase hexadecimal, two digits per byte, no separator.
std::string hexLower(std::span<const std::uint8_t> bytes);
std::string hexLower(std::string_view bytes);

// Reads hexadecimal digits (either case, an even number of them, nothing else) into bytes.
std::optional<std::vector<std::uint8_t>> parseHex(std::string_view hex);

// PBKDF2 with HMAC-SHA-256 (RFC 8018). Throws kit::Error "keyDerivationFailed" when iterations is 0,
// length is 0, or OpenSSL fails.
std::vector<std::uint8_t> pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                           std::uint32_t iterations, std::size_t length);
std::vector<std::uint8_t> pbkdf2HmacSha256(std::string_view password, std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t length);

// Cryptographically secure random bytes. Throws kit::Error "randomUnavailable" when the generator fails.
std::vector<std::uint8_t> randomBytes(std::size_t count);
void fillRandom(std::span<std::uint8_t> out);

// AES-256-GCM with a 32-byte key and a 12-byte nonce (never reuse a nonce under one key). `seal`
// returns the ciphertext followed by the 16-byte tag; `open` returns the plaintext, or no value when the
// tag does not authenticate the ciphertext and `associated` data. Throws kit::Error "cipherFailed" for
// a key or nonce of another length or a failure of OpenSSL.
std::vector<std::uint8_t> aes256GcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                        std::string_view plaintext, std::string_view associated);
std::optional<std::string> aes256GcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                         std::span<const std::uint8_t> sealed, std::string_view associated);

// Whether the two byte strings are equal, in time that depends only on their lengths (a difference in
// length answers false at once: lengths are not secret).
bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace orv::kit::crypto
