// Feeds arbitrary bytes to both keno answer parsers. A next-draw document either gives a period and
// exactly twenty numbers or fails with badNextDraw; a page either gives rows of exactly twenty numbers
// or fails with badJSON. Nothing else may escape, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/Orvane2BCLCParsing.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using orv::history::Orvane2BCLCParsing;
  using orv::history::Orvane2BCLCParsingFailure;
  try {
    const auto draw = Orvane2BCLCParsing::parseNextDraw(bytes);
    check(draw.numbers.size() == 20);
  } catch (const Orvane2BCLCParsingFailure& failure) {
    check(failure.failureCase() == Orvane2BCLCParsingFailure::Case::badNextDraw);
  }
  try {
    for (const auto& row : Orvane2BCLCParsing::parseLatestPage(bytes)) check(row.numbers.size() == 20);
  } catch (const Orvane2BCLCParsingFailure& failure) {
    check(failure.failureCase() == Orvane2BCLCParsingFailure::Case::badJSON);
  }
  return 0;
}
