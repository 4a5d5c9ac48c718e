#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "capture/AccountCapturedInformation.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/DiagnosticLog.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "RuntimeEntryFixture.h"

#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

using RuntimeEntry = V3AccountBrowserRuntime::Entry;
using Evidence = V3AccountLoginHealthMonitor::Evidence;

capture::AccountCapturedInformation storedInformation(std::string account, bool bothProducts = true) {
  capture::AccountCapturedInformation info;
  info.basic = {std::move(account), "现金", "1000", "B"};
  for (const char* product : {"orvane20", "orvane_disk"}) {
    if (!bothProducts && std::string(product) == "orvane_disk") continue;
    capture::AccountCapturedInformation::Product p{product, {}};
    for (const auto& play : capture::AccountCapturedInformationValidation::expectedPlays()) {
      p.rows.push_back({play, "1%", "100", "1,000"});
    }
    info.products.push_back(std::move(p));
  }
  return info;
}

class V3AccountBrowserRuntimeReadsTest : public ::testing::Test {
 protected:
  V3AccountBrowserRuntimeReadsTest() {
    runtime.authorize(user, nullptr, [] { return true; });
    entry = fixture::makeEntry(
        user, account, nullptr,
        [](const kit::Uuid&, bool) -> asio::awaitable<std::filesystem::path> { co_return std::filesystem::path("/x"); },
        [this] { return entryCurrent; });
    entry->command.name = "账号ABCDEFG456789";
    entry->command.settings.loginAccount = "orvane20";
    fixture::showMember(*entry);
    runtime.registerEntry(entry);
    runtime.automaticRecoveryEnabled = false;  // the alert path; recovery has tests of its own
    runtime.hooks.announce = [this](const std::string&, bool challenge) { announced.push_back(challenge); };
    runtime.hooks.showFailure = [this](RuntimeEntry&, const std::string& text) { alerts.push_back(text); };
    runtime.hooks.notifyOffline = [this](RuntimeEntry&) { ++offline; };
    runtime.readers.evidence = [this](RuntimeEntry&) -> asio::awaitable<Evidence> {
      ++evidenceReads;
      co_return evidence;
    };
    runtime.readers.storedInformation = [this](std::filesystem::path, kit::Uuid)
        -> asio::awaitable<std::optional<capture::AccountCapturedInformation>> { co_return stored; };
    runtime.readers.storeInformation = [this](std::filesystem::path, kit::Uuid,
                                              capture::AccountCapturedInformation) -> asio::awaitable<void> {
      ++stores;
      co_return;
    };
    runtime.readers.fullInformation = [this](RuntimeEntry&, std::filesystem::path)
        -> asio::awaitable<capture::AccountCapturedInformation> {
      ++informationReads;
      co_return storedInformation("orvane20");
    };
  }

  // Runs the read to its end on the virtual clock; the error's code, or "ok".
  template <class T>
  std::string outcome(asio::awaitable<T> read, std::optional<T>* value = nullptr) {
    std::string out = "running";
    auto run = [](asio::awaitable<T> operation, std::optional<T>* into) -> asio::awaitable<void> {
      auto result = co_await std::move(operation);
      if (into != nullptr) into->emplace(std::move(result));
    };
    asio::co_spawn(io, run(std::move(read), value), [&](std::exception_ptr error) {
      try {
        if (error) std::rethrow_exception(error);
        out = "ok";
      } catch (const config::V3LocalConfigurationException& e) {
        out = std::string(foundation::toString(e.error()));
      } catch (const V3PlatformSubmissionError& e) {
        out = std::string(toString(e.errorCase()));
      } catch (const V3AccountRealtimeInformationReadError& e) {
        out = e.logCode();
      } catch (...) {
        out = "other";
      }
    });
    clock.runUntilIdle();
    for (int i = 0; i < 200 && out == "running"; ++i) clock.advance(std::chrono::milliseconds(500));
    return out;
  }

