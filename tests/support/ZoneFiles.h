#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempDir.h"

namespace orv::test {

// America/Vancouver's rules as tzdata 2025b has them (daylight saving from the second Sunday of March
// to the first Sunday of November since 2007), with a shortened history before 1987.
extern const std::string_view kVancouverZoneSource;

// A folder of zone files compiled at test time by the system's `zic` from a zone source text, so that
// no test depends on the machine's own tzdata. "fat" files list every transition up to 2037; "slim"
// ones stop where the footer rule can take over.
class ZoneFolder {
 public:
  enum class Build { fat, slim };

  // Throws std::runtime_error when zic is missing or rejects the source.
  ZoneFolder(std::string_view source, Build build, std::vector<std::string> extraZicArguments = {});

  const std::filesystem::path& path() const { return zones_; }
  std::filesystem::path file(std::string_view identifier) const { return zones_ / std::string(identifier); }

 private:
  TempDir dir_;
  std::filesystem::path zones_;
};

// A zone file written by hand, for shapes zic does not make: version 2, the given transitions (each
// an instant and an index into `types`), and the footer text as given.
struct HandMadeZoneType {
  std::int32_t utcOffsetSeconds;
  bool isDaylightSaving;
  std::string abbreviation;
};
std::string handMadeZoneFile(const std::vector<std::pair<std::int64_t, int>>& transitions,
                             const std::vector<HandMadeZoneType>& types, std::string_view footer);

// What the C library's localtime_r says at the instant under the zone file `file` (TZ set around the
// call only).
struct CLibraryLocalTime {
  std::int64_t utcOffsetSeconds;
  bool isDaylightSaving;
  std::string abbreviation;
  std::int64_t localTime;  // seconds since 1970-01-01 00:00:00 on the zone's wall clock
};
CLibraryLocalTime cLibraryLocalTime(const std::filesystem::path& file, std::int64_t instant);

// Points TZDIR at a folder for the fixture's lifetime and puts back what was there.
class ScopedTzdir {
 public:
  explicit ScopedTzdir(const std::filesystem::path& folder);
  ~ScopedTzdir();
  ScopedTzdir(const ScopedTzdir&) = delete;
  ScopedTzdir& operator=(const ScopedTzdir&) = delete;

 private:
  bool had_ = false;
  std::string previous_;
};

}  // namespace orv::test
