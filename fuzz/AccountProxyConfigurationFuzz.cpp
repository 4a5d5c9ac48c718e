// Feeds arbitrary bytes to the reading of a stored proxy record. A record either reads or fails with a
// kit error; what reads is valid for storage, writes out, and reads back equal with the same text; its
// host is its own normal form. Also feeds the bytes as a host to the normalisation, whose result (if
// any) normalises to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/AccountProxyConfiguration.h"
#include "kit/Error.h"
#include "kit/Json.h"

namespace {

using orv::browser::AccountProxyConfiguration;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto host = AccountProxyConfiguration::normalizedProxyHost(input)) {
    check(AccountProxyConfiguration::normalizedProxyHost(*host) == host);
  }
  try {
    auto record = orv::kit::json::decodeText<AccountProxyConfiguration>(input);
    record.validateForPersistence();
    const std::string text = orv::kit::json::encodeText(record);
    auto again = orv::kit::json::decodeText<AccountProxyConfiguration>(text);
    check(again == record);
    check(orv::kit::json::encodeText(again) == text);
    if (record.kind() != AccountProxyConfiguration::Kind::direct) {
      check(AccountProxyConfiguration::normalizedProxyHost(record.host()) == record.host());
    }
  } catch (const orv::kit::Error&) {
  }
  return 0;
}
