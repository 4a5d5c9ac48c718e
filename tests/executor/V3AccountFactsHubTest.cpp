#include "executor/V3AccountFactsHub.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "distribution/AccountFactsFixtures.h"
#include "distribution/AccountSnapshotUpdates.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "kit/VirtualClock.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
namespace hubff = distribution::facts_fixtures;

const foundation::AccountID kHubAccount(*kit::Uuid::parse("0a0b0c0d-0000-4000-8000-0000003c4d5e"));

foundation::AccountSessionIdentity hubSession(std::uint64_t generation = 1, std::uint8_t instance = 1) {
  return hubff::sessionOf(kHubAccount, generation, instance);
}

// Facts that satisfy the hub's contract: both products with every catalog play.
foundation::AccountPlatformFacts hubFacts(kit::Instant observedAt) {
  foundation::AccountPlatformFacts facts{"m01", "credit", hubff::amount("100"), hubff::amount("0"), {}, observedAt,
                                         std::nullopt, std::nullopt};
  for (const char* productName : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{hubff::product(productName), hubff::amount("50000"), {}};
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      product.plays.push_back(foundation::AccountPlayFacts{entry.playID, hubff::amount("5"), hubff::amount("2000"),
                                                           hubff::amount("9.8"), std::nullopt});
    }
    facts.products.emplace(product.productID, std::move(product));
  }
  return facts;
}

// A single-threaded hub over a VirtualClock whose log lines are collected.
struct FactsHubRig {
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<V3AccountFactsHub> hub = V3AccountFactsHub::create(io.get_executor(), hubff::theUser(), clock);
  std::vector<std::string> lines;
  int readerCalls = 0;
  bool current = true;
  // What the reader does on its n-th call (1-based): answer after the delay, fail, or never answer.
  enum class Answer { facts, fail, silent };
  std::function<Answer(int)> script = [](int) { return Answer::facts; };
  kit::Clock::Duration answerDelay{};
  double observedOffset = 0;  // seconds from the answer's time to the facts' observedAt

  FactsHubRig() {
    setV3FactsLogSink([this](std::string line) { lines.push_back(std::move(line)); });
  }
  ~FactsHubRig() { setV3FactsLogSink(nullptr); }

  V3AccountFactsReader reader() {
    return [this]() -> asio::awaitable<foundation::AccountPlatformFacts> {
      const int call = ++readerCalls;
      const auto answer = script(call);
      if (answer == Answer::silent) co_await clock.sleepFor(24h);
      if (answerDelay > kit::Clock::Duration{}) co_await clock.sleepFor(answerDelay);
      if (answer == Answer::fail) throw std::runtime_error("page unreadable");
      co_return hubFacts(clock.now().plus(observedOffset));
    };
  }
  V3AccountFactsHub::IsCurrent isCurrent() {
    return [this]() -> asio::awaitable<bool> { co_return current; };
  }
  void ensureOnline(foundation::AccountSessionIdentity identity) {
    asio::co_spawn(io, hub->ensureOnline(identity, isCurrent(), reader()), asio::detached);
    clock.runUntilIdle();
  }
  template <class T>
  T await(asio::awaitable<T> operation) {
    std::optional<T> result;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr, T value) { result = std::move(value); });
    clock.runUntilIdle();
    return *result;
  }
  void awaitVoid(asio::awaitable<void> operation) {
    bool done = false;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr) { done = true; });
    clock.runUntilIdle();
    ASSERT_TRUE(done);
  }
  std::vector<std::string> linesContaining(const std::string& piece) const {
    std::vector<std::string> found;
    for (const auto& line : lines)
      if (line.find(piece) != std::string::npos) found.push_back(line);
    return found;
  }
};

TEST(V3AccountFactsHubTest, SilentFirstReadIsMadeUpAfterTenSecondsAndTheSupervisorEnds) {
  FactsHubRig rig;
  rig.script = [](int call) { return call == 1 ? FactsHubRig::Answer::silent : FactsHubRig::Answer::facts; };
  rig.ensureOnline(hubSession());
  ASSERT_FALSE(rig.lines.empty());
  EXPECT_EQ(rig.lines.front(), "facts 3C4D5E 登录成功，首次取数开始（上限 45 秒）");

  rig.clock.advance(45s);
  EXPECT_EQ(rig.linesContaining("次补取"),
            std::vector<std::string>{"facts 3C4D5E 首次取数未完成（超时），10 秒后第 1 次补取"});
  EXPECT_EQ(rig.await(rig.hub->factsStatusText(kHubAccount)), std::optional<std::string>("同步失败，重试中"));
  EXPECT_FALSE(rig.await(rig.hub->displayFacts(kHubAccount)).has_value());

  rig.clock.advance(10s);
  EXPECT_EQ(rig.linesContaining("总耗时"), std::vector<std::string>{"facts 3C4D5E 补取成功，总耗时=55.0s"});
  EXPECT_EQ(rig.readerCalls, 2);
  EXPECT_TRUE(rig.await(rig.hub->displayFacts(kHubAccount)).has_value());
  EXPECT_EQ(rig.await(rig.hub->factsStatusText(kHubAccount)), std::nullopt);
  EXPECT_FALSE(rig.await(rig.hub->isSupervised(kHubAccount)));
}

