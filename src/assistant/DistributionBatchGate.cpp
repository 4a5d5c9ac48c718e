#include <set>
#include <unordered_set>

#include "assistant/AuthoritativeDistribution.h"
#include "foundation/CoreBettingError.h"

namespace orv::assistant {

using foundation::CoreBettingError;

namespace {

// What the plans and the evidence of one gate call add up to.
struct GateTotals {
  std::unordered_set<std::string> seen;                      // account-item keys
  std::map<std::string, std::set<std::int64_t>> sequences;   // split sequences by account-item key
  std::map<foundation::AccountInstanceID, foundation::ItemRealAmounts> byAccount;
  foundation::ItemRealAmounts byItem;

  void add(const foundation::AccountInstanceID& instance, const std::string& accountName,
           foundation::LotteryProduct product, foundation::Gameplay gameplay, const foundation::BetPlanItem& item) {
    const std::string guarded = guardedItemKey(product, gameplay, item.itemKey());
    const std::string accountItem = instance.rawValue() + "|" + guarded;
    const std::int64_t sequence = item.splitSequence();
    if (seen.insert(accountItem).second) {
      if (sequence > 0) sequences[accountItem] = {sequence};
    } else {
      const auto recorded = sequences.find(accountItem);
      if (sequence <= 0 || recorded == sequences.end() || !recorded->second.insert(sequence).second) {
        throw CoreBettingError(CoreBettingError::DuplicateItem{accountName, guarded});
      }
    }
    const auto invalidAmount = [&] {
      return CoreBettingError(CoreBettingError::InvalidRealAmount{accountName, guarded});
    };
    if (!(item.realAmount() > kit::Decimal())) throw invalidAmount();
    kit::Decimal& accountAmount = byAccount[instance][guarded];
    kit::Decimal& itemAmount = byItem[guarded];
    const auto accountSum = kit::Decimal::tryAdd(accountAmount, item.realAmount());
    const auto itemSum = kit::Decimal::tryAdd(itemAmount, item.realAmount());
    if (!accountSum || !itemSum) throw invalidAmount();
    accountAmount = *accountSum;
    itemAmount = *itemSum;
  }
};

bool provesSubmission(const SubmittedBatchEvidence& evidence) {
  return evidence.sendEvidence == SendEvidence::sent &&
         (evidence.status == ExecutionStatus::verified || evidence.status == ExecutionStatus::submittedUnverified);
}

template <class Map>
std::set<std::string> keysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

}  // namespace

void DistributionBatchGate::validate(const std::vector<foundation::BetPlan>& plans,
                                     const foundation::DistributionBatchGuard& guard,
                                     const std::vector<SubmittedBatchEvidence>& existingEvidence) {
  if (plans.empty()) throw CoreBettingError(CoreBettingError::EmptyPlan{});
  if (!guard.complete || guard.batchID.empty()) throw CoreBettingError(CoreBettingError::BatchNotComplete{});
  for (const auto& plan : plans) {
    if (plan.source != foundation::PlanSource::overview || plan.batchID != guard.batchID || !plan.batchGuard ||
        plan.batchGuard->batchID != guard.batchID) {
      throw CoreBettingError(CoreBettingError::MixedBatch{});
    }
  }

  const auto& entries = guard.expectedAccountEntries;
  std::map<foundation::AccountInstanceID, const foundation::AccountBatchExpectation*> byInstance;
  std::set<std::string> canonicalNames;
  bool repeatedInstance = false;
  bool repeatedName = false;
  for (const auto& entry : entries) {
    repeatedInstance = repeatedInstance || !byInstance.emplace(entry.accountInstanceID, &entry).second;
    repeatedName = repeatedName || !canonicalNames.insert(canonicalAccountName(entry.accountName)).second;
  }
  std::set<foundation::AccountInstanceID> guarded;
  for (const auto& [instance, amounts] : guard.accountRealByInstance) guarded.insert(instance);
  std::set<foundation::AccountInstanceID> expected;
  for (const auto& [instance, entry] : byInstance) expected.insert(instance);
  if (entries.empty() || repeatedInstance || repeatedName || guarded != expected) {
    throw CoreBettingError(CoreBettingError::InvalidExpectedAccountSet{});
  }

  GateTotals totals;
  CanonicalNameMemo names;
  for (const auto& plan : plans) {
    const auto found = byInstance.find(plan.accountInstanceID);
    if (found == byInstance.end()) throw CoreBettingError(CoreBettingError::UnexpectedAccount{plan.account});
    const foundation::AccountBatchExpectation& entry = *found->second;
    if (names.of(plan.account) != names.of(entry.accountName)) {
      throw CoreBettingError(CoreBettingError::AccountIdentityMismatch{plan.accountInstanceID.rawValue()});
    }
    if (plan.period != guard.period) throw CoreBettingError(CoreBettingError::MixedPeriodOrLottery{});
    for (const auto& item : plan.items) {
      totals.add(plan.accountInstanceID, entry.accountName, plan.lotteryProduct, plan.gameplay, item);
    }
  }

  // Accounts without plan items here may be proven by what was already submitted for them.
  for (const auto& entry : entries) {
    if (totals.byAccount.contains(entry.accountInstanceID)) continue;
    const std::string canonical = canonicalAccountName(entry.accountName);
    for (const auto& evidence : existingEvidence) {
      if (evidence.accountInstanceID != entry.accountInstanceID || canonicalAccountName(evidence.account) != canonical ||
          evidence.period != guard.period || evidence.batchID != guard.batchID || !provesSubmission(evidence)) {
        continue;
      }
      for (const auto& item : evidence.items) {
        totals.add(entry.accountInstanceID, entry.accountName, evidence.lotteryProduct, evidence.gameplay, item);
      }
    }
  }

  for (const auto& [accountItem, sequences] : totals.sequences) {
    const std::int64_t last = *sequences.rbegin();
    if (last < 2 || *sequences.begin() != 1 || static_cast<std::int64_t>(sequences.size()) != last) {
      throw CoreBettingError(CoreBettingError::DuplicateItem{"overview", accountItem});
    }
  }

  std::int64_t covered = 0;
  for (const auto& entry : entries) {
    const auto expectedAmounts = guard.accountRealByInstance.find(entry.accountInstanceID);
    const auto actualAmounts = totals.byAccount.find(entry.accountInstanceID);
    if (actualAmounts == totals.byAccount.end() || actualAmounts->second.empty()) {
      throw CoreBettingError(
          CoreBettingError::IncompleteAccounts{static_cast<std::int64_t>(entries.size()), covered});
    }
    const foundation::ItemRealAmounts none;
    const auto& wanted = expectedAmounts == guard.accountRealByInstance.end() ? none : expectedAmounts->second;
    if (keysOf(wanted) != keysOf(actualAmounts->second)) throw CoreBettingError(CoreBettingError::ItemSetMismatch{});
    for (const auto& [key, amount] : wanted) {
      const auto actual = actualAmounts->second.find(key);
      if (actual == actualAmounts->second.end() || !amountsEqual(actual->second, amount)) {
        throw CoreBettingError(CoreBettingError::AmountMismatch{entry.accountName, key});
      }
    }
    ++covered;
  }

  if (keysOf(totals.byItem) != keysOf(guard.totalRealByItem)) {
    throw CoreBettingError(CoreBettingError::ItemSetMismatch{});
  }
  for (const auto& [key, amount] : guard.totalRealByItem) {
    if (!amountsEqual(totals.byItem.at(key), amount)) {
      throw CoreBettingError(CoreBettingError::AmountMismatch{"overview", key});
    }
  }
}

}  // namespace orv::assistant
