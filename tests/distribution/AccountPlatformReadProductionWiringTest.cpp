#include "distribution/AccountPlatformReadProductionWiring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedReadPort.h"
#include "SnapshotStoreHarness.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;
using namespace std::chrono_literals;
using Failure = AccountPlatformReadWiringFailure;
using EventCode = AccountPlatformReadWiringEventCode;

constexpr auto kWiringReadLimit = 45s;

// Passes events on, except that it can hold the next one until released.
class GateRecorder final : public AccountSnapshotEventRecording {
 public:
  asio::awaitable<void> record(AccountSnapshotEvent) override {
    if (!holdNext_) co_return;
    holdNext_ = false;
    const auto seen = released_.generation();
    co_await released_.waitChange(seen);
  }
  void holdNext() { holdNext_ = true; }
  void release() { released_.notifyAll(); }

 private:
  bool holdNext_ = false;
  kit::AsyncNotifier released_;
};

// The session runtime: each login opens the account's next generation with a port that answers at
// once (unless told otherwise) with facts observed at the clock's now.
class FakeSessionRuntime final : public AccountReadSessionRuntime {
 public:
  explicit FakeSessionRuntime(kit::VirtualClock& clock) : clock_(clock) {}

  asio::awaitable<std::vector<AccountSessionIdentity>> activeIdentities() override { co_return active; }
  asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> login(UserID user, AccountID account,
                                                                             kit::Uuid) override {
    if (loginFailure) std::rethrow_exception(loginFailure);
    auto identity = sessionOf(account, ++generations[account], 1, portUser ? *portUser : user);
    if (portAccount) identity.accountID = *portAccount;
    auto& port = ports.emplace_back(std::make_unique<ScriptedReadPort>(identity));
    if (answering) {
      port->setAutoAnswer(
          [this](const AccountFactsRequest& r) { return ScriptedReadPort::envelopeFor(r, clock_.now()); });
    }
    co_return port->port();
  }
  asio::awaitable<void> logout(UserID, AccountID account) override {
    calls.push_back("logout");
    if (cleanupFailure) std::rethrow_exception(cleanupFailure);
    co_return;
  }
  asio::awaitable<void> deleteAccount(UserID, AccountID) override {
    calls.push_back("delete");
    if (cleanupFailure) std::rethrow_exception(cleanupFailure);
    co_return;
  }
  asio::awaitable<void> switchUser(std::optional<UserID>) override {
    calls.push_back("switch");
    if (cleanupFailure) std::rethrow_exception(cleanupFailure);
    co_return;
  }

  std::map<AccountID, std::uint64_t> generations;
  std::vector<std::unique_ptr<ScriptedReadPort>> ports;
  std::vector<std::string> calls;
  std::vector<AccountSessionIdentity> active;
  std::optional<UserID> portUser;
  std::optional<AccountID> portAccount;
  std::exception_ptr loginFailure;
  std::exception_ptr cleanupFailure;
  bool answering = true;

 private:
  kit::VirtualClock& clock_;
};

// The scheduler: collecting "1001" unless a script of boundaries says otherwise.
class FakeSchedulerAuthority final : public AccountReadSchedulerAuthority {
 public:
  FakeSchedulerAuthority(UserID user, std::shared_ptr<AccountStateSnapshotStore> store)
      : user(user), store(std::move(store)) {}

  UserID userID() const override { return user; }
  std::shared_ptr<AccountStateSnapshotStore> snapshots() const override { return store; }
  asio::awaitable<DistributionRuntimeSnapshot> runtimeSnapshot() override { co_return runtime; }
  asio::awaitable<DistributionFreezeBoundary> accountReadBoundary(PeriodID expected, bool requireCollecting) override {
    ++boundaryReads;
    DistributionFreezeBoundary boundary{period("1001"), DistributionFreezeState::collecting};
    if (!script.empty()) {
      boundary.state = script.front();
      script.pop_front();
    }
    if (boundary.targetPeriod != expected) throw AccountPlatformReadWiringError(Failure::schedulerPeriodMismatch);
    if (requireCollecting && boundary.state == DistributionFreezeState::frozen) {
      throw AccountPlatformReadWiringError(Failure::schedulerNotCollecting);
    }
    co_return boundary;
  }

  UserID user;
  std::shared_ptr<AccountStateSnapshotStore> store;
  DistributionRuntimeSnapshot runtime{DistributionRuntimeState::running, "collecting", period("1001")};
  std::deque<DistributionFreezeState> script;
  int boundaryReads = 0;
};

