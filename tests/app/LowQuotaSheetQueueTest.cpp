// The queue of low-quota sheets on a virtual clock: one sheet at a time, merged per account and
// sorted by name, what arrives during a sheet in the next one, nothing for a signed-out user, and the
// drop after 300 looks at a busy window, which leaves one log line per account.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/LowQuotaSheetQueue.h"
#include "kit/Decimal.h"
#include "kit/VirtualClock.h"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using QuotaNotice = browser::V3LowQuotaNotice;

QuotaNotice lowQuotaNotice(const std::string& name, const char* actual, kit::Uuid id = kit::Uuid::random()) {
  return QuotaNotice{id, name, *kit::Decimal::parse(actual), *kit::Decimal::parse("100")};
}

std::vector<std::string> sheetLines(const std::vector<QuotaNotice>& notices) {
  std::vector<std::string> out;
  for (const auto& n : notices) out.push_back(n.name + " " + n.message());
  return out;
}

struct LowQuotaQueueFixture : ::testing::Test {
  boost::asio::io_context io;
  kit::VirtualClock clock{io};
  bool free = true;
  std::vector<std::vector<QuotaNotice>> sheets;
  std::function<void()> dismiss;
  std::vector<std::string> logLines;
  bool signedIn = true;
  std::shared_ptr<LowQuotaSheetQueue> queue = LowQuotaSheetQueue::create(
      io.get_executor(), clock,
      LowQuotaSheetQueue::Host{[this] { return free; },
                               [this](std::vector<QuotaNotice> notices, std::function<void()> dismissed) {
                                 sheets.push_back(std::move(notices));
                                 dismiss = std::move(dismissed);
                               }});

  void enqueue(std::vector<QuotaNotice> notices) {
    queue->enqueue(std::move(notices), [this] { return signedIn; },
                   [this](std::string_view line) { logLines.emplace_back(line); });
  }
};

TEST_F(LowQuotaQueueFixture, OneSheetSortedByNameWithTheNewestNoticeOfEachAccount) {
  const auto b = kit::Uuid::random();
  enqueue({lowQuotaNotice("B", "10", b), lowQuotaNotice("A", "20"), lowQuotaNotice("B", "5", b)});
  EXPECT_TRUE(queue->isWaiting());
  EXPECT_TRUE(sheets.empty());  // shown by the task, not inside enqueue
  clock.runUntilIdle();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheetLines(sheets[0]), (std::vector<std::string>{"A A：实际额度 20，低于最低实际额度 100，已自动停用。",
                                                        "B B：实际额度 5，低于最低实际额度 100，已自动停用。"}));
  EXPECT_TRUE(queue->isShowing());
  EXPECT_FALSE(queue->isWaiting());
  EXPECT_EQ(queue->pendingCount(), 0u);

  // A newer notice of B while the sheet is up: a second sheet after the dismissal.
  enqueue({lowQuotaNotice("B", "1", b)});
  clock.advance(5s);
  EXPECT_EQ(sheets.size(), 1u);
  EXPECT_EQ(queue->pendingCount(), 1u);
  auto first = dismiss;
  first();
  first();  // a second call of the same dismissal changes nothing
  EXPECT_FALSE(queue->isShowing());
  clock.runUntilIdle();
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheetLines(sheets[1]), (std::vector<std::string>{"B B：实际额度 1，低于最低实际额度 100，已自动停用。"}));
  dismiss();
  clock.advance(10s);
  EXPECT_EQ(sheets.size(), 2u);
  EXPECT_TRUE(logLines.empty());
}

TEST_F(LowQuotaQueueFixture, NothingForAnEmptyBatchOrASignedOutUser) {
  enqueue({});
  EXPECT_FALSE(queue->isWaiting());
  signedIn = false;
  enqueue({lowQuotaNotice("A", "1")});
  EXPECT_FALSE(queue->isWaiting());
  EXPECT_EQ(queue->pendingCount(), 0u);
  clock.advance(10s);
  EXPECT_TRUE(sheets.empty());

  // Signed out while waiting: dropped at the next look, without a log line.
  signedIn = true;
  free = false;
  enqueue({lowQuotaNotice("A", "1")});
  clock.advance(3s);
  signedIn = false;
  clock.advance(1s);
  EXPECT_FALSE(queue->isWaiting());
  EXPECT_EQ(queue->pendingCount(), 0u);
  free = true;
  clock.advance(10s);
  EXPECT_TRUE(sheets.empty());
  EXPECT_TRUE(logLines.empty());

  // Signed out while a sheet is up: what came in meanwhile is refused at the dismissal.
  signedIn = true;
  enqueue({lowQuotaNotice("A", "1")});
  clock.runUntilIdle();
  ASSERT_EQ(sheets.size(), 1u);
  enqueue({lowQuotaNotice("B", "2")});
  signedIn = false;
  dismiss();
  clock.advance(10s);
  EXPECT_EQ(sheets.size(), 1u);
  EXPECT_EQ(queue->pendingCount(), 0u);
  EXPECT_FALSE(queue->isWaiting());
}

TEST_F(LowQuotaQueueFixture, ABusyWindowIsWaitedForOnceASecondUpToThreeHundredLooks) {
  free = false;
  enqueue({lowQuotaNotice("B", "1")});
  clock.advance(180s);  // minimised for three minutes
  EXPECT_TRUE(sheets.empty());
  enqueue({lowQuotaNotice("A", "2")});  // joins the waiting task
  free = true;
  clock.advance(999ms);
  EXPECT_TRUE(sheets.empty());
  clock.advance(1ms);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].size(), 2u);
  dismiss();

  // Never free: after 300 looks (five minutes) the notices are gone, each with a line in the log.
  free = false;
  enqueue({lowQuotaNotice("Z", "3"), lowQuotaNotice("Y", "4")});
  clock.advance(299s);
  EXPECT_TRUE(queue->isWaiting());
  EXPECT_TRUE(logLines.empty());
  clock.advance(1s);
  EXPECT_FALSE(queue->isWaiting());
  EXPECT_EQ(queue->pendingCount(), 0u);
  EXPECT_EQ(logLines, (std::vector<std::string>{
                          std::string(LowQuotaSheetQueue::kDroppedLogPrefix) + "Y：实际额度 4，低于最低实际额度 100，已自动停用。",
                          std::string(LowQuotaSheetQueue::kDroppedLogPrefix) + "Z：实际额度 3，低于最低实际额度 100，已自动停用。"}));
  free = true;
  clock.advance(10s);
  EXPECT_EQ(sheets.size(), 1u);

  // A later batch starts afresh.
  enqueue({lowQuotaNotice("X", "5")});
  clock.runUntilIdle();
  EXPECT_EQ(sheets.size(), 2u);
}

TEST_F(LowQuotaQueueFixture, ReleasingTheQueueEndsItsWaitingTask) {
  free = false;
  enqueue({lowQuotaNotice("A", "1")});
  clock.advance(2s);
  queue.reset();
  clock.advance(400s);
  EXPECT_TRUE(sheets.empty());
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(clock.sleeperCount(), 0u);
}

}  // namespace
}  // namespace orv::app
