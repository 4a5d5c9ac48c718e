#pragma once

// Packs named byte blobs into one ZIP archive in memory, stored without compression, in the classic
// 32-bit form of PKWARE's APPNOTE: local headers with their data, the central directory, the end
// record; no ZIP64, data descriptors, extra fields, comments or encryption. Every entry carries the
// fixed date 1980-01-01 00:00 and the UTF-8 name flag, so the same entries always give the same bytes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::strategy {

struct ZipStoreEntry {
  std::string name;  // a forward-slash path such as "xl/workbook.xml", UTF-8
  std::string data;  // the bytes, unchanged
};

class ZipStoreWriter {
 public:
  ZipStoreWriter() = delete;

  // The archive of the entries, in the order given (the central directory lists them in the same
  // order). Past the classic format's limits (more than 65535 entries, a name over 65535 bytes, a blob,
  // an offset or the directory of 4 GiB or more) it throws kit::Error "zipLimitExceeded" rather than
  // produce a damaged archive.
  static std::string archive(std::span<const ZipStoreEntry> entries);

  // The CRC-32 of ZIP and zlib (reflected polynomial 0xEDB88320).
  static std::uint32_t crc32(std::string_view bytes);
};

}  // namespace orv::strategy
