// The feed server's message decoder on arbitrary bytes: it never crashes and fails only with the
// protocol error; a decoded draw either converts or fails with one of the conversion's errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/Orvane2Draw.h"
#include "history/V3FeedMessages.h"
#include "history/V3FeedURLError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto message = orv::history::FeedMessage::decode(bytes);
    auto convert = [](const orv::history::FeedDraw& draw) {
      try {
        const auto record = draw.record();
        if (record.period <= 0 || record.source != "server") std::abort();
      } catch (const orv::history::V3FeedURLError& e) {
        if (e.urlCode() != orv::history::V3FeedURLError::kCannotParseResponse) std::abort();
      } catch (const orv::history::Orvane2ConverterFailure&) {
      }
    };
    if (message.event) convert(message.event->draw);
    if (message.draws) {
      for (const auto& draw : *message.draws) convert(draw);
    }
  } catch (const orv::history::V3FeedURLError& e) {
    if (e.urlCode() != orv::history::V3FeedURLError::kCannotParseResponse) std::abort();
  }
  (void)orv::history::FeedCheckpoint::decode(bytes);
  return 0;
}
