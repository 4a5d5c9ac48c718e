#include "foundation/AccountFactsValidator.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "kit/Text.h"

namespace orv::foundation::AccountFactsValidator {

namespace {

using enum AccountFactsValidationFailure;
using Failure = std::optional<AccountFactsValidationFailure>;

bool isBelowZero(const DecimalAmount& amount) { return amount.value().isNegative(); }

// The play identifiers of a product in their order, pointing into the product (no copies).
std::vector<const PlayID*> sortedPlays(const AccountProductFacts& product) {
  std::vector<const PlayID*> plays;
  plays.reserve(product.plays.size());
  for (const AccountPlayFacts& play : product.plays) plays.push_back(&play.playID);
  std::ranges::sort(plays, [](const PlayID* a, const PlayID* b) { return *a < *b; });
  return plays;
}

// The play identifiers of a product, sorted, or no value when one occurs twice.
std::optional<std::vector<const PlayID*>> distinctPlays(const AccountProductFacts& product) {
  auto plays = sortedPlays(product);
  if (std::ranges::adjacent_find(plays, [](const PlayID* a, const PlayID* b) { return *a == *b; }) != plays.end()) {
    return std::nullopt;
  }
  return plays;
}

// The index of the first play whose identifier occurs earlier in the product; the size when none.
std::size_t firstRepeatedPlay(const AccountProductFacts& product) {
  std::vector<std::size_t> order(product.plays.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    const PlayID& x = product.plays[a].playID;
    const PlayID& y = product.plays[b].playID;
    if (x != y) return x < y;
    return a < b;
  });
  std::size_t first = product.plays.size();
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (product.plays[order[i]].playID == product.plays[order[i - 1]].playID) first = std::min(first, order[i]);
  }
  return first;
}

constexpr auto dereferenced = [](const PlayID* playID) -> const PlayID& { return *playID; };

Failure validateCommon(const AccountPlatformFacts& facts) {
  if (kit::text::isBlank(facts.memberAccount)) return emptyMemberAccount;
  if (kit::text::isBlank(facts.creditType)) return emptyCreditType;
  if (isBelowZero(facts.platformQuota)) return invalidFinancialValue;
  if (isBelowZero(facts.unsettledAmount)) return invalidFinancialValue;
  for (const auto& [key, product] : facts.products) {
    if (key != product.productID) return productIdentifierMismatch;
    if (!product.totalPeriodLimit) return missingTotalPeriodLimit;
    if (isBelowZero(*product.totalPeriodLimit)) return invalidFinancialValue;
    // In page order: the first play listed again, or an earlier play with a negative limit, decides.
    const std::size_t repeated = firstRepeatedPlay(product);
    for (std::size_t i = 0; i < product.plays.size(); ++i) {
      const AccountPlayFacts& play = product.plays[i];
      if (i == repeated) return duplicatePlay;
      if (isBelowZero(play.singleLimit)) return invalidFinancialValue;
      if (isBelowZero(play.periodLimit)) return invalidFinancialValue;
    }
  }
  return std::nullopt;
}

// Every comparison below is written as "fails unless the sound condition holds", so that a time
// that is not a number never passes a check.
bool observedBeforeStart(kit::Instant observedAt, kit::Instant startedAt, double skew) {
  return !(observedAt >= startedAt.plus(-skew));
}

bool observedAfterCompletion(kit::Instant observedAt, kit::Instant completedAt, double skew) {
  return !(observedAt <= completedAt.plus(skew));
}

}  // namespace

Failure validateDisplayFacts(const AccountPlatformFacts& facts, const AccountPlatformFactsContract& contract) {
  if (!contract.isStructurallyValid()) return invalidPlatformContract;
  if (const Failure failure = validateCommon(facts)) return failure;

  const auto& expected = contract.expectedPlaysByProduct;
  for (const auto& entry : expected) {
    if (!facts.products.contains(entry.first)) return missingProduct;
  }
  if (facts.products.size() != expected.size()) return unexpectedProduct;

  for (const auto& [productID, expectedPlays] : expected) {
    const auto product = facts.products.find(productID);
    if (product == facts.products.end()) return missingProduct;
    const auto plays = distinctPlays(product->second);
    if (!plays) return duplicatePlay;
    if (!std::ranges::includes(*plays, expectedPlays, std::less<>(), dereferenced)) return missingPlay;
    if (plays->size() != expectedPlays.size()) return unexpectedPlay;
  }
  return std::nullopt;
}

