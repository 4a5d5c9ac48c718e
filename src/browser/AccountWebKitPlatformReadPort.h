#pragma once

// The read port of one logged-in account session: a read checks the request against the session
// and against the session authority, runs one page read in the account's profile, checks the
// session the page echoes and turns its texts into exact amounts. Reads run on a strand of their
// own and hop to the main thread for the authority and the profile. Every read that passes the first
// checks records a started event and then exactly one succeeded or failed event.

#include <memory>
#include <optional>
#include <string_view>

#include "browser/AccountWebKitProfile.h"
#include "browser/AccountWebSessionAuthority.h"
#include "browser/AccountWebSessionContracts.h"
#include "browser/StrictAccountPlatformReadDecoder.h"
#include "foundation/AccountPlatformReadPort.h"
#include "foundation/DecimalAmount.h"
#include "kit/Asio.h"

namespace orv::browser {

class AccountWebKitPlatformReadPort {
 public:
  // The port of `identity`, bound to it for good. `executor` carries the port's strand.
  static std::shared_ptr<foundation::AccountPlatformReadPort> make(
      asio::any_io_executor executor, foundation::AccountSessionIdentity identity,
      std::shared_ptr<AccountWebKitProfile> profile, std::shared_ptr<AccountWebSessionAuthority> authority,
      std::shared_ptr<AccountWebSessionEventRecording> events);

  // The envelope of a decoded message for the request: the message must echo the session and the
  // request, and name the expected period. Throws AccountPlatformReadError (identityMismatch,
  // unavailable).
  static foundation::AccountFactsEnvelope adapt(const foundation::AccountSessionIdentity& identity,
                                                const AccountPlatformReadMessage& message,
                                                const foundation::AccountFactsRequest& request,
                                                const std::optional<foundation::PeriodID>& expectedPeriod);
  // An amount text: not padded, not empty, a decimal with "." as its separator. Throws
  // AccountPlatformReadError (unavailable).
  static foundation::DecimalAmount decimalAmount(std::string_view text);
  // The period a request's answer must name: the execution's or verification's, none for a display.
  static std::optional<foundation::PeriodID> expectedPeriod(const foundation::AccountFactsRequestKind& kind);
};

}  // namespace orv::browser