class RecordingWiringEvents final : public AccountPlatformReadWiringEventRecording {
 public:
  asio::awaitable<void> record(AccountPlatformReadWiringEvent event) override {
    events.push_back(std::move(event));
    co_return;
  }
  std::vector<std::string> described() const {
    std::vector<std::string> all;
    for (const auto& e : events) all.push_back(std::string(toString(e.code)) + ":" + e.reasonCode.value_or(""));
    return all;
  }
  std::vector<AccountPlatformReadWiringEvent> events;
};

struct WiringHarness : SnapshotStoreHarness {
  WiringHarness() : SnapshotStoreHarness() {
    auto gate = std::make_shared<GateRecorder>();
    gateRecorder = gate;
    store = AccountStateSnapshotStore::create(io.get_executor(), theUser(), contract(), {300, 5},
                                              AccountRuntimeClock(clock), AccountSnapshotRetentionPolicy(), gate);
    sessions = std::make_shared<FakeSessionRuntime>(clock);
    scheduler = std::make_shared<FakeSchedulerAuthority>(theUser(), store);
    events = std::make_shared<RecordingWiringEvents>();
    wiring = AccountPlatformReadProductionWiring::create(io.get_executor(), theUser(), sessions, scheduler, store, events);
  }

  ~WiringHarness() {
    wiring.reset();
    io.restart();
    clock.runUntilIdle();
  }

  AccountSessionIdentity login(const AccountID& account, std::uint8_t attempt = 1) {
    return run(wiring->loginAndStartInitialRead(account, filledUuid(attempt), kWiringReadLimit));
  }
  template <class T>
  std::optional<Failure> failureOf(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const AccountPlatformReadWiringError& error) {
      return error.failure();
    }
    return std::nullopt;
  }

  asio::awaitable<DistributionRuntimeState> coordinatorState() { return wiring->coordinator()->distributionRunState(); }
  asio::awaitable<void> waitForAllReads() { return wiring->coordinator()->waitForAllRefreshes(); }

  std::shared_ptr<GateRecorder> gateRecorder;
  std::shared_ptr<FakeSessionRuntime> sessions;
  std::shared_ptr<FakeSchedulerAuthority> scheduler;
  std::shared_ptr<RecordingWiringEvents> events;
  std::shared_ptr<AccountPlatformReadProductionWiring> wiring;
};

std::optional<Failure> creationFailure(WiringHarness& h, UserID user, std::shared_ptr<AccountReadSchedulerAuthority> scheduler,
                                       std::shared_ptr<AccountStateSnapshotStore> store) {
  try {
    AccountPlatformReadProductionWiring::create(h.io.get_executor(), user, h.sessions, std::move(scheduler),
                                                std::move(store), h.events);
  } catch (const AccountPlatformReadWiringError& error) {
    return error.failure();
  }
  return std::nullopt;
}

TEST(AccountPlatformReadProductionWiringTest, CreationNeedsOneUserAndOneStore) {
  WiringHarness h;
  auto sameUserOtherStore = AccountStateSnapshotStore::create(h.io.get_executor(), theUser(), contract(), {300, 5},
                                                              AccountRuntimeClock(h.clock));
  auto otherUserStore = AccountStateSnapshotStore::create(h.io.get_executor(), otherUser(), contract(), {300, 5},
                                                          AccountRuntimeClock(h.clock));
  EXPECT_EQ(creationFailure(h, theUser(), h.scheduler, sameUserOtherStore), Failure::userScopeMismatch);
  EXPECT_EQ(creationFailure(h, otherUser(), std::make_shared<FakeSchedulerAuthority>(otherUser(), otherUserStore),
                            h.store),
            Failure::userScopeMismatch);
  EXPECT_EQ(creationFailure(h, theUser(), std::make_shared<FakeSchedulerAuthority>(otherUser(), h.store), h.store),
            Failure::userScopeMismatch);
  EXPECT_EQ(creationFailure(h, theUser(), h.scheduler, h.store), std::nullopt);
  EXPECT_TRUE(h.events->events.empty());
}