TEST(V3AccountFactsHubTest, FailedReadsRetryAfterTenTwentyAndFortySeconds) {
  FactsHubRig rig;
  rig.script = [](int call) { return call <= 3 ? FactsHubRig::Answer::fail : FactsHubRig::Answer::facts; };
  rig.ensureOnline(hubSession());
  for (auto step : {10s, 20s, 40s}) rig.clock.advance(step);
  const auto retries = rig.linesContaining("次补取");
  ASSERT_EQ(retries.size(), 3u);
  EXPECT_NE(retries[0].find("10 秒后第 1 次补取"), std::string::npos);
  EXPECT_NE(retries[1].find("20 秒后第 2 次补取"), std::string::npos);
  EXPECT_NE(retries[2].find("40 秒后第 3 次补取"), std::string::npos);
  EXPECT_EQ(rig.linesContaining("补取失败：").size(), 2u);
  EXPECT_EQ(rig.linesContaining("总耗时"), std::vector<std::string>{"facts 3C4D5E 补取成功，总耗时=70.0s"});
  EXPECT_EQ(rig.readerCalls, 4);
  EXPECT_FALSE(rig.await(rig.hub->isSupervised(kHubAccount)));
}

TEST(V3AccountFactsHubTest, LateMakeUpAnswerIsWaitedForAgainWithoutASecondRead) {
  FactsHubRig rig;
  rig.script = [](int call) { return call == 1 ? FactsHubRig::Answer::fail : FactsHubRig::Answer::facts; };
  rig.ensureOnline(hubSession());
  rig.answerDelay = 50s;
  rig.clock.advance(10s);  // the make-up read starts and takes 50 s
  rig.clock.advance(45s);
  EXPECT_EQ(rig.linesContaining("秒未返回"),
            std::vector<std::string>{"facts 3C4D5E 补取超过 45 秒未返回，迟到结果仍写入展示"});
  rig.clock.advance(20s);  // round 2 waits 20 s, then joins the pending read, which has ended
  EXPECT_EQ(rig.readerCalls, 2);
  EXPECT_EQ(rig.linesContaining("补取成功，总耗时").size(), 1u);
  EXPECT_FALSE(rig.await(rig.hub->isSupervised(kHubAccount)));
}

TEST(V3AccountFactsHubTest, EnsureOnlineTwiceSupervisesOnceAndANewerGenerationReplacesTheOlder) {
  FactsHubRig rig;
  rig.script = [](int) { return FactsHubRig::Answer::fail; };
  rig.ensureOnline(hubSession(1));
  rig.ensureOnline(hubSession(1));
  EXPECT_EQ(rig.linesContaining("登录成功").size(), 1u);
  EXPECT_EQ(rig.linesContaining("次补取").size(), 1u);

  rig.ensureOnline(hubSession(2));
  EXPECT_EQ(rig.linesContaining("登录成功").size(), 2u);
  EXPECT_TRUE(rig.await(rig.hub->isSupervised(kHubAccount)));
  // The older supervisor was cancelled in its sleep: it logs nothing more and leaves the newer entry.
  rig.clock.advance(10s);
  EXPECT_TRUE(rig.await(rig.hub->isSupervised(kHubAccount)));
  EXPECT_EQ(rig.linesContaining("停止补取").size(), 0u);
}

TEST(V3AccountFactsHubTest, OfflineInTheSleepEndsTheSupervisorSilently) {
  FactsHubRig rig;
  rig.script = [](int) { return FactsHubRig::Answer::fail; };
  rig.ensureOnline(hubSession());
  ASSERT_TRUE(rig.await(rig.hub->isSupervised(kHubAccount)));
  const auto before = rig.lines.size();
  rig.awaitVoid(rig.hub->accountOffline(hubSession(), distribution::AccountConnectionState::loggedOut));
  EXPECT_FALSE(rig.await(rig.hub->isSupervised(kHubAccount)));
  rig.clock.advance(60s);
  EXPECT_EQ(rig.lines.size(), before);
  EXPECT_EQ(rig.readerCalls, 1);
}

