#include "executor/V3AccountFactsHub.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "distribution/AccountFactsFixtures.h"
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
      co_return hubFacts(clock.now());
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

}  // namespace
}  // namespace orv::executor
