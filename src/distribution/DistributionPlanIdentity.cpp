#include "distribution/DistributionPlanIdentity.h"

namespace orv::distribution::detail {

bool isLowerHexDigest(std::string_view text) noexcept {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace orv::distribution::detail
