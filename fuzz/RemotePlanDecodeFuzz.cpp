// Feeds arbitrary hub lines to the scheduler machine's plan reading, both as an aggregated plan and
// as a strategy machine's. Nothing may crash; a refusal is one of the wire or amount errors; a plan
// that decodes follows its target period, has entries with positive amounts and decodes again equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "distributor/DistributorWireError.h"
#include "executor/ExecutorRemotePlan.h"
#include "foundation/DecimalAmount.h"
#include "hub/HubMessage.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void decodeOnce(const orv::hub::HubMessage& message, bool assigned) {
  try {
    const auto decoded = orv::executor::ExecutorRemotePlan::decode(message, assigned);
    check(!decoded.plan().entries.empty());
    check(std::to_string(decoded.drawPeriod() + 1) == decoded.plan().targetPeriod.rawValue());
    for (const auto& entry : decoded.plan().entries) check(entry.amount.value() > orv::kit::Decimal::zero());
    check(orv::executor::ExecutorRemotePlan::decode(message, assigned) == decoded);
  } catch (const orv::distributor::DistributorWireError&) {
  } catch (const orv::foundation::DecimalAmountError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  orv::hub::HubMessage message;
  try {
    message = orv::hub::HubMessage::fromLine(line);
  } catch (const orv::hub::HubDecodingError&) {
    return 0;
  }
  decodeOnce(message, true);
  decodeOnce(message, false);
  return 0;
}
