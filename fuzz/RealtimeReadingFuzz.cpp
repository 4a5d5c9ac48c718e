// Feeds arbitrary answer bodies to the realtime and current-period judges: each gives a reading or a
// reason, and a reading always has today's profit within its 64 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/V3AccountInformationReaders.h"

using namespace orv::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  V3PageResponse response{std::nullopt, 200, std::string(reinterpret_cast<const char*>(data), size), false};
  const auto judged = V3AccountRealtimeInformationReader::judge(response, {"challenge.example"});
  if (const auto* reading = std::get_if<V3AccountRealtimeInformationReading>(&judged)) {
    if (!reading->todayProfit || reading->todayProfit->empty()) std::abort();
  }
  const auto timing = V3AccountCurrentPeriodReader::judge(response);
  if (const auto* t = std::get_if<V3AccountCurrentPeriodReader::Timing>(&timing)) {
    if (t->period.empty() || t->period.size() > 18) std::abort();
  }
  return 0;
}
