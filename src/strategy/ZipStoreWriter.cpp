#include "strategy/ZipStoreWriter.h"

#include <array>
#include <limits>

namespace orv::strategy {

namespace {

const std::array<std::uint32_t, 256>& zipCrcTable() {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void putLe16(std::string& out, std::uint64_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void putLe32(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;  // 4 GiB - 1

[[noreturn]] void refuseZip(const std::string& what) { throw kit::Error("zipLimitExceeded", what); }

}  // namespace

std::uint32_t ZipStoreWriter::crc32(std::string_view bytes) {
  const auto& table = zipCrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) crc = table[(static_cast<std::uint8_t>(ch) ^ crc) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

std::string ZipStoreWriter::archive(std::span<const ZipStoreEntry> entries) {
  if (entries.size() > kMax16) refuseZip("more than 65535 entries");
  std::uint64_t localSize = 0;
  std::uint64_t centralSize = 0;
  for (const auto& entry : entries) {
    if (entry.name.size() > kMax16) refuseZip("an entry name over 65535 bytes");
    if (entry.data.size() >= kMax32) refuseZip("an entry of 4 GiB or more");
    if (localSize >= kMax32) refuseZip("a local header offset of 4 GiB or more");
    localSize += 30 + entry.name.size() + entry.data.size();
    centralSize += 46 + entry.name.size();
  }
  if (localSize >= kMax32) refuseZip("a central directory offset of 4 GiB or more");
  if (centralSize >= kMax32) refuseZip("a central directory of 4 GiB or more");

  std::string out;
  out.reserve(localSize + centralSize + 22);
  std::string central;
  central.reserve(centralSize);
  for (const auto& entry : entries) {
    const std::uint32_t crc = crc32(entry.data);
    const std::uint64_t size = entry.data.size();
    const std::uint64_t offset = out.size();
    putLe32(out, 0x04034B50u);
    putLe16(out, 20);
    putLe16(out, 0x0800);
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, 0x0021);
    putLe32(out, crc);
    putLe32(out, size);
    putLe32(out, size);
    putLe16(out, entry.name.size());
    putLe16(out, 0);
    out += entry.name;
    out += entry.data;

    putLe32(central, 0x02014B50u);
    putLe16(central, 20);
    putLe16(central, 20);
    putLe16(central, 0x0800);
    putLe16(central, 0);
    putLe16(central, 0);
    putLe16(central, 0x0021);
    putLe32(central, crc);
    putLe32(central, size);
    putLe32(central, size);
    putLe16(central, entry.name.size());
    putLe16(central, 0);
    putLe16(central, 0);
    putLe16(central, 0);
    putLe16(central, 0);
    putLe32(central, 0);
    putLe32(central, offset);
    central += entry.name;
  }
  const std::uint64_t centralOffset = out.size();
  out += central;
  central.clear();
  central.shrink_to_fit();
  putLe32(out, 0x06054B50u);
  putLe16(out, 0);
  putLe16(out, 0);
  putLe16(out, entries.size());
  putLe16(out, entries.size());
  putLe32(out, centralSize);
  putLe32(out, centralOffset);
  putLe16(out, 0);
  return out;
}

}  // namespace orv::strategy
