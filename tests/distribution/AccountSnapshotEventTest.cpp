#include "distribution/AccountSnapshotEvent.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

#include "AccountFactsFixtures.h"
#include "kit/AsyncTestSupport.h"

namespace orv::distribution {
namespace {

using namespace facts_fixtures;

AccountSnapshotEvent numberedEvent(int n) {
  return AccountSnapshotEvent::make(at(n), AccountSnapshotEventKind::login, session(1), std::nullopt,
                                    "event_" + std::to_string(n));
}

std::vector<std::string> outcomesAfterRecording(std::int64_t capacity, int count) {
  asio::io_context io;
  kit::VirtualClock clock(io);
  auto recorder = std::make_shared<InMemoryAccountSnapshotEventRecorder>(io.get_executor(), capacity);
  for (int n = 1; n <= count; ++n) test::runUntilIdle(io, clock, recorder->record(numberedEvent(n)));
  std::vector<std::string> outcomes;
  for (const auto& e : test::runUntilIdle(io, clock, recorder->events())) outcomes.push_back(e.outcomeCode);
  return outcomes;
}

TEST(AccountSnapshotEventTest, RecorderKeepsTheNewestWithinItsClampedCapacity) {
  EXPECT_EQ(outcomesAfterRecording(0, 2), (std::vector<std::string>{"event_2"}));
  EXPECT_EQ(outcomesAfterRecording(-3, 2), (std::vector<std::string>{"event_2"}));

  const auto defaults = outcomesAfterRecording(InMemoryAccountSnapshotEventRecorder::kDefaultCapacity, 513);
  ASSERT_EQ(defaults.size(), 512u);
  EXPECT_EQ(defaults.front(), "event_2");
  EXPECT_EQ(defaults.back(), "event_513");

  asio::io_context io;
  EXPECT_EQ(InMemoryAccountSnapshotEventRecorder(io.get_executor(), 10000).capacity(), 4096);
  EXPECT_EQ(outcomesAfterRecording(10000, 4100).size(), 4096u);
}

TEST(AccountSnapshotEventTest, EventKeepsOnlySuffixesAndAShortOutcome) {
  const AccountSessionIdentity identity{theUser(), AccountID(*kit::Uuid::parse("e621e1f8-c36c-495a-93fc-0c2470000000")),
                                        9, SessionInstanceID(filledUuid(0x11))};
  const auto withRequest = AccountSnapshotEvent::make(
      at(3), AccountSnapshotEventKind::executionRequest, identity,
      RequestID(*kit::Uuid::parse("00000000-0000-0000-0000-0000004bcdef")), std::string(80, 'x'));
  EXPECT_EQ(withRequest.occurredAt, at(3));
  EXPECT_EQ(withRequest.accountSuffix, "000000");
  EXPECT_EQ(withRequest.generation, 9u);
  EXPECT_EQ(withRequest.requestSuffix, "4BCDEF");
  EXPECT_EQ(withRequest.outcomeCode, std::string(64, 'x'));

  const auto plain =
      AccountSnapshotEvent::make(at(3), AccountSnapshotEventKind::login, identity, std::nullopt, "accepted_new_identity");
  EXPECT_EQ(plain.requestSuffix, std::nullopt);
  EXPECT_EQ(plain.outcomeCode, "accepted_new_identity");

  EXPECT_EQ(parseAccountSnapshotEventKind("startupRecovery"), std::nullopt);
  EXPECT_EQ(parseAccountSnapshotEventKind("startup_recovery"), AccountSnapshotEventKind::startupRecovery);
  EXPECT_EQ(toString(AccountSnapshotEventKind::initialDisplayRequest), "initial_display_request");
}

}  // namespace
}  // namespace orv::distribution