  void realtimeAnswers(std::function<V3AccountRealtimeInformationReading()> answer, std::chrono::seconds takes = {}) {
    runtime.readers.realtime = [this, answer, takes](RuntimeEntry&, std::filesystem::path)
        -> asio::awaitable<V3AccountRealtimeInformationReading> {
      attemptTimes.push_back(clock.monotonicNow());
      if (takes.count() > 0) co_await clock.sleepFor(takes);
      co_return answer();
    };
  }

  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  V3AccountBrowserRuntime runtime{clock};
  foundation::UserID user{kit::Uuid::random()};
  kit::Uuid account = kit::Uuid::random();
  std::shared_ptr<RuntimeEntry> entry;
  bool entryCurrent = true;
  Evidence evidence;
  std::optional<capture::AccountCapturedInformation> stored = storedInformation("ORVANE20");
  std::vector<bool> announced;
  std::vector<std::string> alerts;
  std::vector<kit::Clock::TimePoint> attemptTimes;
  int offline = 0;
  int evidenceReads = 0;
  int informationReads = 0;
  int stores = 0;
};

TEST_F(V3AccountBrowserRuntimeReadsTest, PlatformFactsReadOnTheFortySecondBudget) {
  realtimeAnswers([] { return V3AccountRealtimeInformationReading{"0", std::nullopt, "1,234.50", "1"}; });
  std::optional<foundation::AccountPlatformFacts> facts;
  ASSERT_EQ(outcome(runtime.readPlatformFacts(user, account), &facts), "ok");
  EXPECT_EQ(facts->platformQuota.value().toString(), "1234.50");
  EXPECT_EQ(facts->marketCode, "B");
  EXPECT_EQ(facts->products.size(), 2u);
  EXPECT_EQ(facts->products.begin()->second.plays.size(), 87u);
  EXPECT_EQ(stores, 1);

  // Every realtime attempt fails and takes 2 s: none starts at or after 40 s, and no member
  // information is asked for.
  attemptTimes.clear();
  informationReads = 0;
  realtimeAnswers(
      []() -> V3AccountRealtimeInformationReading {
        throw V3AccountRealtimeInformationReadError(V3AccountRealtimeInformationReadErrorCase::rejected, "session_expired");
      },
      std::chrono::seconds(2));
  const auto start = clock.monotonicNow();
  EXPECT_EQ(outcome(runtime.readPlatformFacts(user, account)), "session_expired");
  ASSERT_FALSE(attemptTimes.empty());
  EXPECT_LT(attemptTimes.back() - start, std::chrono::seconds(40));
  EXPECT_EQ(attemptTimes.size(), 14u);  // 3 s apart: 0, 3, …, 39
  EXPECT_EQ(informationReads, 0);
  EXPECT_EQ(evidenceReads, 14);
}

TEST_F(V3AccountBrowserRuntimeReadsTest, ChallengesAreMarkedOnce) {
  std::vector<std::string> lines;
  auto previous = kit::replaceLogOutput({[&lines](std::string_view line) { lines.emplace_back(line); }, nullptr});
  realtimeAnswers([]() -> V3AccountRealtimeInformationReading {
    throw V3AccountRealtimeInformationReadError(V3AccountRealtimeInformationReadErrorCase::rejected, "human_verification");
  });
  EXPECT_EQ(outcome(runtime.readPlatformFacts(user, account)), "robot_challenge");
  EXPECT_EQ(outcome(runtime.readPlatformFacts(user, account)), "robot_challenge");
  kit::replaceLogOutput(previous);
  EXPECT_TRUE(entry->challengePending);
  EXPECT_EQ(entry->publicValues["login_status"], "待验证");
  EXPECT_EQ(announced, std::vector<bool>{true});
  EXPECT_EQ(alerts, std::vector<std::string>{"网页出现人机验证，请到该账号网页里完成验证；验证通过后自动恢复在线。"});
  EXPECT_EQ(offline, 1);
  EXPECT_EQ(evidenceReads, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[v3-capture] account needs human verification 456789 at 2025-01-01 00:00:00 +0000"),
            std::string::npos)
      << lines[0];
  // A per-period read now refuses at once, and marks nothing again.
  EXPECT_EQ(outcome(runtime.readPeriodFacts(user, account)), "robot_challenge");
  EXPECT_EQ(announced.size(), 1u);
}

