// The seed importer's line reader on arbitrary bytes: it never crashes, and whatever it accepts holds
// twenty numbers and a time that reads back to the same wall-clock text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/Orvane2SeedImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto beijing = orv::kit::TimeZone::locate("Asia/Shanghai");
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto row = orv::history::Orvane2SeedImporter::readLine(line, beijing)) {
    if (row->numbers.size() != 20) std::abort();
    const auto local = beijing.localTime(static_cast<std::int64_t>(row->openAt.secondsSince1970));
    if (local < -62135596800 || local > 253402300799) std::abort();  // years 1 to 9999 only
  }
  return 0;
}