TEST(V3AccountFactsHubTest, SessionNoLongerCurrentStopsTheMakeUpReads) {
  FactsHubRig rig;
  rig.script = [](int) { return FactsHubRig::Answer::fail; };
  rig.ensureOnline(hubSession());
  rig.current = false;
  rig.clock.advance(10s);
  EXPECT_EQ(rig.linesContaining("停止补取"), std::vector<std::string>{"facts 3C4D5E 停止补取：账号已掉线或退出"});
  EXPECT_EQ(rig.readerCalls, 1);
  EXPECT_FALSE(rig.await(rig.hub->isSupervised(kHubAccount)));
}

TEST(V3AccountFactsHubTest, ObserversAreToldInTurnAndRemovedTokensStayQuiet) {
  FactsHubRig rig;
  int told = 0;
  const auto token = rig.await(rig.hub->observe([&]() -> asio::awaitable<void> {
    ++told;
    co_return;
  }));
  rig.awaitVoid(rig.hub->accountOffline(hubSession(), distribution::AccountConnectionState::loggedOut));
  EXPECT_EQ(told, 1);
  rig.awaitVoid(rig.hub->removeObserver(token));
  rig.awaitVoid(rig.hub->removeObserver(kit::Uuid::random()));
  rig.awaitVoid(rig.hub->accountOffline(hubSession(), distribution::AccountConnectionState::loggedOut));
  EXPECT_EQ(told, 1);
}

TEST(V3AccountFactsHubTest, OnlineEventsLogTheStartThePhaseAndAReadThatDidNotStart) {
  FactsHubRig rig;
  EXPECT_TRUE(rig.await(rig.hub->accountOnline(hubSession(1), true, rig.reader())));
  EXPECT_EQ(rig.lines, (std::vector<std::string>{"facts 3C4D5E 登录成功，首次取数开始（上限 45 秒）",
                                                 "facts 3C4D5E 首次取数阶段：succeeded 耗时=0.0s"}));
  rig.lines.clear();
  // The same generation with another session instance is refused by the store.
  EXPECT_FALSE(rig.await(rig.hub->accountOnline(hubSession(1, 2), false, rig.reader())));
  EXPECT_EQ(rig.lines, std::vector<std::string>{"facts 3C4D5E 取数未启动 snapshot=1/online"});
  EXPECT_EQ(rig.readerCalls, 1);
}

TEST(V3AccountFactsHubTest, ALoginTheStoreRefusesOutrightLogsThatNoSnapshotExists) {
  FactsHubRig rig;
  // Another user's session: the store refuses the login and holds nothing for the account.
  const auto foreign = hubff::sessionOf(kHubAccount, 1, 1, hubff::otherUser());
  EXPECT_FALSE(rig.await(rig.hub->accountOnline(foreign, false, rig.reader())));
  EXPECT_EQ(rig.lines, std::vector<std::string>{"facts 3C4D5E 取数未启动 snapshot=nil"});
  EXPECT_EQ(rig.readerCalls, 0);
}

TEST(V3AccountFactsHubTest, OnlineAgainAtTheLargestConnectionRevisionIsRefusedWithoutNotifying) {
  FactsHubRig rig;
  rig.ensureOnline(hubSession());
  ASSERT_TRUE(rig.await(rig.hub->store()->applyConnection(distribution::AccountConnectionUpdate{
      hubSession(), distribution::AccountConnectionState::disconnected, std::numeric_limits<std::uint64_t>::max(),
      rig.clock.now()})));
  int told = 0;
  rig.await(rig.hub->observe([&]() -> asio::awaitable<void> {
    ++told;
    co_return;
  }));
  rig.lines.clear();
  EXPECT_FALSE(rig.await(rig.hub->accountOnline(hubSession(), false, rig.reader())));
  EXPECT_EQ(rig.lines, std::vector<std::string>{"facts 3C4D5E 重新在线事件被拒，取数未启动"});
  EXPECT_EQ(told, 0);
}

TEST(V3AccountFactsHubTest, OfflineWhileEnsureOnlineRaisesTheEventStartsNoSupervisor) {
  FactsHubRig rig;
  rig.script = [](int) { return FactsHubRig::Answer::fail; };
  // The observer calls back into the hub while the online event is being raised.
  bool once = false;
  rig.await(rig.hub->observe([&]() -> asio::awaitable<void> {
    if (once) co_return;
    once = true;
    co_await rig.hub->accountOffline(hubSession(), distribution::AccountConnectionState::loggedOut);
  }));
  rig.ensureOnline(hubSession());
  EXPECT_TRUE(once);
  EXPECT_FALSE(rig.await(rig.hub->isSupervised(kHubAccount)));
  rig.clock.advance(60s);
  EXPECT_TRUE(rig.linesContaining("次补取").empty());
}

