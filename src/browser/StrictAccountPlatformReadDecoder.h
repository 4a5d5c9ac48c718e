#pragma once

// The strict reader of the message that an account page's read script posts: bounded JSON text,
// no repeated key, exactly the expected keys at every level, and values of the expected JSON types.
// It checks form only; whether the message answers the read in flight and names the right session
// is for the profile and the read port, and whether the amount texts are decimals for the read port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Uuid.h"

namespace orv::browser {

// The decoded page-read message. Texts are kept exactly as posted; products and plays in message order.
struct AccountPlatformReadMessage {
  struct Product {
    struct Play {
      std::string id;
      std::string singleLimit;
      std::string periodLimit;
      std::optional<std::string> odds;
      std::optional<std::string> rebate;

      friend bool operator==(const Play&, const Play&) = default;
    };
    std::string id;
    std::string totalPeriodLimit;
    std::vector<Play> plays;

    friend bool operator==(const Product&, const Product&) = default;
  };

  kit::Uuid userID;
  kit::Uuid accountID;
  std::uint64_t generation = 0;
  kit::Uuid sessionInstanceID;
  kit::Uuid requestID;
  std::optional<std::string> period;
  std::string memberAccount;
  std::string creditType;
  std::string platformQuota;
  std::string unsettledAmount;
  std::vector<Product> products;
  double observedAt = 0;  // seconds since 1970-01-01 UTC

  friend bool operator==(const AccountPlatformReadMessage&, const AccountPlatformReadMessage&) = default;
};

class StrictAccountPlatformReadDecoder {
 public:
  // Decodes the posted JSON text. Every refusal throws foundation::AccountPlatformReadError
  // (unavailable), with no position or reason; nothing is partly decoded.
  static AccountPlatformReadMessage decode(std::string_view text);
};

}  // namespace orv::browser
