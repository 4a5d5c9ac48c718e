#include "assistant/AuthoritativeDistribution.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "foundation/CoreBettingError.h"
#include "kit/Text.h"

namespace orv::assistant {

using foundation::CoreBettingError;

namespace {

constexpr std::string_view kRealAmountSuffix = "实货金额";

// The tolerance of amountsEqual, parsed once.
const kit::Decimal& amountTolerance() {
  static const kit::Decimal tolerance = kit::Decimal::fromText("0.0000001");
  return tolerance;
}

}  // namespace

std::string canonicalAccountName(std::string_view name) {
  return kit::text::toLower(kit::text::toNfc(kit::text::trim(name)));
}

const std::string& CanonicalNameMemo::of(const std::string& name) {
  const auto found = names_.find(name);
  if (found != names_.end()) return found->second;
  return names_.emplace(name, canonicalAccountName(name)).first->second;
}

bool isValidPeriod(std::string_view period) {
  return period.size() >= 5 && period.size() <= 12 && kit::text::isAsciiDigits(period);
}

std::string normalizedItemKey(std::string_view itemKey) {
  std::string key = kit::text::trim(itemKey);
  if (!std::string_view(key).ends_with(kRealAmountSuffix)) return key;
  // The white space run right before the suffix, read backwards code point by code point.
  const std::u32string before = kit::text::codePoints(std::string_view(key).substr(0, key.size() - kRealAmountSuffix.size()));
  std::size_t end = before.size();
  while (end > 0 && kit::text::isTrimCharacter(before[end - 1])) --end;
  if (end == before.size()) return key;
  return kit::text::encodeUtf8(std::u32string_view(before).substr(0, end));
}

std::string guardedItemKey(foundation::LotteryProduct lotteryProduct, foundation::Gameplay gameplay,
                           std::string_view itemKey) {
  std::string key(foundation::toString(lotteryProduct));
  key += '|';
  key += foundation::toString(gameplay);
  key += '|';
  key += normalizedItemKey(itemKey);
  return key;
}

void assertDistributionEligible(const foundation::AccountConfiguration& configuration) {
  if (configuration.archived) throw CoreBettingError(CoreBettingError::ArchivedAccount{configuration.name});
  if (configuration.distributionDisabled) {
    throw CoreBettingError(CoreBettingError::DistributionDisabled{configuration.name});
  }
}

std::map<foundation::AccountInstanceID, foundation::AccountConfiguration> accountConfigurationMap(
    const std::vector<foundation::AccountConfiguration>& accounts) {
  std::map<foundation::AccountInstanceID, foundation::AccountConfiguration> map;
  for (const auto& account : accounts) {
    if (!map.emplace(account.instanceID, account).second) {
      throw CoreBettingError(CoreBettingError::InvalidExpectedAccountSet{});
    }
  }
  return map;
}

DistributionAccounts::DistributionAccounts(const std::vector<foundation::AccountConfiguration>& accounts)
    : byInstance_(accountConfigurationMap(accounts)) {}

const foundation::AccountConfiguration& DistributionAccounts::named(const foundation::AccountInstanceID& instance,
                                                                    const std::string& accountName) {
  const auto found = byInstance_.find(instance);
  if (found == byInstance_.end()) throw CoreBettingError(CoreBettingError::MissingAccountInstance{instance.rawValue()});
  const foundation::AccountConfiguration& configuration = found->second;
  assertDistributionEligible(configuration);
  if (names_.of(configuration.name) != names_.of(accountName)) {
    throw CoreBettingError(CoreBettingError::AccountIdentityMismatch{instance.rawValue()});
  }
  return configuration;
}

const foundation::ActualShare& DistributionAccounts::share(const foundation::AccountConfiguration& configuration) {
  auto known = shares_.find(configuration.instanceID);
  if (known == shares_.end()) {
    known = shares_
                .emplace(configuration.instanceID,
                         foundation::ActualShare::make(configuration.actualShare, configuration.name))
                .first;
  }
  return known->second;
}

bool amountsEqual(const kit::Decimal& a, const kit::Decimal& b) {
  const auto difference = kit::Decimal::trySubtract(a, b);
  return difference && !(difference->abs() > amountTolerance());
}

foundation::DistributionBatchGuard DistributionBatchGuardBuilder::build(
    const std::vector<foundation::OverviewAllocation>& allocations,
    const std::vector<foundation::AccountConfiguration>& expectedAccounts, std::string_view period,
    std::string_view batchID) {
  if (!isValidPeriod(period)) throw CoreBettingError(CoreBettingError::InvalidPeriod{std::string(period)});
  for (const auto& account : expectedAccounts) assertDistributionEligible(account);
  std::set<std::string> names;
  std::unordered_map<foundation::AccountInstanceID, const foundation::AccountConfiguration*> byInstance;
  std::unordered_map<foundation::AccountInstanceID, std::string> canonicalNames;
  bool repeatedName = false;
  bool repeatedInstance = false;
  for (const auto& account : expectedAccounts) {
    std::string canonical = canonicalAccountName(account.name);
    repeatedName = repeatedName || !names.insert(canonical).second;
    repeatedInstance = repeatedInstance || !byInstance.emplace(account.instanceID, &account).second;
    canonicalNames.emplace(account.instanceID, std::move(canonical));
  }
  if (expectedAccounts.empty() || repeatedName || repeatedInstance) {
    throw CoreBettingError(CoreBettingError::InvalidExpectedAccountSet{});
  }

  std::unordered_set<foundation::AccountInstanceID> ready;
  std::unordered_set<std::string> accountItemKeys;
  std::map<foundation::AccountInstanceID, foundation::ItemRealAmounts> accountRealByInstance;
  foundation::ItemRealAmounts totalRealByItem;
  // How many expected accounts hold each item (an account holds an item once at most).
  std::map<std::string, std::size_t> holders;
  CanonicalNameMemo allocationNames;
  for (const auto& allocation : allocations) {
    if (allocation.period != period) continue;
    const auto expected = byInstance.find(allocation.accountInstanceID);
    if (expected == byInstance.end()) continue;
    if (allocationNames.of(allocation.account) != canonicalNames.at(allocation.accountInstanceID)) continue;
    std::string key = guardedItemKey(allocation.lotteryProduct, allocation.gameplay, allocation.itemKey);
    if (!(allocation.realAmount > kit::Decimal())) {
      throw CoreBettingError(CoreBettingError::InvalidRealAmount{allocation.account, key});
    }
    if (!accountItemKeys.insert(allocation.accountInstanceID.rawValue() + "|" + key).second) {
      throw CoreBettingError(CoreBettingError::DuplicateItem{expected->second->name, key});
    }
    // An exact sum that no decimal holds is a refused amount, never an error of the arithmetic.
    const auto total = kit::Decimal::tryAdd(totalRealByItem[key], allocation.realAmount);
    if (!total) throw CoreBettingError(CoreBettingError::InvalidRealAmount{allocation.account, key});
    totalRealByItem[key] = *total;
    ready.insert(allocation.accountInstanceID);
    accountRealByInstance[allocation.accountInstanceID][key] = allocation.realAmount;
    ++holders[key];
  }

  std::vector<std::string> incompleteItems;
  for (const auto& [key, count] : holders) {
    if (count != expectedAccounts.size()) incompleteItems.push_back(key);
  }
  std::vector<foundation::AccountInstanceID> readyIDs;
  std::vector<foundation::AccountInstanceID> missingIDs;
  std::vector<foundation::AccountBatchExpectation> entries;
  for (const auto& account : expectedAccounts) {
    (ready.contains(account.instanceID) ? readyIDs : missingIDs).push_back(account.instanceID);
    entries.push_back(foundation::AccountBatchExpectation{account.instanceID, account.name});
  }
  const bool complete = !ready.empty() && incompleteItems.empty();
  return foundation::DistributionBatchGuard::fromInstances(
      std::string(batchID), std::string(period), std::move(entries), std::move(readyIDs), std::move(missingIDs),
      std::move(accountRealByInstance), std::move(totalRealByItem), complete, std::move(incompleteItems));
}

}  // namespace orv::assistant