TEST_F(V3AccountBrowserRuntimeReadsTest, PeriodFacts) {
  realtimeAnswers([] { return V3AccountRealtimeInformationReading{"0", "5", "88", "0"}; });
  std::optional<foundation::AccountPlatformFacts> facts;
  EXPECT_EQ(outcome(runtime.readPeriodFacts(user, account), &facts), "ok");  // login name in other case
  EXPECT_EQ(facts->marketCode, "A");
  stored = storedInformation("orvane20", false);
  EXPECT_EQ(outcome(runtime.readPeriodFacts(user, account)), "invalid_value");
  stored = storedInformation("someoneelse");
  EXPECT_EQ(outcome(runtime.readPeriodFacts(user, account)), "invalid_value");
  stored = storedInformation("orvane20");
  evidence = Evidence{.loginFormShown = true};  // another disconnection reason: the read goes on
  EXPECT_EQ(outcome(runtime.readPeriodFacts(user, account)), "ok");
  evidence = Evidence{.authenticated = true, .sessionTakeover = true};
  EXPECT_EQ(outcome(runtime.readPeriodFacts(user, account)), "session_unavailable");
  EXPECT_FALSE(runtime.isOnline(*entry));
  EXPECT_EQ(entry->publicValues, (std::map<std::string, std::string>{{"login_status", "掉线"}}));
  EXPECT_EQ(alerts, std::vector<std::string>{"登录已失效，请重新登录当前账号。"});
  EXPECT_EQ(announced, std::vector<bool>{false});
  // Not online any more: refused before any page work.
  const int reads = evidenceReads;
  EXPECT_EQ(outcome(runtime.readPeriodFacts(user, account)), "session_unavailable");
  EXPECT_EQ(evidenceReads, reads);
}

TEST_F(V3AccountBrowserRuntimeReadsTest, ExecutionOddsReadEachBoardWithThePagesMarket) {
  std::vector<std::pair<V3AccountOddsReader::Board, std::vector<std::string>>> calls;
  std::vector<std::string> markets;
  runtime.readers.odds = [&](RuntimeEntry&, std::filesystem::path, foundation::ProductID, V3AccountOddsReader::Board board,
                             std::string market, std::string, std::vector<std::string> keys)
      -> asio::awaitable<std::map<std::string, std::string>> {
    calls.emplace_back(board, keys);
    markets.push_back(market);
    std::map<std::string, std::string> odds;
    for (const auto& key : keys) odds[key] = "1.98";
    co_return odds;
  };
  for (const char* panType : {"2", "B", "b", "4"}) {
    entry->publicValues["pan_type"] = panType;
    std::optional<std::map<std::string, std::string>> odds;
    calls.clear();
    ASSERT_EQ(outcome(runtime.readExecutionOdds(user, account, *foundation::ProductID::make("orvane20"), "1",
                                                {"大", "ball1_5", "unknown"}),
                      &odds),
              "ok");
    EXPECT_EQ(odds->size(), 2u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(V3AccountOddsReader::Board::main, std::vector<std::string>{"大"}));
    EXPECT_EQ(calls[1], std::make_pair(V3AccountOddsReader::Board::single, std::vector<std::string>{"ball1_5"}));
  }
  EXPECT_EQ(markets, (std::vector<std::string>{"C", "C", "B", "B", "A", "A", "A", "A"}));
}

}  // namespace
}  // namespace orv::platform