TEST(AccountPlatformReadProductionWiringTest, LoginBindsTheSessionAndItsFirstReadCompletes) {
  WiringHarness h;
  EXPECT_TRUE(h.wiring->activeSessionIdentities().empty());
  const auto identity = h.login(accountA());
  EXPECT_EQ(identity, session(1));
  EXPECT_EQ(h.run(h.coordinatorState()), DistributionRuntimeState::running);
  const auto snapshot = h.run(h.wiring->waitForInitialRead(accountA()));
  EXPECT_TRUE(snapshot.hasValidatedDisplayFacts());
  EXPECT_EQ(h.events->described(), (std::vector<std::string>{"session_bound:", "initial_read_started:",
                                                             "initial_read_completed:succeeded"}));
  EXPECT_EQ(h.events->events[0].authorizationAttemptID, filledUuid(1));
  EXPECT_EQ(h.events->events[0].generation, 1u);
  EXPECT_EQ(h.wiring->activeSessionIdentities(), std::vector{session(1)});
  EXPECT_EQ(h.failureOf(h.wiring->waitForInitialRead(accountB())), Failure::sessionUnavailable);
  EXPECT_EQ(h.failureOf(h.wiring->refreshDisplayFacts(accountB(), kWiringReadLimit)), Failure::sessionUnavailable);
  EXPECT_TRUE(h.run(h.wiring->refreshDisplayFacts(accountA(), kWiringReadLimit)).hasValidatedDisplayFacts());
}

TEST(AccountPlatformReadProductionWiringTest, LoginOfAnotherScopeOrDeclinedReadIsUndone) {
  WiringHarness h;
  h.sessions->portAccount = accountB();
  EXPECT_EQ(h.failureOf(h.wiring->loginAndStartInitialRead(accountA(), filledUuid(1), kWiringReadLimit)),
            Failure::userScopeMismatch);
  EXPECT_EQ(h.events->described(), std::vector<std::string>{"operation_rejected:user_scope_mismatch"});
  EXPECT_EQ(h.events->events[0].accountID, accountA());
  EXPECT_TRUE(h.sessions->calls.empty());
  EXPECT_TRUE(h.wiring->activeSessionIdentities().empty());

  // A login the store finds older than its session: the coordinator declines the first read.
  h.sessions->portAccount.reset();
  h.login(accountA());
  h.login(accountA());  // generations 1 and 2
  h.events->events.clear();
  h.sessions->cleanupFailure = std::make_exception_ptr(std::runtime_error("cleanup"));
  h.sessions->generations[accountA()] = 0;  // the next login opens generation 1 again
  EXPECT_EQ(h.failureOf(h.wiring->loginAndStartInitialRead(accountA(), filledUuid(2), kWiringReadLimit)),
            Failure::snapshotRejected);
  EXPECT_EQ(h.events->described(), (std::vector<std::string>{"session_bound:", "operation_rejected:snapshot_rejected"}));
  EXPECT_EQ(h.sessions->calls, std::vector<std::string>{"logout"});  // its failure changes nothing
  EXPECT_TRUE(h.wiring->activeSessionIdentities().empty());
}

TEST(AccountPlatformReadProductionWiringTest, OverlappingLoginsLeaveTheNewerBinding) {
  WiringHarness h;
  h.gateRecorder->holdNext();  // the first login's acceptance waits in the store
  auto first = test::spawn(h.io.get_executor(), detail::resultInOptional(h.wiring->loginAndStartInitialRead(
                                                     accountA(), filledUuid(1), kWiringReadLimit)));
  h.clock.runUntilIdle();
  ASSERT_FALSE(first->done);
  const auto second = h.login(accountA(), 2);
  EXPECT_EQ(second, session(2));
  h.gateRecorder->release();
  h.clock.runUntilIdle();
  ASSERT_TRUE(first->done);
  try {
    std::rethrow_exception(first->error);
  } catch (const AccountPlatformReadWiringError& error) {
    EXPECT_EQ(error.failure(), Failure::snapshotRejected);
  }
  EXPECT_EQ(h.wiring->activeSessionIdentities(), std::vector{session(2)});
  EXPECT_TRUE(h.sessions->calls.empty());  // no logout for the newer session
  EXPECT_EQ(h.snapshotOf(accountA()).identity, session(2));
}

