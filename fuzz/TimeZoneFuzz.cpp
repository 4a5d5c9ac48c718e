// Feeds arbitrary text to the zone-file footer parser and arbitrary bytes to the zone-file reader.
// Input that begins with "TZif" is read as a whole zone file; anything else is a footer rule, put into
// a zone file with one listed transition. Whatever reads is queried around many instants: periods hold
// the instant they are asked about, transitions move forward and back, and a wall-clock time read back
// gives the instant it came from (never a crash, a hang or undefined behaviour).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/TimeZone.h"

using orv::kit::PosixTimeZoneRule;
using orv::kit::TimeZone;
using orv::kit::TimeZoneError;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void putBigEndian(std::string& out, std::uint64_t value, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// A version 2 zone file: one transition at 2000-01-01 from LMT to standard time, then the footer.
std::string zoneFileWithFooter(const PosixTimeZoneRule& rule, std::string_view footer) {
  std::string out;
  auto header = [&](std::uint32_t timecnt, std::uint32_t typecnt, std::uint32_t charcnt) {
    out += "TZif2";
    out.append(15, '\0');
    for (const std::uint32_t count : {0u, 0u, 0u, timecnt, typecnt, charcnt}) putBigEndian(out, count, 4);
  };
  header(0, 1, 1);
  out.append(7, '\0');
  const std::string characters = "LMT\0" + rule.standardName + '\0';
  header(1, 2, static_cast<std::uint32_t>(characters.size()));
  putBigEndian(out, 946684800, 8);
  out.push_back(1);
  putBigEndian(out, static_cast<std::uint32_t>(std::int32_t{-1234}), 4);
  out += std::string("\0\0", 2);
  putBigEndian(out, static_cast<std::uint32_t>(rule.standardOffsetSeconds), 4);
  out.push_back(0);
  out.push_back(4);
  out += characters;
  out.push_back('\n');
  out += footer;
  out.push_back('\n');
  return out;
}

void exercise(const TimeZone& zone, std::int64_t seed) {
  const std::int64_t instants[] = {
      TimeZone::kBeginningOfTime, -62135596800, 0, 946684799, 946684800, 2161623600, 253402300799, seed,
      TimeZone::kEndOfTime};
  for (const auto t : instants) {
    const auto period = zone.periodAt(t);
    check(period.begin <= t && (t < period.end || period.end == TimeZone::kEndOfTime));
    if (const auto next = zone.nextTransition(t)) check(*next > t);
    if (const auto previous = zone.previousTransition(t)) check(*previous < t);
    if (t < -100000000000000 || t > 100000000000000) continue;  // keep wall clocks away from the ends of time
    const auto local = zone.localTime(t);
    const auto resolved = zone.resolve(local);
    check(resolved.kind != TimeZone::LocalTime::Kind::skipped);
    check(zone.instantOf(local, TimeZone::Choose::earliest) <= t);
    check(zone.instantOf(local, TimeZone::Choose::latest) >= t);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::int64_t seed = 0;
  for (std::size_t i = 0; i < size && i < 8; ++i)
    seed = static_cast<std::int64_t>(static_cast<std::uint64_t>(seed) << 8 | data[i]);
  if (input.substr(0, 4) == "TZif") {
    try {
      exercise(TimeZone::fromTzif("Fuzz", input), seed);
    } catch (const TimeZoneError&) {
    }
    return 0;
  }
  const auto rule = PosixTimeZoneRule::parse(input);
  if (!rule) return 0;
  check(!rule->standardName.empty() && rule->standardName.size() >= 3);
  check(rule->standardOffsetSeconds >= -89999 && rule->standardOffsetSeconds <= 89999);
  const auto zone = TimeZone::fromTzif("Fuzz", zoneFileWithFooter(*rule, input));
  check(zone.footer() == input);
  exercise(zone, seed);
  // From the listed transition on, the footer rule gives one of its two offsets.
  const std::int64_t from = 946684800 + (seed < 0 ? -(seed % 1000000000000) : seed % 1000000000000);
  for (std::int64_t t = from; t < from + 3 * 31556952; t += 86400 * 7) {
    const auto period = zone.periodAt(t);
    check(period.utcOffsetSeconds == rule->standardOffsetSeconds ||
          (rule->hasDaylightSaving() && period.utcOffsetSeconds == rule->daylightOffsetSeconds));
  }
  return 0;
}
