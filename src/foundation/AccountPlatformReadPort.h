#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/UuidIdentifier.h"

namespace orv::foundation {

// Reads an account's facts in one session. The port judges nothing: the envelope's facts go to the
// facts validator. A failed read throws AccountPlatformReadError.
struct AccountPlatformReadPort {
  // The session the port reads in.
  AccountSessionIdentity identity;
  // Reads the facts for the request; the envelope repeats the request's id and kind.
  std::function<boost::asio::awaitable<AccountFactsEnvelope>(AccountFactsRequest)> read;
  // Stops the read of that request if it still runs; never fails.
  std::function<boost::asio::awaitable<void>(RequestID)> cancel;

  // A port whose reads fail with `unavailable` and whose cancel does nothing.
  static AccountPlatformReadPort disconnected(AccountSessionIdentity identity);
};

}  // namespace orv::foundation
