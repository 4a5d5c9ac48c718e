#pragma once

// An independent reader of stored (uncompressed) ZIP archives for tests and fuzz targets: it walks the
// end record, the central directory and each local header, checks that the two agree and that each
// entry's CRC-32 (computed here bit by bit, not with the writer's table) matches its data. A minimal
// XML check tells whether a part is well-formed enough for a reader: balanced tags, quoted
// attributes, no raw "<" or "&" in text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::test {

struct ZipTestEntry {
  std::string name;
  std::string data;
  std::uint16_t flags = 0;
  std::uint32_t localOffset = 0;
};

inline std::uint32_t zipTestCrc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

namespace zip_test_detail {
inline std::uint32_t le(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}
}  // namespace zip_test_detail

// The entries in central-directory order, or none (with `why`) for anything that is not a sound
// stored archive.
inline std::optional<std::vector<ZipTestEntry>> readStoredZip(std::string_view zip, std::string* why = nullptr) {
  using zip_test_detail::le;
  auto fail = [&](const char* reason) -> std::optional<std::vector<ZipTestEntry>> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (zip.size() < 22) return fail("shorter than an end record");
  const std::size_t end = zip.size() - 22;
  if (le(zip, end, 4) != 0x06054B50u) return fail("no end record at the end");
  const std::uint32_t count = le(zip, end + 10, 2);
  if (le(zip, end + 8, 2) != count || le(zip, end + 20, 2) != 0) return fail("bad end record");
  const std::uint32_t centralSize = le(zip, end + 12, 4);
  const std::uint32_t centralOffset = le(zip, end + 16, 4);
  if (std::uint64_t{centralOffset} + centralSize != end) return fail("central directory does not end at the end record");
  std::vector<ZipTestEntry> entries;
  std::size_t at = centralOffset;
  std::size_t expectedLocal = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 46 > end || le(zip, at, 4) != 0x02014B50u) return fail("bad central header");
    if (le(zip, at + 10, 2) != 0) return fail("compressed entry");
    const std::uint32_t crc = le(zip, at + 16, 4);
    const std::uint32_t size = le(zip, at + 20, 4);
    if (le(zip, at + 24, 4) != size) return fail("sizes differ");
    const std::uint32_t nameLength = le(zip, at + 28, 2);
    if (le(zip, at + 30, 2) != 0 || le(zip, at + 32, 2) != 0) return fail("extra field or comment");
    const std::uint32_t offset = le(zip, at + 42, 4);
    if (at + 46 + nameLength > end) return fail("name past the directory");
    ZipTestEntry entry;
    entry.flags = static_cast<std::uint16_t>(le(zip, at + 8, 2));
    entry.name = std::string(zip.substr(at + 46, nameLength));
    entry.localOffset = offset;
    if (offset != expectedLocal) return fail("local headers not back to back");
    if (std::size_t{offset} + 30 + nameLength + size > centralOffset) return fail("entry past the local section");
    if (le(zip, offset, 4) != 0x04034B50u) return fail("bad local header");
    if (le(zip, offset + 14, 4) != crc || le(zip, offset + 18, 4) != size || le(zip, offset + 22, 4) != size ||
        le(zip, offset + 26, 2) != nameLength || le(zip, offset + 28, 2) != 0 || le(zip, offset + 6, 2) != entry.flags) {
      return fail("local header differs from the central one");
    }
    if (zip.substr(offset + 30, nameLength) != entry.name) return fail("local name differs");
    entry.data = std::string(zip.substr(offset + 30 + nameLength, size));
    if (zipTestCrc32(entry.data) != crc) return fail("CRC mismatch");
    expectedLocal = std::size_t{offset} + 30 + nameLength + size;
    entries.push_back(std::move(entry));
    at += 46 + nameLength;
  }
  if (at != end) return fail("central directory size mismatch");
  if (expectedLocal != centralOffset) return fail("gap before the central directory");
  return entries;
}

// Balanced, properly nested tags with quoted attributes; text without raw "<"; "&" only as an entity.
inline bool xmlLooksWellFormed(std::string_view xml, std::string* why = nullptr) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  std::vector<std::string> open;
  std::size_t i = 0;
  if (xml.substr(0, 5) == "<?xml") {
    const auto close = xml.find("?>");
    if (close == std::string_view::npos) return fail("unterminated declaration");
    i = close + 2;
  }
  while (i < xml.size()) {
    const char c = xml[i];
    if (c == '&') {
      const auto semi = xml.find(';', i);
      const auto entity = xml.substr(i, semi == std::string_view::npos ? 0 : semi - i + 1);
      if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" && entity != "&apos;") {
        return fail("bare ampersand");
      }
      i = semi + 1;
      continue;
    }
    if (c == '>') return fail("stray >");
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') return fail("control character");
    if (c != '<') {
      ++i;
      continue;
    }
    const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t nameStart = j;
    while (j < xml.size() && xml[j] != ' ' && xml[j] != '>' && xml[j] != '/') ++j;
    const std::string name(xml.substr(nameStart, j - nameStart));
    if (name.empty()) return fail("empty tag name");
    bool selfClosing = false;
    while (j < xml.size() && xml[j] != '>') {
      if (xml[j] == '"') {
        const auto q = xml.find('"', j + 1);
        if (q == std::string_view::npos) return fail("unterminated attribute");
        const auto value = xml.substr(j + 1, q - j - 1);
        if (value.find('<') != std::string_view::npos) return fail("< in attribute");
        j = q + 1;
        continue;
      }
      if (xml[j] == '/') selfClosing = true;
      ++j;
    }
    if (j >= xml.size()) return fail("unterminated tag");
    if (closing) {
      if (open.empty() || open.back() != name) return fail("mismatched </" + name + ">");
      open.pop_back();
    } else if (!selfClosing) {
      open.push_back(name);
    }
    i = j + 1;
  }
  if (!open.empty()) return fail("unclosed <" + open.back() + ">");
  return true;
}

}  // namespace orv::test
