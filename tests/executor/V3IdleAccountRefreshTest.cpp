#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "distribution/AccountFactsFixtures.h"
#include "executor/ExecutorTestSupport.h"
#include "executor/V3IdleAccountRefresh.h"
#include "kit/Task.h"

namespace orv::executor {
namespace {

namespace ff = distribution::facts_fixtures;
using test::executor::runOn;

// The facts hub as a pass sees it: a scripted store, permission, generation and readings.
struct IdleHubScript {
  bool allowed = true;
  std::uint64_t generation = 7;
  std::vector<distribution::AccountDistributionSnapshot> snapshots;
  std::map<foundation::AccountID, std::optional<foundation::AccountPlatformFacts>> readings;
  std::vector<foundation::AccountID> reads;                 // every account read, in call order
  std::function<void()> duringRead;                         // runs inside every read
};

V3IdleAccountRefresh::Hub idleHubOf(std::shared_ptr<IdleHubScript> script) {
  V3IdleAccountRefresh::Hub hub;
  hub.canRefreshIdleDisplay = [script]() -> asio::awaitable<bool> { co_return script->allowed; };
  hub.idleDisplayGeneration = [script]() -> asio::awaitable<std::uint64_t> { co_return script->generation; };
  hub.allSnapshots = [script]() -> asio::awaitable<std::vector<distribution::AccountDistributionSnapshot>> {
    co_return script->snapshots;
  };
  hub.refreshIdleDisplay = [script](foundation::AccountID id, kit::Clock::Duration limit, V3AccountFactsReader reader)
      -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
    EXPECT_EQ(limit, std::chrono::seconds(5));
    EXPECT_TRUE(static_cast<bool>(reader));
    script->reads.push_back(id);
    if (script->duringRead) script->duringRead();
    const auto found = script->readings.find(id);
    co_return found == script->readings.end() ? std::nullopt : found->second;
  };
  return hub;
}

foundation::AccountPlatformFacts idleFacts(const std::string& quota, double observedAfterStart) {
  auto facts = ff::factsObservedAt(ff::at(observedAfterStart));
  facts.platformQuota = ff::amount(quota);
  return facts;
}

// An online snapshot whose display was last completed at `completedAt` (none: no display yet), showing
// a quota of `quota`.
distribution::AccountDistributionSnapshot idleSnapshot(const foundation::AccountSessionIdentity& identity,
                                                       std::optional<double> completedAt, const std::string& quota = "100") {
  auto snapshot = ff::onlineSnapshot(identity);
  if (completedAt) {
    auto projection = ff::displayProjectionOf(identity, ff::requestNumber(1), ff::at(*completedAt - 1), ff::at(*completedAt));
    projection.facts = idleFacts(quota, *completedAt);
    snapshot.displayProjection = projection;
  }
  return snapshot;
}

class V3IdleAccountRefreshTest : public ::testing::Test {
 protected:
  std::shared_ptr<IdleHubScript> script_ = std::make_shared<IdleHubScript>();
  boost::asio::io_context io_;
  std::shared_ptr<V3IdleAccountRefresh> refresh_ = V3IdleAccountRefresh::create(
      io_.get_executor(), idleHubOf(script_),
      [](foundation::AccountID) -> V3AccountFactsReader {
        return []() -> asio::awaitable<foundation::AccountPlatformFacts> { co_return ff::factsObservedAt(ff::at(0)); };
      });
  const foundation::AccountSessionIdentity a_ = ff::sessionOf(ff::accountA(), 1);
  const foundation::AccountSessionIdentity b_ = ff::sessionOf(ff::accountB(), 1);
  const double drawnAt_ = 100;

  // One pass; returns the accounts it read.
  std::vector<foundation::AccountID> pass(std::int64_t period, double drawnAt = 100) {
    script_->reads.clear();
    runOn(io_, refresh_->refresh(period, ff::at(drawnAt)));
    return script_->reads;
  }
  using IDs = std::vector<foundation::AccountID>;
};

TEST_F(V3IdleAccountRefreshTest, EachPeriodGetsOnePassAndOnlyWhileTheHubAllowsIt) {
  script_->snapshots = {idleSnapshot(a_, 50)};
  script_->readings[a_.accountID] = std::nullopt;  // the read delivers nothing: the account stays a candidate

  script_->allowed = false;
  EXPECT_TRUE(pass(101).empty());
  script_->allowed = true;
  EXPECT_EQ(pass(101), IDs{a_.accountID}) << "a forbidden pass does not use up its period";
  EXPECT_TRUE(pass(101).empty()) << "a second call for the same period";
  EXPECT_TRUE(pass(100).empty()) << "an older period";
  EXPECT_EQ(pass(102), IDs{a_.accountID});

  // A change of the hub's permission (its generation) forgets everything: any period is taken again.
  script_->generation = 8;
  EXPECT_EQ(pass(90), IDs{a_.accountID});
}

TEST_F(V3IdleAccountRefreshTest, AnAccountSettlesOnceTwoReadingsAgree) {
  // A: its display shows quota 100; the reading equals it apart from the time: settled at once.
  // B: no display yet; the first reading has no base, the second equal one settles it.
  script_->snapshots = {idleSnapshot(a_, 50, "100"), idleSnapshot(b_, std::nullopt)};
  script_->readings[a_.accountID] = idleFacts("100", 130);
  script_->readings[b_.accountID] = idleFacts("300", 130);
  EXPECT_EQ(pass(101), (IDs{a_.accountID, b_.accountID}));
  EXPECT_EQ(pass(102), IDs{b_.accountID});
  EXPECT_TRUE(pass(103).empty());

  // A new connection revision makes a new state: read again until it settles again.
  script_->snapshots[0].connectionRevision = 4;
  script_->readings[a_.accountID] = idleFacts("90", 150);
  EXPECT_EQ(pass(104), IDs{a_.accountID}) << "the reading differs from the display";
  EXPECT_EQ(pass(105), IDs{a_.accountID});
  EXPECT_TRUE(pass(106).empty());
}

TEST_F(V3IdleAccountRefreshTest, AccountsRefreshedSinceTheDrawOrStillOnTheirFirstReadAreSkipped) {
  struct Case {
    const char* name;
    std::optional<double> completedAt;
    bool initialInFlight;
    bool online;
    bool read;
  };
  const Case cases[] = {
      {"completed exactly at the draw", 100, false, true, false},
      {"completed after the draw", 101, false, true, false},
      {"completed a second before the draw", 99, false, true, true},
      {"no display yet", std::nullopt, false, true, true},
      {"first display read in flight", std::nullopt, true, true, false},
      {"offline", 50, false, false, false},
  };
  std::int64_t period = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto snapshot = idleSnapshot(a_, c.completedAt);
    if (c.initialInFlight) {
      snapshot.initialDisplayRequest = foundation::AccountFactsRequestState{
          ff::displayRequest(ff::requestNumber(2), a_, ff::at(90)), foundation::AccountFactsRequestPhase::inFlight(),
          std::nullopt};
    }
    if (!c.online) snapshot.connection = distribution::AccountConnectionState::disconnected;
    script_->snapshots = {snapshot};
    EXPECT_EQ(pass(++period, drawnAt_), c.read ? IDs{a_.accountID} : IDs{});
  }
}

