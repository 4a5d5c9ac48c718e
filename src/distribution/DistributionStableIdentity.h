#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/Uuid.h"

namespace orv::distribution {

// Deterministic building blocks of every identity that distribution derives: the same texts give the
// same join, hash, digest and UUID in every process, on every machine and after every restart. Data
// stored by one build is matched only by a build with the same four salts below.
namespace DistributionStableIdentity {

inline constexpr std::uint64_t uuidSalt1 = 0x6F7276616E655531ull;
inline constexpr std::uint64_t uuidSalt2 = 0x6F7276616E655532ull;
inline constexpr std::uint64_t digestSalt1 = 0x6F7276616E654431ull;
inline constexpr std::uint64_t digestSalt2 = 0x6F7276616E654432ull;

// Each part as its length in UTF-8 bytes in decimal, "#", then the part, with nothing between parts:
// {"ab", "中"} gives "2#ab3#中". No part can be confused with its neighbours.
std::string joined(std::span<const std::string> parts);
std::string joined(std::initializer_list<std::string_view> parts);

// The SplitMix64 finaliser.
std::uint64_t mix(std::uint64_t value) noexcept;

// FNV-1a 64 over the UTF-8 bytes, its offset basis combined with `salt` by exclusive or, then mix().
std::uint64_t hash(std::string_view text, std::uint64_t salt = 0) noexcept;

// The FNV-1a state of hash(), for texts that share a long beginning: hash the beginning once, copy
// the state and go on with each ending. FnvState(salt).update(a).update(b).finish() == hash(a + b, salt).
class FnvState {
 public:
  explicit FnvState(std::uint64_t salt = 0) noexcept : value_(14695981039346656037ull ^ salt) {}
  FnvState& update(std::string_view bytes) noexcept;
  // Goes on with one part as joined() writes it: its byte length in decimal, "#", the part.
  FnvState& updatePart(std::string_view part) noexcept;
  std::uint64_t finish() const noexcept { return mix(value_); }

 private:
  std::uint64_t value_;
};

// 32 lower-case hexadecimal characters: the two digest-salted hashes, 16 digits each.
std::string digest(std::string_view text);

// A version 5, RFC 4122 variant UUID from the two UUID-salted hashes (big-endian).
kit::Uuid uuid(std::string_view text) noexcept;

}  // namespace DistributionStableIdentity

}  // namespace orv::distribution
