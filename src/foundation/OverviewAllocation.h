#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "foundation/LotteryProduct.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::foundation {

// The split of a batch of bets over accounts, as the distribution hands it to the plan builder and
// the batch guard. Amounts are the platform's exact decimals (numeric equality, JSON numbers with
// their exact digits). These records check nothing: their producers and the batch builders do.

// The real amount of one bet item that one account is to place for one period, product and board.
struct OverviewAllocation {
  std::string account;  // the account's name
  AccountInstanceID accountInstanceID;
  std::string period;
  LotteryProduct lotteryProduct = LotteryProduct::orvane20;
  Gameplay gameplay = Gameplay::main;
  std::string itemKey;  // the item's label as the plan writes it
  kit::Decimal realAmount;
  std::optional<std::int64_t> suggestedVirtualAmount;
  std::optional<kit::Decimal> odds;
  std::string oddsText;
  std::int64_t version = 0;  // a plan built from several allocations takes the largest

  friend bool operator==(const OverviewAllocation&, const OverviewAllocation&) = default;
};

// The keys are the field names; "suggestedVirtualAmount" and "odds" are written only when present.
kit::json::Value toJson(const OverviewAllocation& allocation);
OverviewAllocation fromJson(const kit::json::Value& value, kit::json::Tag<OverviewAllocation>);

// One account that a batch expects.
struct AccountBatchExpectation {
  AccountInstanceID accountInstanceID;
  std::string accountName;

  friend bool operator==(const AccountBatchExpectation&, const AccountBatchExpectation&) = default;
};

// {"accountInstanceID", "accountName"}, both required.
kit::json::Value toJson(const AccountBatchExpectation& expectation);
AccountBatchExpectation fromJson(const kit::json::Value& value, kit::json::Tag<AccountBatchExpectation>);

// Real amount per guarded item key ("orvane20|main|大").
using ItemRealAmounts = std::map<std::string, kit::Decimal>;

// The checked summary of one batch for one period, carried by every bet plan of the batch. Accounts
// are named twice, by instance identifier (the first group) and by name (the second); each
// construction fills one group from the other and checks nothing else: `complete`, `incompleteItems`
// and `totalRealByItem` are stored as given.
struct DistributionBatchGuard {
  std::string batchID;  // the business batch key shared by the batch's plans
  std::string period;
  std::vector<AccountBatchExpectation> expectedAccountEntries;  // in the order the builder received them
  std::vector<AccountInstanceID> readyAccountInstanceIDs;       // expected accounts with an allocation
  std::vector<AccountInstanceID> missingAccountInstanceIDs;     // expected accounts without one
  std::map<AccountInstanceID, ItemRealAmounts> accountRealByInstance;
  std::vector<std::string> expectedAccounts;
  std::map<std::string, AccountInstanceID> expectedAccountInstances;
  std::vector<std::string> readyAccounts;
  std::vector<std::string> missingAccounts;
  std::map<std::string, ItemRealAmounts> accountRealByItem;
  ItemRealAmounts totalRealByItem;
  bool complete = false;                     // every item reaches every expected account, and there is one
  std::vector<std::string> incompleteItems;  // ascending

  // The names from the identifiers: the first entry with an identifier names it, the first entry with
  // a name gives its identifier; ready and missing identifiers that no entry carries get no name.
  static DistributionBatchGuard fromInstances(
      std::string batchID, std::string period, std::vector<AccountBatchExpectation> expectedAccountEntries,
      std::vector<AccountInstanceID> readyAccountInstanceIDs,
      std::vector<AccountInstanceID> missingAccountInstanceIDs,
      std::map<AccountInstanceID, ItemRealAmounts> accountRealByInstance, ItemRealAmounts totalRealByItem,
      bool complete, std::vector<std::string> incompleteItems);

  // The identifiers from the names: an expected name without an identifier forms no entry, and ready
  // and missing names without one are dropped from the identifier lists.
  static DistributionBatchGuard fromNames(std::string batchID, std::string period,
                                          std::vector<std::string> expectedAccounts,
                                          std::map<std::string, AccountInstanceID> expectedAccountInstances,
                                          std::vector<std::string> readyAccounts,
                                          std::vector<std::string> missingAccounts,
                                          std::map<std::string, ItemRealAmounts> accountRealByItem,
                                          ItemRealAmounts totalRealByItem, bool complete,
                                          std::vector<std::string> incompleteItems);

  friend bool operator==(const DistributionBatchGuard&, const DistributionBatchGuard&) = default;
};

// All fourteen keys, required. "accountRealByInstance" is the array alternating identifier and
// amounts object; reading checks the JSON types and the identifiers, never that the groups agree.
kit::json::Value toJson(const DistributionBatchGuard& guard);
DistributionBatchGuard fromJson(const kit::json::Value& value, kit::json::Tag<DistributionBatchGuard>);

}  // namespace orv::foundation
