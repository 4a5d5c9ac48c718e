#include <algorithm>
#include <set>

#include "distribution/DistributionAllocatorDetail.h"
#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionLedgerFieldContract.h"
#include "distribution/DistributionStableIdentity.h"
#include "foundation/AccountFactsValidator.h"

namespace orv::distribution::DistributionAllocator {

namespace {

std::string allocationErrorCode(DistributionAllocationFailureReason reason) { return std::string(toString(reason)); }

using Kind = DistributionLedgerDecimalKind;
using Reason = DistributionAccountExclusionReason;
namespace pmath = DistributionDecimalMath;

bool storable(const kit::Decimal& value, Kind kind) { return DistributionLedgerFieldContract::accepts(value, kind); }

// The product, or none when it cannot be computed: the failure is the cell's, when a cell needs it.
std::optional<kit::Decimal> scaled(const kit::Decimal& value, const std::optional<kit::Decimal>& ratio) {
  if (!ratio) return std::nullopt;
  try {
    return pmath::multiply(value, *ratio);
  } catch (const DistributionDecimalMathError&) {
    return std::nullopt;
  }
}

// The market letter of an account's market code: "0"-"3" and "A"-"D"; none for any other text.
std::optional<std::string> marketLetterOf(const std::optional<std::string>& code) {
  if (!code || code->size() != 1) return std::nullopt;
  switch ((*code)[0]) {
    case '0':
    case 'A':
      return "A";
    case '1':
    case 'B':
      return "B";
    case '2':
    case 'C':
      return "C";
    case '3':
    case 'D':
      return "D";
    default:
      return std::nullopt;
  }
}

// The plays of one account's facts mostly repeat a few odds, rebates and limits: the results of the
// checks and the scaling of each distinct value are kept, keyed by the value's exact representation
// (coefficient, exponent and sign, so that 9.8 and 9.80 stay apart), for the account being prepared.
class FactsMemo {
 public:
  explicit FactsMemo(const std::optional<kit::Decimal>& ratio) : ratio_(ratio) {}

  bool check(const kit::Decimal& value, Kind kind) {
    for (const Checked& c : checked_) {
      if (c.kind == kind && same(c.value, value)) return c.result;
    }
    const bool result = storable(value, kind);
    if (checked_.size() < kLimit) checked_.push_back(Checked{value, kind, result});
    return result;
  }

  std::optional<kit::Decimal> scale(const kit::Decimal& value) {
    for (const Scaled& c : scaled_) {
      if (same(c.value, value)) return c.result;
    }
    std::optional<kit::Decimal> result = scaled(value, ratio_);
    if (scaled_.size() < kLimit) scaled_.push_back(Scaled{value, result});
    return result;
  }

 private:
  static constexpr std::size_t kLimit = 32;
  struct Checked {
    kit::Decimal value;
    Kind kind;
    bool result;
  };
  struct Scaled {
    kit::Decimal value;
    std::optional<kit::Decimal> result;
  };
  static bool same(const kit::Decimal& a, const kit::Decimal& b) noexcept {
    return a.isNaN() == b.isNaN() && a.isNegative() == b.isNegative() && a.exponent() == b.exponent() &&
           a.coefficient() == b.coefficient();
  }