TEST_F(V3IdleAccountRefreshTest, AGenerationChangeDuringTheReadsDropsTheirResults) {
  script_->snapshots = {idleSnapshot(a_, 50, "100")};
  script_->readings[a_.accountID] = idleFacts("100", 130);
  script_->duringRead = [this] { script_->generation = 9; };
  EXPECT_EQ(pass(101), IDs{a_.accountID});
  script_->duringRead = nullptr;
  // Had the result been used, A would be settled now; the new generation also accepts period 101 again.
  EXPECT_EQ(pass(101), IDs{a_.accountID});
  EXPECT_TRUE(pass(102).empty());
}

TEST_F(V3IdleAccountRefreshTest, AnAccountThatWentOfflineStartsAgainAndFailedReadsAreRetried) {
  script_->snapshots = {idleSnapshot(a_, 50, "100")};
  script_->readings[a_.accountID] = idleFacts("100", 130);
  EXPECT_EQ(pass(101), IDs{a_.accountID});
  EXPECT_TRUE(pass(102).empty()) << "settled";

  script_->snapshots[0].connection = distribution::AccountConnectionState::disconnected;
  EXPECT_TRUE(pass(103).empty());
  script_->snapshots[0].connection = distribution::AccountConnectionState::online;
  script_->readings[a_.accountID] = std::nullopt;  // read fails or times out
  EXPECT_EQ(pass(104), IDs{a_.accountID}) << "a new state after the account was offline";
  EXPECT_EQ(pass(105), IDs{a_.accountID}) << "a failed read leaves the account a candidate";

  // No online accounts: the pass ends after an empty group.
  script_->snapshots.clear();
  EXPECT_TRUE(pass(106).empty());
}

TEST_F(V3IdleAccountRefreshTest, CancellingThePassReachesItsReadsAndDropsTheirResults) {
  script_->snapshots = {idleSnapshot(a_, 50, "100")};
  boost::asio::steady_timer hold(io_, std::chrono::steady_clock::time_point::max());
  boost::system::error_code readEnded;
  auto hub = idleHubOf(script_);
  hub.refreshIdleDisplay = [&](foundation::AccountID id, kit::Clock::Duration, V3AccountFactsReader)
      -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
    script_->reads.push_back(id);
    co_await hold.async_wait(asio::redirect_error(asio::use_awaitable, readEnded));
    co_return idleFacts("100", 130);  // a reading that would settle the account, were it used
  };
  auto refresh = V3IdleAccountRefresh::create(io_.get_executor(), hub, [](foundation::AccountID) {
    return V3AccountFactsReader([]() -> asio::awaitable<foundation::AccountPlatformFacts> {
      co_return ff::factsObservedAt(ff::at(0));
    });
  });
  auto task = kit::Task::start(io_.get_executor(), refresh->refresh(101, ff::at(100)), "idle.test");
  io_.poll();
  ASSERT_EQ(script_->reads.size(), 1u);
  task.cancel();
  io_.run();
  EXPECT_FALSE(task.isRunning());
  EXPECT_EQ(readEnded, boost::asio::error::operation_aborted);

  // Nothing was applied: the account is read again at the next draw.
  hold.expires_at(std::chrono::steady_clock::time_point::min());
  script_->reads.clear();
  runOn(io_, refresh->refresh(102, ff::at(100)));
  EXPECT_EQ(script_->reads, IDs{a_.accountID});
  runOn(io_, refresh->refresh(103, ff::at(100)));
  EXPECT_EQ(script_->reads, IDs{a_.accountID}) << "the completed pass settled it";
}

TEST_F(V3IdleAccountRefreshTest, AHubThatCannotBeReachedEndsThePassQuietly) {
  auto store = std::shared_ptr<distribution::AccountStateSnapshotStore>();
  auto refresh = V3IdleAccountRefresh::create(io_.get_executor(),
                                              V3IdleAccountRefresh::Hub::of(V3AccountFactsHubPort::disconnected(store)),
                                              V3DistributionCenterPorts::disconnected().sessionReader);
  EXPECT_NO_THROW(runOn(io_, refresh->refresh(101, ff::at(100))));
}

}  // namespace
}  // namespace orv::executor