Failure validateDisplayFacts(const AccountPlatformFacts& facts, const AccountPlatformFactsContract& contract,
                             kit::Instant requestStartedAt, kit::Instant completedAt,
                             const AccountExecutionFreshnessPolicy& freshness) {
  if (const Failure failure = validateDisplayFacts(facts, contract)) return failure;
  if (!freshness.isStructurallyValid()) return requestTimelineMismatch;
  if (!(completedAt >= requestStartedAt)) return requestTimelineMismatch;
  if (observedBeforeStart(facts.observedAt, requestStartedAt, freshness.maximumClockSkew)) {
    return observedBeforeRequest;
  }
  if (observedAfterCompletion(facts.observedAt, completedAt, freshness.maximumClockSkew)) return observedInFuture;
  if (!(facts.observedAt.plus(freshness.ttl) > completedAt)) return expiredBeforeCompletion;
  return std::nullopt;
}

Failure validateExecutionLease(const AccountExecutionFactsLease& lease,
                               const AccountSessionIdentity& expectedIdentity, const PeriodID& targetPeriod,
                               const std::optional<AccountFactsRequestState>& currentRequest,
                               const AccountPlatformFactsContract& platformContract, kit::Instant now) {
  if (!expectedIdentity.isStructurallyValid() || !lease.identity.isStructurallyValid()) return invalidIdentity;
  if (lease.identity != expectedIdentity) return identityMismatch;
  if (lease.targetPeriod != targetPeriod) return periodMismatch;
  if (!currentRequest) return requestMismatch;

  const AccountFactsRequest& request = currentRequest->request;
  if (!request.identity.isStructurallyValid()) return invalidIdentity;
  if (request.identity != expectedIdentity) return identityMismatch;
  if (request.requestID != lease.requestID) return requestMismatch;
  const PeriodID* requestPeriod = request.kind.executionPeriod();
  if (requestPeriod == nullptr || *requestPeriod != targetPeriod) return requestKindMismatch;
  if (!request.executionRequirements || *request.executionRequirements != lease.requirements) {
    return requestMismatch;
  }
  if (!request.isStructurallyValid()) return requestKindMismatch;
  if (!currentRequest->phase.isSucceeded()) return requestNotSucceeded;
  if (request.startedAt != lease.requestStartedAt) return requestTimelineMismatch;
  if (!currentRequest->completedAt || *currentRequest->completedAt != lease.completedAt ||
      !(lease.completedAt >= lease.requestStartedAt) || !(lease.completedAt <= now)) {
    return requestTimelineMismatch;
  }

  const AccountExecutionFactsRequirements& requirements = lease.requirements;
  if (!requirements.isValid(platformContract)) return invalidExecutionRequirements;

  const AccountPlatformFacts& facts = lease.facts;
  if (const Failure failure = validateCommon(facts)) return failure;
  for (const auto& entry : facts.products) {
    if (!platformContract.expectedPlaysByProduct.contains(entry.first)) return unexpectedProduct;
  }
  for (const auto& [productID, requiredPlays] : requirements.playsByProduct) {
    const auto product = facts.products.find(productID);
    if (product == facts.products.end()) return missingProduct;
    const auto plays = distinctPlays(product->second);
    if (!plays) return duplicatePlay;
    const auto expected = platformContract.expectedPlaysByProduct.find(productID);
    if (expected == platformContract.expectedPlaysByProduct.end() ||
        !std::ranges::includes(expected->second, *plays, std::less<>(), std::identity(), dereferenced)) {
      return unexpectedPlay;
    }
    if (!std::ranges::includes(*plays, requiredPlays, std::less<>(), dereferenced)) return missingPlay;
  }

  const double skew = requirements.freshness.maximumClockSkew;
  if (observedBeforeStart(facts.observedAt, lease.requestStartedAt, skew)) return observedBeforeRequest;
  if (observedAfterCompletion(facts.observedAt, lease.completedAt, skew)) return observedInFuture;
  const kit::Instant expiry = facts.observedAt.plus(requirements.freshness.ttl);
  if (!(expiry > lease.completedAt)) return expiredBeforeCompletion;
  if (lease.validUntil != expiry) return leaseExpiryMismatch;
  if (!(now <= lease.validUntil)) return leaseExpired;
  return std::nullopt;
}

}  // namespace orv::foundation::AccountFactsValidator