  const std::optional<kit::Decimal>& ratio_;
  std::vector<Checked> checked_;
  std::vector<Scaled> scaled_;
};

// The checks of one play's facts, in their order.
std::optional<Reason> playExclusion(const foundation::AccountPlayFacts& play, FactsMemo& memo) {
  if (!play.odds) return Reason::missingOdds;
  if (!memo.check(play.odds->value(), Kind::odds)) return Reason::invalidOdds;
  if (!play.rebate) return Reason::missingRebate;
  if (!memo.check(play.rebate->value(), Kind::rebate)) return Reason::invalidRebate;
  if (!memo.check(play.singleLimit.value(), Kind::moneyNonnegative) ||
      !memo.check(play.periodLimit.value(), Kind::moneyNonnegative)) {
    return Reason::invalidLimit;
  }
  return std::nullopt;
}

}  // namespace

AllocationError::AllocationError(DistributionAllocationFailureReason reason,
                                 std::vector<DistributionAccountExclusion> exclusions)
    : kit::Error(allocationErrorCode(reason)), reason_(reason), exclusions_(std::move(exclusions)) {}

bool isExecutionFactFailure(DistributionAccountExclusionReason reason) noexcept {
  using enum DistributionAccountExclusionReason;
  switch (reason) {
    case missingProduct:
    case missingPlay:
    case missingOdds:
    case invalidOdds:
    case missingRebate:
    case invalidRebate:
    case invalidLimit:
    case invalidExecutionFacts:
      return true;
    default:
      return false;
  }
}

std::string uuidText(const foundation::AccountID& accountID) { return accountID.rawValue().lowerString(); }

// The lower-case text of two UUIDs orders as their bytes do (fixed-width hexadecimal, '0'-'9' before
// 'a'-'f', hyphens at the same places), so the bytes are compared without building the texts.
bool accountOrder(const AccountDistributionSnapshot& a, const AccountDistributionSnapshot& b) noexcept {
  return a.identity.accountID < b.identity.accountID;
}

PreparedAccount::PreparedAccount(AccountDistributionSnapshot accountSnapshot,
                                 foundation::AccountExecutionFactsLease accountLease,
                                 DistributionAccountAllocationSettings accountSettings)
    : snapshot(std::move(accountSnapshot)),
      lease(std::make_shared<const foundation::AccountExecutionFactsLease>(std::move(accountLease))),
      settings(std::move(accountSettings)) {
  prepareFacts();
}

PreparedAccount::PreparedAccount(const AccountDistributionSnapshot& source,
                                 const foundation::AccountExecutionFactsLease* accountLease,
                                 DistributionAccountAllocationSettings accountSettings)
    // An aliasing pointer without an owner: the lease stays where it is.
    : snapshot{source.identity,
               source.connection,
               source.userParticipation,
               source.manualAssistance,
               std::nullopt,
               std::nullopt,
               {},
               std::nullopt,
               std::nullopt,
               source.connectionRevision,
               source.userParticipationRevision,
               source.manualAssistanceRevision,
               source.updatedAt},
      lease(std::shared_ptr<void>(), accountLease),
      settings(std::move(accountSettings)) {
  prepareFacts();
}

void PreparedAccount::prepareFacts() {
  const foundation::AccountPlatformFacts& facts = lease->facts;
  marketLetter = marketLetterOf(facts.marketCode);
  try {
    ratio = pmath::divide(settings.actualShare.value(), pmath::ten);
  } catch (const DistributionDecimalMathError&) {
  }
  quotaRoom = scaled(facts.platformQuota.value(), ratio);
  const bool quotaStorable = storable(facts.platformQuota.value(), Kind::moneyNonnegative);

  FactsMemo memo(ratio);
  products.reserve(facts.products.size());
  for (const auto& [productID, productFacts] : facts.products) {
    PreparedProduct& product = products.emplace_back();
    product.productID = &productID;
    if (productFacts.productID != productID) {
      product.exclusion = Reason::invalidExecutionFacts;
      continue;
    }
    if (!productFacts.totalPeriodLimit) {
      product.exclusion = Reason::invalidLimit;
      continue;
    }
    if (!quotaStorable || !storable(productFacts.totalPeriodLimit->value(), Kind::moneyNonnegative)) {
      product.exclusion = Reason::invalidLimit;
      continue;
    }
    product.totalRoom = scaled(productFacts.totalPeriodLimit->value(), ratio);
    product.plays.reserve(productFacts.plays.size());
    for (const foundation::AccountPlayFacts& playFacts : productFacts.plays) {
      // The first listing of a play counts.
      const auto [entry, inserted] = product.plays.try_emplace(&playFacts.playID);
      if (!inserted) continue;
      PreparedPlay& play = entry->second;
      play.facts = &playFacts;
      play.exclusion = playExclusion(playFacts, memo);
      if (play.exclusion) continue;
      play.periodRoom = memo.scale(playFacts.periodLimit.value());
      play.singleRoom = memo.scale(playFacts.singleLimit.value());
    }
  }
}

const PreparedProduct* PreparedAccount::product(const foundation::ProductID& productID) const noexcept {
  for (const PreparedProduct& product : products) {
    if (*product.productID == productID) return &product;
  }
  return nullptr;
}

DistributionAccountExclusionReason exclusionReason(foundation::AccountFactsValidationFailure failure) noexcept {
  using F = foundation::AccountFactsValidationFailure;
  using R = DistributionAccountExclusionReason;
  switch (failure) {
    case F::invalidFinancialValue:
    case F::missingTotalPeriodLimit:
      return R::invalidLimit;
    case F::missingProduct:
      return R::missingProduct;
    case F::missingPlay:
      return R::missingPlay;
    case F::invalidIdentity:
    case F::identityMismatch:
      return R::sessionMismatch;
    case F::periodMismatch:
      return R::periodMismatch;
    case F::requestMismatch:
    case F::requestKindMismatch:
    case F::requestNotSucceeded:
      return R::missingExecutionFacts;
    case F::expiredBeforeCompletion:
    case F::leaseExpired:
      return R::expiredExecutionFacts;
    default:
      return R::invalidExecutionFacts;
  }
}

PreparedAccounts prepareAccounts(const DistributionAllocatorRequest& request) {
  std::vector<const AccountDistributionSnapshot*> ordered;
  ordered.reserve(request.accounts.size());
  for (const auto& snapshot : request.accounts) ordered.push_back(&snapshot);
  stableOrder(ordered, [](const auto* a, const auto* b) { return accountOrder(*a, *b); });

  PreparedAccounts result;
  result.accounts.reserve(ordered.size());
  std::optional<foundation::UserID> expectedUser;
  std::set<foundation::AccountID> seen;
  const auto& settings = request.settings;
  for (const AccountDistributionSnapshot* snapshot : ordered) {
    const foundation::AccountID& accountID = snapshot->identity.accountID;
    auto exclude = [&](DistributionAccountExclusionReason reason) {
      result.exclusions.push_back(DistributionAccountExclusion{accountID, reason});
    };
    if (!seen.insert(accountID).second) {
      result.failure = DistributionAllocationFailureReason::invalidPlanIdentity;
      continue;
    }
    if (!expectedUser) {
      expectedUser = snapshot->identity.userID;
    } else if (snapshot->identity.userID != *expectedUser) {
      result.failure = DistributionAllocationFailureReason::invalidPlanIdentity;
      continue;
    }
    if (snapshot->connection != AccountConnectionState::online) {
      exclude(DistributionAccountExclusionReason::loggedOut);
      continue;
    }
    if (snapshot->userParticipation != UserParticipationState::enabled) {
      exclude(DistributionAccountExclusionReason::userDisabled);
      continue;
    }
    if (snapshot->manualAssistance) {
      exclude(DistributionAccountExclusionReason::manualAssistancePaused);
      continue;
    }
    if (!snapshot->executionFacts) {
      exclude(DistributionAccountExclusionReason::missingExecutionFacts);
      continue;
    }
    if (const auto failure = foundation::AccountFactsValidator::validateExecutionLease(
            *snapshot->executionFacts, snapshot->identity, request.plan.targetPeriod, snapshot->executionRequest,
            snapshot->platformFactsContract, request.evaluatedAt)) {
      exclude(exclusionReason(*failure));
      continue;
    }
    const auto accountSettings = settings.accounts.find(accountID);
    if (accountSettings == settings.accounts.end() || !(accountSettings->second.actualShare.value() > 0) ||
        accountSettings->second.actualShare.value() > 10) {
      result.failure = DistributionAllocationFailureReason::invalidActualShare;
      continue;
    }
    if (const auto& minimum = accountSettings->second.minimumActualQuota) {
      try {
        const kit::Decimal actualQuota = DistributionDecimalMath::divide(
            DistributionDecimalMath::multiply(snapshot->executionFacts->facts.platformQuota.value(),
                                              accountSettings->second.actualShare.value()),
            DistributionDecimalMath::ten);
        if (actualQuota < minimum->value()) {
          exclude(DistributionAccountExclusionReason::belowMinimumQuota);
          continue;
        }
      } catch (const DistributionDecimalMathError&) {
        // A quota that cannot be computed excludes nothing here.
      }
    }
    result.accounts.emplace_back(*snapshot, &*snapshot->executionFacts, accountSettings->second);
  }
  return result;
}

}  // namespace orv::distribution::DistributionAllocator
