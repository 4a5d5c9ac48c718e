#include "foundation/AccountPlatformWritePort.h"

#include <string>
#include <utility>

namespace orv::foundation {

namespace {

asio::awaitable<AccountPlatformWriteResult> refuse(AccountSubmissionCommand command,
                                                          AccountPlatformWritePort::BoundaryCallback) {
  co_return AccountPlatformWriteResult::DefinitelyNotSent{
      std::move(command.identity), std::string(AccountPlatformWritePort::kUnavailableReason)};
}

}  // namespace

AccountPlatformWritePort AccountPlatformWritePort::disconnected(AccountSessionIdentity identity) {
  return AccountPlatformWritePort{std::move(identity), &refuse};
}

}  // namespace orv::foundation
