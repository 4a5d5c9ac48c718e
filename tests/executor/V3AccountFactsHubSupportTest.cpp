#include "executor/V3AccountFactsHubSupport.h"

#include <gtest/gtest.h>

#include "distribution/AccountFactsFixtures.h"
#include "executor/ExecutorTestSupport.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::executor {
namespace {

namespace ff = distribution::facts_fixtures;
using orv::test::executor::failureOf;
using orv::test::executor::runAlone;

TEST(V3AccountFactsHubSupportTest, RetryDelayFollowsTheSchedule) {
  const std::pair<std::int64_t, int> rows[] = {{0, 10}, {1, 10}, {-5, 10}, {2, 20}, {3, 40},
                                              {4, 60}, {7, 60}, {100, 60}, {INT64_MIN, 10}, {INT64_MAX, 60}};
  for (auto [n, seconds] : rows) EXPECT_EQ(v3FactsRetryDelay(n), std::chrono::seconds(seconds)) << n;
  EXPECT_EQ(v3FactsRoundDelay(3), std::chrono::seconds(40));
  setV3FactsRetryDelayForValidation(std::chrono::seconds(2));
  EXPECT_EQ(v3FactsRoundDelay(3), std::chrono::seconds(2));
  setV3FactsRetryDelayForValidation(std::nullopt);
  EXPECT_EQ(v3FactsRoundDelay(1), std::chrono::seconds(10));
}

TEST(V3AccountFactsHubSupportTest, ContractExpectsEveryCatalogPlayForBothProducts) {
  auto contract = v3FactsContract();
  ASSERT_EQ(contract.expectedPlaysByProduct.size(), 2u);
  std::set<foundation::PlayID> plays;
  for (const auto& entry : strategy::StrategyPlayCatalog::all()) plays.insert(entry.playID);
  EXPECT_EQ(contract.expectedPlaysByProduct.at(ff::product("orvane20")), plays);
  EXPECT_EQ(contract.expectedPlaysByProduct.at(ff::product("orvane_disk")), plays);
  EXPECT_FALSE(plays.empty());
}

TEST(V3AccountFactsHubSupportTest, LogWritesOneStandardErrorLineAndTheSink) {
  const auto account = foundation::AccountID(*kit::Uuid::parse("0a0b0c0d-0000-4000-8000-0000003c4d5e"));
  EXPECT_EQ(v3FactsAccountTag(account), "3C4D5E");
  std::vector<std::string> sunk;
  setV3FactsLogSink([&](std::string line) { sunk.push_back(std::move(line)); });
  testing::internal::CaptureStderr();
  v3FactsLog("3C4D5E 登录成功，首次取数开始（上限 45 秒）");
  auto err = testing::internal::GetCapturedStderr();
  setV3FactsLogSink(nullptr);
  v3FactsLog("after");
  EXPECT_EQ(err, "[v3-facts] 3C4D5E 登录成功，首次取数开始（上限 45 秒）\n");
  EXPECT_EQ(sunk, std::vector<std::string>{"facts 3C4D5E 登录成功，首次取数开始（上限 45 秒）"});
}

TEST(V3AccountFactsHubSupportTest, ReadPortServesOnlyItsSession) {
  int reads = 0;
  auto port = v3SessionAccountReadPort(ff::session(2), [&]() -> asio::awaitable<foundation::AccountPlatformFacts> {
    ++reads;
    co_return ff::factsObservedAt(ff::at(3));
  });
  auto envelope = runAlone(port->read(ff::displayRequest(ff::requestNumber(4), ff::session(2), ff::at(1))));
  EXPECT_EQ(envelope.requestID, ff::requestNumber(4));
  EXPECT_EQ(envelope.identity, ff::session(2));
  EXPECT_EQ(envelope.facts, ff::factsObservedAt(ff::at(3)));
  for (auto other : {ff::session(3), ff::session(2, 2), ff::sessionOf(ff::accountB(), 2)}) {
    auto error =
        failureOf<foundation::AccountPlatformReadError>(port->read(ff::displayRequest(ff::requestNumber(5), other, ff::at(1))));
    EXPECT_EQ(error.failure(), foundation::AccountPlatformReadFailure::identityMismatch);
  }
  EXPECT_EQ(reads, 1);
  runAlone(port->cancel(ff::requestNumber(4)));
}

}  // namespace
}  // namespace orv::executor
