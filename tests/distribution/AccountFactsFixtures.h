#pragma once

// Builders of account facts, sessions and snapshots for the distribution tests.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "distribution/AccountDistributionSnapshot.h"
#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/DecimalAmount.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"
#include "kit/VirtualClock.h"

namespace orv::distribution::facts_fixtures {

using foundation::AccountActionIdentity;
using foundation::AccountExecutionFactsLease;
using foundation::AccountExecutionFactsRequirements;
using foundation::AccountExecutionFreshnessPolicy;
using foundation::AccountFactsEnvelope;
using foundation::AccountFactsRequest;
using foundation::AccountFactsRequestKind;
using foundation::AccountFactsRequestPhase;
using foundation::AccountFactsRequestState;
using foundation::AccountID;
using foundation::AccountPlatformFacts;
using foundation::AccountPlatformFactsContract;
using foundation::AccountSessionIdentity;
using foundation::ActionID;
using foundation::PeriodID;
using foundation::RequestID;
using foundation::SessionInstanceID;
using foundation::UserID;

// The virtual clock's start, 2025-01-01T00:00:00Z.
inline constexpr kit::Instant kStart = kit::VirtualClock::kDefaultStart;

inline kit::Instant at(double secondsAfterStart) { return kStart.plus(secondsAfterStart); }

// A UUID whose 16 bytes are all `fill`; its upper-case text orders as the fill does.
inline kit::Uuid filledUuid(std::uint8_t fill) {
  kit::Uuid::Bytes bytes;
  bytes.fill(fill);
  return kit::Uuid(bytes);
}

// A UUID that counts: its last eight bytes hold `n`, the first byte `prefix`.
inline kit::Uuid countedUuid(std::uint64_t n, std::uint8_t prefix = 0x40) {
  kit::Uuid::Bytes bytes{};
  bytes[0] = prefix;
  for (int i = 0; i < 8; ++i) bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return kit::Uuid(bytes);
}

inline UserID theUser() { return UserID(filledUuid(0xA1)); }
inline UserID otherUser() { return UserID(filledUuid(0xA2)); }
inline AccountID accountA() { return AccountID(filledUuid(0xB2)); }
inline AccountID accountB() { return AccountID(filledUuid(0xC3)); }
inline RequestID requestNumber(std::uint64_t n) { return RequestID(countedUuid(n, 0x50)); }
inline ActionID actionNumber(std::uint64_t n) { return ActionID(countedUuid(n, 0x60)); }

inline AccountSessionIdentity sessionOf(AccountID account, std::uint64_t generation, std::uint8_t instance = 1,
                                        UserID user = theUser()) {
  return AccountSessionIdentity{user, account, generation,
                                SessionInstanceID(countedUuid(generation * 256 + instance, 0x70))};
}
inline AccountSessionIdentity session(std::uint64_t generation = 1, std::uint8_t instance = 1) {
  return sessionOf(accountA(), generation, instance);
}

template <class Identifier>
Identifier textID(std::string_view value) {
  auto id = Identifier::make(value);
  if (!id) throw std::invalid_argument("blank identifier in test");
  return *id;
}
inline PeriodID period(std::string_view value) { return textID<PeriodID>(value); }
inline foundation::ProductID product(std::string_view value) { return textID<foundation::ProductID>(value); }
inline foundation::PlayID play(std::string_view value) { return textID<foundation::PlayID>(value); }

inline foundation::DecimalAmount amount(std::string_view text) {
  auto value = kit::Decimal::parse(text);
  if (!value) throw std::invalid_argument("bad decimal in test");
  return foundation::DecimalAmount(*value);
}

inline AccountPlatformFactsContract contract() {
  return AccountPlatformFactsContract{{{product("orvane20"), {play("sum.13"), play("big")}}}};
}

inline AccountPlatformFacts factsObservedAt(kit::Instant observedAt) {
  foundation::AccountProductFacts productFacts{product("orvane20"), amount("50000"), {}};
  for (const char* p : {"sum.13", "big"}) {
    productFacts.plays.push_back(foundation::AccountPlayFacts{play(p), amount("500"), amount("2000"), amount("9.8"),
                                                              std::nullopt});
  }
  AccountPlatformFacts facts{"m01", "credit", amount("100"), amount("0"), {}, observedAt, std::nullopt, std::nullopt};
  facts.products.emplace(product("orvane20"), std::move(productFacts));
  return facts;
}

inline AccountExecutionFactsRequirements requirements(double ttl = 120, double skew = 5) {
  return AccountExecutionFactsRequirements{{{product("orvane20"), {play("sum.13")}}},
                                           AccountExecutionFreshnessPolicy{ttl, skew}};
}

inline AccountFactsRequest executionRequest(RequestID id, AccountSessionIdentity identity, PeriodID target,
                                            kit::Instant startedAt,
                                            AccountExecutionFactsRequirements required = requirements()) {
  return AccountFactsRequest{id, std::move(identity), AccountFactsRequestKind::execution(std::move(target)),
                             std::move(required), startedAt};
}

inline AccountFactsRequest displayRequest(RequestID id, AccountSessionIdentity identity, kit::Instant startedAt) {
  return AccountFactsRequest{id, std::move(identity), AccountFactsRequestKind::initialDisplay(), std::nullopt,
                             startedAt};
}

// A succeeded execution read of `identity` for `target`, started at `startedAt`, completed and
// observed at `completedAt`, and the lease it gives.
struct ExecutionRead {
  AccountFactsRequestState state;
  AccountExecutionFactsLease lease;
};

inline ExecutionRead succeededExecutionRead(const AccountSessionIdentity& identity, const PeriodID& target,
                                            kit::Instant startedAt, kit::Instant completedAt,
                                            RequestID id = requestNumber(1)) {
  auto request = executionRequest(id, identity, target, startedAt);
  const auto required = *request.executionRequirements;
  AccountFactsRequestState state{request, AccountFactsRequestPhase::succeeded(), completedAt};
  AccountExecutionFactsLease lease{identity,  target,      id, required, factsObservedAt(completedAt), startedAt,
                                   completedAt, completedAt.plus(required.freshness.ttl)};
  return {std::move(state), std::move(lease)};
}

// A fresh, online, enabled snapshot of `identity` with nothing read yet.
inline AccountDistributionSnapshot onlineSnapshot(const AccountSessionIdentity& identity) {
  return AccountDistributionSnapshot{identity,     AccountConnectionState::online, UserParticipationState::enabled,
                                     std::nullopt, std::nullopt,                   std::nullopt,
                                     contract(),   std::nullopt,                   std::nullopt};
}

inline ManualAssistancePause pauseOf(const AccountSessionIdentity& identity, std::string_view target,
                                     kit::Instant pausedAt, std::uint64_t action = 1) {
  return ManualAssistancePause(AccountActionIdentity{actionNumber(action), identity, period(target)},
                               "submission_pending_manual", pausedAt);
}

// A validated display projection of `identity` made from a read started at `startedAt`, completed
// and observed at `completedAt`, fresh for `ttl` seconds.
inline AccountDisplayFactsProjection displayProjectionOf(const AccountSessionIdentity& identity, RequestID id,
                                                         kit::Instant startedAt, kit::Instant completedAt,
                                                         double ttl = 300) {
  return AccountDisplayFactsProjection{identity,
                                       id,
                                       AccountFactsRequestKind::initialDisplay(),
                                       AccountFactsRequestPhase::succeeded(),
                                       startedAt,
                                       completedAt,
                                       completedAt,
                                       completedAt.plus(ttl),
                                       AccountDisplayFactsProjectionStatus::currentValidated,
                                       factsObservedAt(completedAt)};
}

}  // namespace orv::distribution::facts_fixtures
