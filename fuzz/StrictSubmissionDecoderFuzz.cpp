// Feeds arbitrary answers to the strict submission decoder: the first byte picks the HTTP status and
// the size of the command, the rest is the body. Decoding never throws, never says "not sent", always
// carries the command's identity, and an accepted answer holds one line per command item, in the
// command's order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/StrictAccountPlatformSubmissionDecoder.h"
#include "kit/Decimal.h"
#include "kit/Uuid.h"

namespace {

using namespace orv::foundation;

void check(bool condition) {
  if (!condition) std::abort();
}

orv::kit::Uuid filled(std::uint8_t fill) {
  orv::kit::Uuid::Bytes bytes;
  bytes.fill(fill);
  return orv::kit::Uuid(bytes);
}

AccountSubmissionCommand commandOf(std::size_t items) {
  const AccountSessionIdentity session{UserID(filled(1)), AccountID(filled(2)), 1,
                                       SessionInstanceID(filled(3))};
  AccountSubmissionCommand command{
      AccountActionIdentity{ActionID(filled(4)), session, *PeriodID::make("3301")}, std::nullopt, {}};
  for (std::size_t i = 0; i < items; ++i) {
    command.items.push_back(AccountSubmissionItem{
        "item-" + std::to_string(i), *ProductID::make("orvane20"), *PlayID::make("sum.13"),
        DecimalAmount(orv::kit::Decimal(10)), DecimalAmount(orv::kit::Decimal(2))});
  }
  return command;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::array<std::int64_t, 6> kStatuses = {200, 201, 302, 500, 99, 600};
  const std::int64_t status = kStatuses[data[0] % kStatuses.size()];
  const AccountSubmissionCommand command = commandOf(1 + (data[0] >> 4) % 3);
  const AccountPlatformRawResponse raw{status,
                                       std::string(reinterpret_cast<const char*>(data + 1), size - 1)};

  const AccountPlatformWriteResult result = StrictAccountPlatformSubmissionDecoder::decode(raw, command);
  check(result.identity() == command.identity);
  check(!result.is<AccountPlatformWriteResult::DefinitelyNotSent>());
  if (const auto* response = result.getIf<AccountPlatformWriteResult::Response>()) {
    check(response->platformReportedSuccess.has_value());
    if (*response->platformReportedSuccess) {
      check(status >= 200 && status <= 299);
      check(response->returnedPeriod.has_value());
      check(response->items.size() == command.items.size());
      for (std::size_t i = 0; i < command.items.size(); ++i) {
        check(response->items[i].itemID == command.items[i].itemID);
        check(response->items[i].oddNo.size() >= 2 && response->items[i].oddNo[0] == 'N');
      }
    } else {
      check(response->items.empty());
    }
  }
  return 0;
}
