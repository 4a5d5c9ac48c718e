#pragma once

// Refreshes the shown facts of the user's online betting accounts after each draw while distribution
// is stopped, until two readings of an account agree.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "executor/V3DistributionCenterPorts.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Actor.h"
#include "kit/Instant.h"

namespace orv::executor {

// An actor held by shared_ptr; a pass keeps it alive while it runs. The hub does the reading, the time
// limit, the validation and the storing of the facts; this actor chooses the accounts and keeps the
// per-account bookkeeping.
class V3IdleAccountRefresh final : public kit::Actor, public std::enable_shared_from_this<V3IdleAccountRefresh> {
 public:
  // What a pass needs of the facts hub.
  struct Hub {
    std::function<asio::awaitable<bool>()> canRefreshIdleDisplay;
    std::function<asio::awaitable<std::uint64_t>()> idleDisplayGeneration;
    std::function<asio::awaitable<std::optional<foundation::AccountPlatformFacts>>(
        foundation::AccountID, kit::Clock::Duration, V3AccountFactsReader)>
        refreshIdleDisplay;
    // Every snapshot of the hub's store, in ascending order of the account's UUID text.
    std::function<asio::awaitable<std::vector<distribution::AccountDistributionSnapshot>>()> allSnapshots;

    static Hub of(const V3AccountFactsHubPort& hub);
  };

  // How long the hub may take for one account's read.
  static constexpr kit::Clock::Duration kReadTimeLimit = std::chrono::seconds(5);

  static std::shared_ptr<V3IdleAccountRefresh> create(asio::any_io_executor executor, Hub hub,
                                                      V3DistributionCenterPorts::SessionReader reader);

  // One pass for the drawn period: every online account not settled, not refreshed since `drawnAt` and
  // not waiting for its first display read is read once, all at the same time. Never fails; a pass
  // that finds its caller cancelled or the hub's idle permission changed uses none of its results.
  asio::awaitable<void> refresh(std::int64_t period, kit::Instant drawnAt);

  // The facts with `observedAt` set to the distant past: two readings are equal when these are.
  static foundation::AccountPlatformFacts comparable(foundation::AccountPlatformFacts facts);

 private:
  V3IdleAccountRefresh(asio::any_io_executor executor, Hub hub, V3DistributionCenterPorts::SessionReader reader);

  struct State {
    foundation::AccountSessionIdentity identity;
    std::uint64_t connectionRevision = 0;
    std::uint64_t participationRevision = 0;
    std::optional<foundation::AccountPlatformFacts> previous;  // comparable form
    bool hasRead = false;
    bool settled = false;
  };
  using Result = std::pair<foundation::AccountID, std::optional<foundation::AccountPlatformFacts>>;

  asio::awaitable<void> doRefresh(std::shared_ptr<V3IdleAccountRefresh> self, std::int64_t period,
                                  kit::Instant drawnAt);
  static asio::awaitable<std::optional<Result>> readOne(Hub hub, foundation::AccountID accountID, V3AccountFactsReader reader);
  static std::optional<foundation::AccountPlatformFacts> shownFacts(
      const distribution::AccountDistributionSnapshot& snapshot);

  const Hub hub_;
  const V3DistributionCenterPorts::SessionReader reader_;

  // On the strand only.
  std::map<foundation::AccountID, State> states_;
  std::optional<std::uint64_t> generation_;
  std::optional<std::int64_t> lastPeriod_;
};

}  // namespace orv::executor
