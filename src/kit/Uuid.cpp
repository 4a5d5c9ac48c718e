#include "kit/Uuid.h"

#include <algorithm>
#include <span>

#include "kit/Crypto.h"

namespace orv::kit {

namespace {

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

std::string format(const Uuid::Bytes& bytes, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

Uuid Uuid::random() {
  Bytes bytes{};
  crypto::fillRandom(std::span<std::uint8_t>(bytes));
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  digits.reserve(32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i) != (text[i] == '-')) return std::nullopt;
    if (!isDashPosition(i)) digits.push_back(text[i]);
  }
  const auto bytes = crypto::parseHex(digits);
  if (!bytes) return std::nullopt;
  Bytes out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return Uuid(out);
}

std::string Uuid::upperString() const { return format(bytes_, "0123456789ABCDEF"); }

std::string Uuid::lowerString() const { return format(bytes_, "0123456789abcdef"); }

}  // namespace orv::kit
