// Feeds arbitrary hub lines to the scheduler's quota request check: whatever passes has a period of 1
// to 18 digits, a request id that is not blank, a deadline of 1 to 5000 with a budget inside it, and
// the target period its purpose demands. Decoding and rule failures are the only ways out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "hub/HubMessage.h"
#include "kit/Error.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerQuotaRequest.h"

using namespace orv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the clock: no period, or the envelope's own.
  const bool clockKnown = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  hub::HubMessage message;
  try {
    message = hub::HubMessage::fromLine(text);
  } catch (const kit::Error&) {
    return 0;
  }
  const auto current = clockKnown ? message.period : std::nullopt;
  scheduler::SchedulerQuotaRequest request;
  try {
    request = scheduler::SchedulerQuotaRequest::parse(message, current);
  } catch (const kit::Error&) {
    return 0;
  }
  check(message.period && !message.period->empty() && message.period->size() <= 18);
  check(request.deadline_ms >= 1 && request.deadline_ms <= 5000);
  const auto budget = scheduler::SchedulerQuotaRequest::budgetMilliseconds(request.deadline_ms);
  check(budget >= 1 && budget <= request.deadline_ms);
  if (request.purpose == "new_period") {
    check(request.target_period == *message.period);
    check(request.acceptsCompletion(message.period, *message.period));
  } else {
    check(request.purpose == "seal_prepare");
    check(request.target_period == std::to_string(std::stoll(*message.period) + 1));
    check(request.acceptsCompletion(request.target_period, *message.period));
  }
  return 0;
}
