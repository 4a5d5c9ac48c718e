#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DecimalAmount.h"
#include "foundation/TextIdentifier.h"
#include "kit/Instant.h"

namespace orv::foundation {

// One play of one product as the account's page shows it.
struct AccountPlayFacts {
  PlayID playID;
  DecimalAmount singleLimit;
  DecimalAmount periodLimit;
  std::optional<DecimalAmount> odds;
  std::optional<DecimalAmount> rebate;

  friend bool operator==(const AccountPlayFacts&, const AccountPlayFacts&) = default;
};

// One product of the game as the account's page shows it.
struct AccountProductFacts {
  ProductID productID;
  std::optional<DecimalAmount> totalPeriodLimit;  // required by the facts validator
  std::vector<AccountPlayFacts> plays;            // in page order; duplicates are the validator's to reject

  friend bool operator==(const AccountProductFacts&, const AccountProductFacts&) = default;
};

// One observation of an account's betting page. Products are kept ordered by identifier, so that
// judgements visit them in a reproducible order.
struct AccountPlatformFacts {
  std::string memberAccount;
  std::string creditType;
  DecimalAmount platformQuota;
  DecimalAmount unsettledAmount;
  std::map<ProductID, AccountProductFacts> products;  // each key is expected to equal its productID
  kit::Instant observedAt;
  std::optional<DecimalAmount> todayProfit;
  std::optional<std::string> marketCode;

  friend bool operator==(const AccountPlatformFacts&, const AccountPlatformFacts&) = default;
};

}  // namespace orv::foundation
