#include "distribution/AccountDistributionSnapshot.h"

#include <array>
#include <utility>

#include "kit/Text.h"

namespace orv::distribution {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> parseSnapshotWord(const std::array<Enum, N>& all, std::string_view text) noexcept {
  for (const Enum value : all) {
    if (toString(value) == text) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(AccountConnectionState state) noexcept {
  switch (state) {
    case AccountConnectionState::loggedOut: return "loggedOut";
    case AccountConnectionState::online: return "online";
    case AccountConnectionState::disconnected: return "disconnected";
  }
  return "loggedOut";
}

std::optional<AccountConnectionState> parseAccountConnectionState(std::string_view text) noexcept {
  constexpr std::array all{AccountConnectionState::loggedOut, AccountConnectionState::online,
                           AccountConnectionState::disconnected};
  return parseSnapshotWord(all, text);
}

std::string_view toString(UserParticipationState state) noexcept {
  switch (state) {
    case UserParticipationState::enabled: return "enabled";
    case UserParticipationState::disabled: return "disabled";
  }
  return "enabled";
}

std::optional<UserParticipationState> parseUserParticipationState(std::string_view text) noexcept {
  constexpr std::array all{UserParticipationState::enabled, UserParticipationState::disabled};
  return parseSnapshotWord(all, text);
}

std::string_view toString(AccountDisplayFactsProjectionStatus status) noexcept {
  switch (status) {
    case AccountDisplayFactsProjectionStatus::currentValidated: return "current_validated";
    case AccountDisplayFactsProjectionStatus::lastKnownStale: return "last_known_stale";
  }
  return "current_validated";
}

std::optional<AccountDisplayFactsProjectionStatus> parseAccountDisplayFactsProjectionStatus(
    std::string_view text) noexcept {
  constexpr std::array all{AccountDisplayFactsProjectionStatus::currentValidated,
                           AccountDisplayFactsProjectionStatus::lastKnownStale};
  return parseSnapshotWord(all, text);
}

std::string_view toString(DistributionFreezeState state) noexcept {
  switch (state) {
    case DistributionFreezeState::collecting: return "collecting";
    case DistributionFreezeState::frozen: return "frozen";
  }
  return "collecting";
}

std::optional<DistributionFreezeState> parseDistributionFreezeState(std::string_view text) noexcept {
  constexpr std::array all{DistributionFreezeState::collecting, DistributionFreezeState::frozen};
  return parseSnapshotWord(all, text);
}

ManualAssistancePause::ManualAssistancePause(foundation::AccountActionIdentity identity, std::string_view reasonCode,
                                             kit::Instant pausedAt)
    : identity(std::move(identity)), reasonCode(kit::text::graphemePrefix(reasonCode, 64)), pausedAt(pausedAt) {}

AccountDisplayFactsProjection AccountDisplayFactsProjection::markedStale() const {
  AccountDisplayFactsProjection copy = *this;
  copy.status = AccountDisplayFactsProjectionStatus::lastKnownStale;
  return copy;
}

bool AccountDistributionSnapshot::hasValidatedDisplayFacts() const {
  if (!displayProjection) return false;
  const AccountDisplayFactsProjection& projection = *displayProjection;
  return projection.status == AccountDisplayFactsProjectionStatus::currentValidated &&
         projection.sourceIdentity == identity &&
         projection.requestKind == foundation::AccountFactsRequestKind::initialDisplay() &&
         projection.requestPhase.isSucceeded();
}

}  // namespace orv::distribution