// A hub whose account is online with display facts from its first read.
struct OnlineFactsHubRig : FactsHubRig {
  int notified = 0;
  OnlineFactsHubRig() {
    ensureOnline(hubSession());
    await(hub->observe([this]() -> asio::awaitable<void> {
      ++notified;
      co_return;
    }));
    lines.clear();
    readerCalls = 0;
  }
};

TEST(V3AccountFactsHubTest, IdleGateOpensOnlyWhenStoppedAndCancelsAReadInFlight) {
  OnlineFactsHubRig rig;
  using distribution::DistributionRuntimeState;
  rig.awaitVoid(rig.hub->setDistributionRunState(DistributionRuntimeState::stopped));
  EXPECT_EQ(rig.await(rig.hub->idleDisplayGeneration()), 0u);
  for (auto closing : {DistributionRuntimeState::running, DistributionRuntimeState::paused,
                       DistributionRuntimeState::needsAttention}) {
    rig.awaitVoid(rig.hub->setDistributionRunState(closing));
    EXPECT_FALSE(rig.await(rig.hub->canRefreshIdleDisplay()));
  }
  EXPECT_EQ(rig.await(rig.hub->idleDisplayGeneration()), 1u);
  EXPECT_FALSE(rig.await(rig.hub->refreshIdleDisplay(kHubAccount, 5s, rig.reader())).has_value());
  EXPECT_EQ(rig.readerCalls, 0);

  rig.awaitVoid(rig.hub->setDistributionRunState(DistributionRuntimeState::stopped));
  EXPECT_EQ(rig.await(rig.hub->idleDisplayGeneration()), 2u);
  rig.answerDelay = 3s;
  std::optional<std::optional<foundation::AccountPlatformFacts>> first, second;
  asio::co_spawn(rig.io, rig.hub->refreshIdleDisplay(kHubAccount, 5s, rig.reader()),
                 [&](std::exception_ptr, std::optional<foundation::AccountPlatformFacts> f) { first = f; });
  asio::co_spawn(rig.io, rig.hub->refreshIdleDisplay(kHubAccount, 5s, rig.reader()),
                 [&](std::exception_ptr, std::optional<foundation::AccountPlatformFacts> f) { second = f; });
  rig.clock.runUntilIdle();
  ASSERT_TRUE(second.has_value());  // the account's read is already running
  EXPECT_FALSE(second->has_value());
  rig.awaitVoid(rig.hub->setDistributionRunState(DistributionRuntimeState::running));
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->has_value());
  rig.clock.advance(5s);
  EXPECT_EQ(rig.readerCalls, 1);
  EXPECT_EQ(rig.notified, 0);
}

TEST(V3AccountFactsHubTest, IdleReadWritesValidFactsAndClosingReadOverFiveSecondsGivesFalse) {
  OnlineFactsHubRig rig;
  rig.answerDelay = 2s;
  std::optional<std::optional<foundation::AccountPlatformFacts>> idle;
  asio::co_spawn(rig.io, rig.hub->refreshIdleDisplay(kHubAccount, 5s, rig.reader()),
                 [&](std::exception_ptr, std::optional<foundation::AccountPlatformFacts> f) { idle = f; });
  rig.clock.advance(2s);
  ASSERT_TRUE(idle.has_value());
  EXPECT_TRUE(idle->has_value());
  EXPECT_EQ(rig.notified, 1);

  rig.answerDelay = 6s;
  std::optional<bool> closing;
  asio::co_spawn(rig.io, rig.hub->refreshClosingDisplay(kHubAccount, rig.reader()),
                 [&](std::exception_ptr, bool ok) { closing = ok; });
  rig.clock.advance(5s);
  EXPECT_EQ(closing, false);
  rig.clock.advance(1s);
  EXPECT_EQ(rig.notified, 1);
}

TEST(V3AccountFactsHubTest, FactsObservedOutsideTheReadAreDroppedButWrittenByThePlainRefresh) {
  for (double offset : {-5.001, 5.001, -300.0}) {
    OnlineFactsHubRig rig;
    rig.observedOffset = offset;
    EXPECT_FALSE(rig.await(rig.hub->refreshIdleDisplay(kHubAccount, 5s, rig.reader())).has_value()) << offset;
    EXPECT_FALSE(rig.await(rig.hub->refreshClosingDisplay(kHubAccount, rig.reader()))) << offset;
    EXPECT_EQ(rig.notified, 0) << offset;
  }
  OnlineFactsHubRig rig;
  rig.clock.advance(10s);
  rig.observedOffset = -5.001;
  EXPECT_TRUE(rig.await(rig.hub->refreshDisplayFacts(kHubAccount, rig.reader())));
  EXPECT_EQ(rig.notified, 1);
}