TEST(AccountPlatformReadProductionWiringTest, ExecutionDecisionNeedsAStableBoundary) {
  using enum DistributionFreezeState;
  WiringHarness h;
  h.login(accountA());
  h.run(h.wiring->waitForInitialRead(accountA()));

  h.scheduler->script = {collecting, frozen, collecting, frozen, collecting, frozen};
  EXPECT_EQ(h.failureOf(h.wiring->refreshExecutionFacts(accountA(), period("1001"), requirements(), kWiringReadLimit)),
            Failure::refreshRejected);
  EXPECT_EQ(h.scheduler->boundaryReads, 5);  // the read boundary, a candidate and three confirmations

  h.scheduler->boundaryReads = 0;
  h.scheduler->script = {collecting, frozen, collecting, collecting};
  EXPECT_EQ(h.run(h.wiring->refreshExecutionFacts(accountA(), period("1001"), requirements(), kWiringReadLimit)),
            AccountParticipationDecision::eligibleCurrentPeriod(period("1001")));
  EXPECT_EQ(h.scheduler->boundaryReads, 4);
  EXPECT_EQ(h.events->described().back(), "execution_read_completed:succeeded");

  // Frozen on the expected period: the one-account refresh still decides; the scheduler's refuses.
  h.scheduler->script = {frozen, frozen, frozen};
  EXPECT_EQ(h.run(h.wiring->refreshExecutionFacts(accountA(), period("1001"), requirements(), kWiringReadLimit)),
            AccountParticipationDecision::eligibleFromNextPeriod());
  h.scheduler->script = {frozen};
  const auto readsBefore = h.sessions->ports.back()->reads().size();
  EXPECT_EQ(h.failureOf(h.wiring->refreshExecutionFactsForScheduler(period("1001"), requirements(), kWiringReadLimit)),
            Failure::schedulerNotCollecting);
  EXPECT_EQ(h.sessions->ports.back()->reads().size(), readsBefore);
  EXPECT_EQ(h.failureOf(h.wiring->refreshExecutionFacts(accountB(), period("1001"), requirements(), kWiringReadLimit)),
            Failure::sessionUnavailable);
}

TEST(AccountPlatformReadProductionWiringTest, SchedulerRefreshDecidesForEveryCurrentBinding) {
  WiringHarness h;
  const AccountID c(filledUuid(0xD4));
  for (const auto& account : {c, accountA(), accountB()}) h.login(account);
  h.run(h.waitForAllReads());
  // The store no longer holds B's session as current.
  h.run(h.store->acceptLoginSucceeded({sessionOf(accountB(), 2), h.now()}));
  h.events->events.clear();

  const auto decisions = h.run(h.wiring->refreshExecutionFactsForScheduler(period("1001"), requirements(), kWiringReadLimit));
  EXPECT_EQ(decisions.size(), 2u);
  EXPECT_EQ(decisions.at(accountA()), AccountParticipationDecision::eligibleCurrentPeriod(period("1001")));
  EXPECT_EQ(decisions.at(c), AccountParticipationDecision::eligibleCurrentPeriod(period("1001")));
  ASSERT_EQ(h.events->events.size(), 2u);
  EXPECT_EQ(h.events->events[0].accountID, accountA());
  EXPECT_EQ(h.events->events[1].accountID, c);
}

TEST(AccountPlatformReadProductionWiringTest, SchedulerReadPortHoldsTheWiringWeakly) {
  WiringHarness h;
  for (const auto& [ttl, skew] : std::vector<std::pair<double, double>>{{0.5, 0}, {301, 0}, {120, 5.1}}) {
    try {
      h.wiring->makeSchedulerReadPort({ttl, skew}, kWiringReadLimit);
      ADD_FAILURE() << ttl << "/" << skew << " accepted";
    } catch (const AccountPlatformReadWiringError& error) {
      EXPECT_EQ(error.failure(), Failure::refreshRejected);
    }
  }
  EXPECT_NO_THROW(h.wiring->makeSchedulerReadPort({1, 0}, kWiringReadLimit));
  const auto port = h.wiring->makeSchedulerReadPort({300, 5}, kWiringReadLimit);
  EXPECT_EQ(port.userID(), theUser());
  EXPECT_EQ(port.snapshots(), h.store);

  h.login(accountA());
  h.run(port.refresh(period("1001"), requirements()));
  EXPECT_EQ(h.events->described().back(), "execution_read_completed:succeeded");

  h.scheduler->runtime = {DistributionRuntimeState::paused, "paused", std::nullopt};
  h.run(port.synchronizeRunState());
  EXPECT_EQ(h.run(h.coordinatorState()), DistributionRuntimeState::paused);
  h.scheduler->user = otherUser();  // a scope mismatch is swallowed by the port
  h.scheduler->runtime.state = DistributionRuntimeState::stopped;
  h.run(port.synchronizeRunState());
  EXPECT_EQ(h.run(h.coordinatorState()), DistributionRuntimeState::stopped);
  EXPECT_EQ(h.failureOf(h.wiring->synchronizeSchedulerRunState()), Failure::schedulerScopeMismatch);

  const auto coordinator = h.wiring->coordinator();
  h.wiring.reset();
  try {
    h.run(port.refresh(period("1001"), requirements()));
    ADD_FAILURE() << "refresh through a released wiring";
  } catch (const AccountPlatformReadWiringError& error) {
    EXPECT_EQ(error.failure(), Failure::sessionUnavailable);
  }
  h.scheduler->runtime.state = DistributionRuntimeState::running;
  h.run(port.synchronizeRunState());
  EXPECT_EQ(h.run(coordinator->distributionRunState()), DistributionRuntimeState::stopped);
}

