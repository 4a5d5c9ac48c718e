#include "browser/AccountExecutionBoundary.h"

namespace orv::browser {

bool AccountExecutionBoundaryIdentityPolicy::accepts(bool isMainFrame,
                                                     const std::optional<TrustedWebOrigin>& messageOrigin,
                                                     const TrustedWebOrigin& trustedOrigin,
                                                     const std::optional<std::string>& messageAccountID,
                                                     const foundation::AccountInstanceID& expectedAccountID,
                                                     std::optional<std::uint64_t> messageGeneration,
                                                     std::uint64_t expectedGeneration) {
  return isMainFrame && messageOrigin && *messageOrigin == trustedOrigin && messageAccountID &&
         *messageAccountID == expectedAccountID.rawValue() && messageGeneration &&
         *messageGeneration == expectedGeneration;
}

asio::awaitable<bool> AccountControlledWriteApprovalGate::approve(
    std::function<asio::awaitable<void>()> persistArmed) {
  try {
    if (!persistArmed) co_return false;
    co_await persistArmed();
  } catch (...) {
    co_return false;
  }
  co_return true;
}

}  // namespace orv::browser