TEST(V3AccountFactsHubTest, ParticipationUsesARevisionAboveTheStoresAndRepeatsSendNothing) {
  OnlineFactsHubRig rig;
  using distribution::UserParticipationState;
  EXPECT_TRUE(rig.await(rig.hub->store()->applyUserParticipation(distribution::AccountUserParticipationUpdate{
      hubSession(), UserParticipationState::enabled, 7, rig.clock.now()})));
  rig.awaitVoid(rig.hub->setUserEnabled(kHubAccount, false));
  auto snapshot = rig.await(rig.hub->store()->snapshot(kHubAccount));
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->userParticipationRevision, 8u);
  EXPECT_EQ(snapshot->userParticipation, UserParticipationState::disabled);
  EXPECT_EQ(rig.notified, 1);
  rig.awaitVoid(rig.hub->setUserEnabled(kHubAccount, false));
  EXPECT_EQ(rig.notified, 1);
  EXPECT_TRUE(rig.await(rig.hub->participatingIdentities()).empty());
  EXPECT_EQ(rig.await(rig.hub->onlineIdentities()), std::vector<foundation::AccountSessionIdentity>{hubSession()});
}

// Many accounts served from a pool of threads while observers call back into the hub. Run under the
// thread sanitizer (scripts/build --tsan), this shows whether the hub's state is touched off its strand.
TEST(V3AccountFactsHubTest, ObserversCallingBackIntoTheHubWhileItServesOtherAccountsFromManyThreads) {
  boost::asio::thread_pool pool(4);
  auto& clock = kit::SystemClock::instance();
  auto hub = V3AccountFactsHub::create(pool.get_executor(), hubff::theUser(), clock);
  setV3FactsLogSink([](std::string) {});
  std::atomic<int> observed{0};
  auto run = [&](asio::awaitable<void> operation) {
    std::promise<void> done;
    asio::co_spawn(pool, std::move(operation), [&](std::exception_ptr error) {
      if (error) {
        done.set_exception(error);
      } else {
        done.set_value();
      }
    });
    done.get_future().get();
  };
  const std::weak_ptr<V3AccountFactsHub> weakHub = hub;
  run([&]() -> asio::awaitable<void> {
    co_await hub->observe([&observed, weakHub]() -> asio::awaitable<void> {
      ++observed;
      if (auto strong = weakHub.lock()) {
        co_await strong->participatingIdentities();
        co_await strong->onlineIdentities();
      }
    });
    co_await hub->observe([weakHub]() -> asio::awaitable<void> {
      if (auto strong = weakHub.lock()) {
        const auto token = co_await strong->observe([]() -> asio::awaitable<void> { co_return; });
        co_await strong->removeObserver(token);
      }
    });
  }());
  constexpr int kAccounts = 12;
  std::vector<foundation::AccountSessionIdentity> sessions;
  for (int i = 0; i < kAccounts; ++i) {
    sessions.push_back(hubff::sessionOf(foundation::AccountID(kit::Uuid::random()), 1));
  }
  V3AccountFactsReader reader = [&clock]() -> asio::awaitable<foundation::AccountPlatformFacts> {
    co_return hubFacts(clock.now());
  };
  std::vector<std::future<void>> workers;
  for (const auto& session : sessions) {
    workers.push_back(std::async(std::launch::async, [&, session] {
      run([&, session]() -> asio::awaitable<void> {
        co_await hub->accountOnline(session, true, reader);
        co_await hub->setUserEnabled(session.accountID, true);
        co_await hub->refreshDisplayFacts(session.accountID, reader);
        co_await hub->setUserEnabled(session.accountID, false);
        co_await hub->displayFacts(session.accountID);
        co_await hub->accountOffline(session, distribution::AccountConnectionState::loggedOut);
      }());
    }));
  }
  for (auto& worker : workers) worker.get();
  std::size_t online = 0;
  run([&]() -> asio::awaitable<void> { online = (co_await hub->onlineIdentities()).size(); }());
  EXPECT_EQ(online, 0u);
  EXPECT_GE(observed.load(), kAccounts);
  hub.reset();
  pool.join();
  setV3FactsLogSink(nullptr);
}

}  // namespace
}  // namespace orv::executor
