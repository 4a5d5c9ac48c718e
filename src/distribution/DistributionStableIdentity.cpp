#include "distribution/DistributionStableIdentity.h"

#include <cstdio>

namespace orv::distribution::DistributionStableIdentity {

namespace {

void appendPart(std::string& out, std::string_view part) {
  out += std::to_string(part.size());
  out += '#';
  out += part;
}

}  // namespace

std::string joined(std::span<const std::string> parts) {
  std::string out;
  for (const auto& part : parts) appendPart(out, part);
  return out;
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto part : parts) appendPart(out, part);
  return out;
}

std::uint64_t mix(std::uint64_t z) noexcept {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  z ^= z >> 31;
  return z;
}

FnvState& FnvState::update(std::string_view bytes) noexcept {
  std::uint64_t value = value_;
  for (const char c : bytes) {
    value ^= static_cast<unsigned char>(c);
    value *= 1099511628211ull;
  }
  value_ = value;
  return *this;
}

FnvState& FnvState::updatePart(std::string_view part) noexcept {
  char digits[24];
  std::size_t n = 0;
  std::size_t length = part.size();
  do {
    digits[n++] = static_cast<char>('0' + length % 10);
    length /= 10;
  } while (length != 0);
  for (std::size_t i = n; i > 0; --i) update(std::string_view(&digits[i - 1], 1));
  update("#");
  return update(part);
}

std::uint64_t hash(std::string_view text, std::uint64_t salt) noexcept { return FnvState(salt).update(text).finish(); }

std::string digest(std::string_view text) {
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(hash(text, digestSalt1)),
                static_cast<unsigned long long>(hash(text, digestSalt2)));
  return std::string(buffer, 32);
}

kit::Uuid uuid(std::string_view text) noexcept {
  // hash(text, uuidSalt1) and hash(text, uuidSalt2) in one pass over the text.
  std::uint64_t v1 = 14695981039346656037ull ^ uuidSalt1;
  std::uint64_t v2 = 14695981039346656037ull ^ uuidSalt2;
  for (const char c : text) {
    v1 = (v1 ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    v2 = (v2 ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  const std::uint64_t h1 = mix(v1);
  const std::uint64_t h2 = mix(v2);
  kit::Uuid::Bytes bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h1 >> (56 - 8 * i));
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(h2 >> (56 - 8 * i));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return kit::Uuid(bytes);
}

}  // namespace orv::distribution::DistributionStableIdentity
