#include "foundation/AccountPlatformReadPort.h"

#include <boost/asio/this_coro.hpp>

#include "foundation/AccountPlatformReadFailure.h"

namespace orv::foundation {

AccountPlatformReadPort AccountPlatformReadPort::disconnected(AccountSessionIdentity identity) {
  return AccountPlatformReadPort{
      .identity = identity,
      .read = [](AccountFactsRequest) -> boost::asio::awaitable<AccountFactsEnvelope> {
        co_await boost::asio::this_coro::executor;
        throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
      },
      .cancel = [](RequestID) -> boost::asio::awaitable<void> { co_return; },
  };
}

}  // namespace orv::foundation
