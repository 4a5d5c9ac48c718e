// Builds an allocator request from the bytes (accounts, facts, settings, plan and, from the tail, the
// replay seed and one stable key as raw text) and runs both entry points: neither may throw, the output
// of allocate() keeps its invariants and is the same when run again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/distribution/AllocatorRequestGenerator.h"

using namespace orv;
using namespace orv::distribution;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first half drives the generator, two bytes a value; the second half is raw text.
  const std::size_t half = size / 2;
  std::size_t at = 0;
  allocator_generator::RequestGenerator generator([&]() -> std::uint64_t {
    std::uint64_t value = 0;
    for (int i = 0; i < 2; ++i) value = (value << 8) | (at < half ? data[at++] : 0);
    return value;
  });
  DistributionAllocatorRequest request = generator.request(12, 16);
  const std::string text(reinterpret_cast<const char*>(data) + half, size - half);
  const std::size_t cut = text.size() / 2;
  request.replaySeed = text.substr(0, cut);
  if (!request.plan.entries.empty() && cut < text.size()) request.plan.entries.front().stableKey = text.substr(cut);

  try {
    const DistributionAllocatorOutput output = DistributionAllocator::allocate(request);
    if (!allocator_generator::brokenInvariant(request, output).empty()) std::abort();
    if (!(DistributionAllocator::allocate(request) == output)) std::abort();
    const auto assigned = DistributionAllocator::prepareAssigned(request, request.accounts.front().identity.accountID);
    if (assigned.outcomes.size() != request.plan.entries.size()) std::abort();
  } catch (...) {
    std::abort();
  }
  return 0;
}
