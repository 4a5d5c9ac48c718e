// Feeds arbitrary bytes to the bridge message entry of the contract decoder, as the account browser
// receives them from a page. Nothing throws, and every contract that comes out is complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/AccountCapturedContractDecoder.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orv::capture::AccountCapturedContractDecoder;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto payload = AccountCapturedContractDecoder::payloadOfMessage(bytes);
  if (!payload) return 0;
  if (const auto c = AccountCapturedContractDecoder::realtimeContract(*payload)) check(c->isComplete());
  if (const auto c = AccountCapturedContractDecoder::oddsContract(*payload)) check(c->isComplete());
  if (const auto c = AccountCapturedContractDecoder::informationContract(*payload, orv::kit::Instant{0})) {
    check(c->isComplete());
  }
  if (const auto c = AccountCapturedContractDecoder::submissionContract(*payload)) check(c->isComplete());
  if (const auto c = AccountCapturedContractDecoder::unsettledContract(*payload)) check(c->isComplete());
  return 0;
}
