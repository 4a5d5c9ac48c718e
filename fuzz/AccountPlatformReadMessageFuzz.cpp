// Feeds arbitrary posted texts to the strict page-read decoder: it either refuses with the read
// failure `unavailable` or gives a message that keeps every rule of its shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "browser/AccountWebSessionContracts.h"
#include "browser/StrictAccountPlatformReadDecoder.h"
#include "foundation/AccountPlatformReadFailure.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const orv::browser::AccountPlatformReadMessage message = orv::browser::StrictAccountPlatformReadDecoder::decode(text);
    check(size <= orv::browser::AccountPlatformReadPageContract::maximumMessageBytes);
    check(message.generation >= 1);
    check(!message.memberAccount.empty() && !message.creditType.empty());
    check(!message.period.has_value() || !message.period->empty());
    check(message.products.size() == 2 && message.products[0].id != message.products[1].id);
    for (const auto& product : message.products) {
      check(!product.id.empty() && !product.plays.empty());
      std::set<std::string_view> plays;
      for (const auto& play : product.plays) check(!play.id.empty() && plays.insert(play.id).second);
    }
  } catch (const orv::foundation::AccountPlatformReadError& error) {
    check(error.failure() == orv::foundation::AccountPlatformReadFailure::unavailable);
  }
  return 0;
}