// --- teardown and restore ---------------------------------------------------------------------------

TEST(AccountPlatformReadProductionWiringTest, TeardownDropsBindingsBeforeAskingTheRuntime) {
  WiringHarness h;
  h.run(h.wiring->logout(accountA()));  // no binding: only the runtime is asked
  EXPECT_EQ(h.sessions->calls, std::vector<std::string>{"logout"});
  EXPECT_TRUE(h.events->events.empty());

  h.login(accountA());
  h.run(h.wiring->waitForInitialRead(accountA()));
  h.events->events.clear();
  h.sessions->cleanupFailure = std::make_exception_ptr(std::runtime_error("cleanup"));
  EXPECT_THROW(h.run(h.wiring->logout(accountA())), std::runtime_error);
  EXPECT_EQ(h.events->described(), std::vector<std::string>{"session_invalidated:cleanup_failed"});
  EXPECT_TRUE(h.wiring->activeSessionIdentities().empty());
  EXPECT_EQ(h.snapshotOf(accountA()).connection, AccountConnectionState::loggedOut);

  h.sessions->cleanupFailure = nullptr;
  h.login(accountA());
  h.events->events.clear();
  h.run(h.wiring->deleteAccount(accountA()));
  EXPECT_EQ(h.events->described(), std::vector<std::string>{"session_invalidated:deleted"});

  h.login(accountA());
  h.login(accountB());
  h.events->events.clear();
  h.sessions->cleanupFailure = std::make_exception_ptr(std::runtime_error("cleanup"));
  EXPECT_THROW(h.run(h.wiring->switchUser(std::nullopt)), std::runtime_error);
  EXPECT_EQ(h.events->described(), (std::vector<std::string>{"session_invalidated:switch_cleanup_failed",
                                                             "session_invalidated:switch_cleanup_failed"}));
  EXPECT_EQ(h.events->events[0].accountID, accountA());
  EXPECT_TRUE(h.wiring->activeSessionIdentities().empty());
  EXPECT_EQ(h.snapshotOf(accountB()).connection, AccountConnectionState::loggedOut);
}

TEST(AccountPlatformReadProductionWiringTest, RestoreOnlyWithoutSessionsAndAlwaysLoggedOut) {
  WiringHarness h;
  h.sessions->active = {session(1)};
  EXPECT_EQ(h.failureOf(h.wiring->restoreAtStartup({}, {})), Failure::startupHasActiveSession);
  h.sessions->active.clear();
  h.login(accountB());
  EXPECT_EQ(h.failureOf(h.wiring->restoreAtStartup({}, {})), Failure::startupHasActiveSession);
  h.run(h.wiring->logout(accountB()));
  h.events->events.clear();

  h.advance(100);
  AccountSnapshotRecoveryRecord record{session(3), AccountConnectionState::online, 7, UserParticipationState::disabled,
                                       2,          std::nullopt,                   0, std::nullopt,
                                       std::nullopt, h.now()};
  const auto result = h.run(h.wiring->restoreAtStartup({record}, {}));
  EXPECT_EQ(result.acceptedAccountIDs, std::set{accountA()});
  const auto restored = h.snapshotOf(accountA());
  EXPECT_EQ(restored.connection, AccountConnectionState::loggedOut);
  EXPECT_EQ(restored.connectionRevision, 7u);
  EXPECT_EQ(h.events->described(), std::vector<std::string>{"startup_restored:stopped_local_only"});
  EXPECT_FALSE(h.events->events[0].accountID);
}

TEST(AccountPlatformReadProductionWiringTest, EventAndOutcomeTextsAreCut) {
  const std::string hundred(100, 'r');
  const auto event = AccountPlatformReadWiringEvent::make(EventCode::sessionBound, theUser(), std::nullopt,
                                                          std::nullopt, std::nullopt, std::nullopt, hundred);
  EXPECT_EQ(event.reasonCode, std::string(64, 'r'));
  const AccountFactsRequestState failed{displayRequest(requestNumber(1), session(1), kStart),
                                        AccountFactsRequestPhase::failed(std::string(70, 'f')), kStart};
  EXPECT_EQ(AccountPlatformReadProductionWiring::requestOutcome(failed), std::string(64, 'f'));
  EXPECT_EQ(AccountPlatformReadProductionWiring::requestOutcome(std::nullopt), "missing");
}

}  // namespace
}  // namespace orv::distribution
