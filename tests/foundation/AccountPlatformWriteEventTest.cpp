#include "foundation/AccountPlatformWriteEvent.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <map>
#include <string>
#include <vector>

#include "DrawFactsActorHarness.h"
#include "VocabularyFixtures.h"
#include "foundation/AccountSubmissionTransport.h"

namespace orv::foundation {
namespace {

using namespace fixtures;

AccountActionIdentity eventAction(std::uint8_t id = 0x10) {
  return AccountActionIdentity{ActionID(uuid(id)), session(), period("3301")};
}

AccountPlatformWriteEvent event(std::string_view code, std::uint8_t id = 0x10) {
  return AccountPlatformWriteEvent(eventAction(id), code, "reason", kit::Instant{1.0});
}

std::vector<std::string> codes(const std::vector<AccountPlatformWriteEvent>& events) {
  std::vector<std::string> result;
  for (const auto& e : events) result.push_back(e.code());
  return result;
}

TEST(AccountPlatformWriteEventTest, KeepsOnlySafeTextPerUnicodeScalar) {
  struct Row {
    std::string text;
    std::string safe;
  };
  const std::vector<Row> rows = {
      {"submission_rejected", "submission_rejected"},
      {"A-z_09", "A-z_09"},
      {"with space", "with_space"},
      {"a.b:c/d\n", "a_b_c_d_"},
      {"两个", "__"},
      {"", "unclassified"},
      {" ", "_"},
      {"e\xCC\x81", "e_"},          // e and a combining accent: the base letter and one "_"
      {"\xC3\xA9", "_"},            // the precomposed letter: one "_"
      {"\xF0\x9F\x98\x80x", "_x"},  // a scalar outside the basic plane
      {"a\xFF"
       "b",
       "a_b"},  // an ill-formed byte counts as one scalar
      {std::string(100, 'x'), std::string(64, 'x')},
      {std::string(63, 'x') + "两个", std::string(63, 'x') + "_"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AccountPlatformWriteEvent::safeText(row.text), row.safe) << row.text;
    const AccountPlatformWriteEvent e(eventAction(), row.text, row.text, kit::Instant{5.0});
    EXPECT_EQ(e.code(), row.safe);
    EXPECT_EQ(e.reasonCode(), row.safe);
  }
}

TEST(AccountPlatformWriteEventTest, RecorderKeepsTheNewestEventsUpToItsClampedCapacity) {
  struct Row {
    std::int64_t capacity;
    int recorded;
    std::int64_t reportedCapacity;
    std::vector<std::string> kept;  // when short enough to list
  };
  const std::vector<Row> rows = {
      {0, 2, 1, {"e1"}},       {-5, 2, 1, {"e1"}},      {2, 3, 2, {"e1", "e2"}},
      {3, 2, 3, {"e0", "e1"}}, {10000, 4100, 4096, {}},
  };
  for (const Row& row : rows) {
    test::ActorHarness harness;
    const auto recorder =
        std::make_shared<BoundedAccountPlatformWriteEventRecorder>(harness.executor(), row.capacity);
    EXPECT_EQ(recorder->capacity(), row.reportedCapacity);
    for (int i = 0; i < row.recorded; ++i) harness.run(recorder->record(event("e" + std::to_string(i))));
    const auto kept = harness.run(recorder->events());
    if (!row.kept.empty()) {
      EXPECT_EQ(codes(kept), row.kept) << row.capacity;
    } else {
      ASSERT_EQ(static_cast<std::int64_t>(kept.size()), row.reportedCapacity);
      EXPECT_EQ(kept.front().code(), "e" + std::to_string(row.recorded - row.reportedCapacity));
      EXPECT_EQ(kept.back().code(), "e" + std::to_string(row.recorded - 1));
    }
  }
}

TEST(AccountPlatformWriteEventTest, RecorderTakesManyCallersOnFourThreads) {
  constexpr int kCallers = 16;
  constexpr int kEach = 200;
  boost::asio::thread_pool pool(4);
  const auto recorder = std::make_shared<BoundedAccountPlatformWriteEventRecorder>(pool.get_executor(), 1000);
  const AccountPlatformWriteEventRecording sink = recorder->recording();
  std::vector<std::future<void>> callers;
  for (int c = 0; c < kCallers; ++c) {
    const auto caller = [](AccountPlatformWriteEventRecording sink, int c) -> boost::asio::awaitable<void> {
      for (int i = 0; i < kEach; ++i) {
        co_await sink.record(event(std::to_string(i), static_cast<std::uint8_t>(c)));
      }
    };
    callers.push_back(boost::asio::co_spawn(pool, caller(sink, c), boost::asio::use_future));
  }
  for (auto& caller : callers) caller.get();
  const auto kept = boost::asio::co_spawn(pool, recorder->events(), boost::asio::use_future).get();
  pool.join();

  ASSERT_EQ(kept.size(), 1000u);
  // Each caller's events stay in the order it recorded them.
  std::map<std::uint8_t, int> last;
  for (const auto& e : kept) {
    const std::uint8_t caller = e.identity().actionID.rawValue().bytes()[0];
    const int index = std::stoi(e.code());
    if (last.contains(caller)) EXPECT_GT(index, last[caller]);
    last[caller] = index;
  }
}

AccountSubmissionCommand transportCommand(std::optional<ActionID> original = std::nullopt) {
  return AccountSubmissionCommand{
      eventAction(),
      original,
      {AccountSubmissionItem{"item-1", product("orvane20"), play("sum.13"), amount("10"), amount("1.98")}}};
}

TEST(AccountSubmissionTransportTest, RequestExistsOnlyForATokenBoundExactlyToTheCommand) {
  const AccountSubmissionLifecycleToken bound{eventAction(), std::nullopt, 1, 1};
  struct Row {
    const char* name;
    AccountSubmissionCommand command;
    AccountSubmissionLifecycleToken token;
    bool formed;
  };
  const auto withIdentity = [&](AccountActionIdentity identity) {
    auto token = bound;
    token.identity = std::move(identity);
    return token;
  };
  const auto withOriginal = [&](std::optional<ActionID> original) {
    auto token = bound;
    token.originalAttemptID = original;
    return token;
  };
  auto otherGeneration = eventAction();
  otherGeneration.session.generation = 2;
  auto otherPeriod = eventAction();
  otherPeriod.targetPeriod = period("3302");
  const std::vector<Row> rows = {
      {"bound", transportCommand(), bound, true},
      {"other action", transportCommand(), withIdentity(eventAction(0x11)), false},
      {"other session generation", transportCommand(), withIdentity(otherGeneration), false},
      {"other target period", transportCommand(), withIdentity(otherPeriod), false},
      {"command repeats an attempt, token not", transportCommand(ActionID(uuid(0x20))), bound, false},
      {"token repeats an attempt, command not", transportCommand(), withOriginal(ActionID(uuid(0x20))),
       false},
      {"other original attempts", transportCommand(ActionID(uuid(0x20))), withOriginal(ActionID(uuid(0x21))),
       false},
      {"same original attempt", transportCommand(ActionID(uuid(0x20))), withOriginal(ActionID(uuid(0x20))),
       true},
      {"lifecycle revision 0", transportCommand(),
       AccountSubmissionLifecycleToken{eventAction(), std::nullopt, 0, 1}, false},
      {"proxy binding revision 0", transportCommand(),
       AccountSubmissionLifecycleToken{eventAction(), std::nullopt, 1, 0}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AccountPlatformSubmissionTransportRequest::isExactlyBound(row.command, row.token), row.formed)
        << row.name;
    const auto request = AccountPlatformSubmissionTransportRequest::make(row.command, row.token);
    ASSERT_EQ(request.has_value(), row.formed) << row.name;
    if (request) {
      EXPECT_TRUE(request->isExactlyBound());
      EXPECT_EQ(request->command(), row.command);
      EXPECT_EQ(request->authorization(), row.token);
    }
  }
}

TEST(AccountSubmissionTransportTest, RawResponsesAreEqualOnlyByteForByte) {
  const AccountPlatformRawResponse a{200, std::string("{\"a\":1}\0", 8)};
  EXPECT_EQ(a, (AccountPlatformRawResponse{200, std::string("{\"a\":1}\0", 8)}));
  EXPECT_NE(a, (AccountPlatformRawResponse{200, "{\"a\":1}"}));
  EXPECT_NE(a, (AccountPlatformRawResponse{201, std::string("{\"a\":1}\0", 8)}));
}

}  // namespace
}  // namespace orv::foundation
