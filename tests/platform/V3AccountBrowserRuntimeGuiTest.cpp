#include "platform/V3AccountBrowserRuntime.h"
#include "RuntimeEntryFixture.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "config/V3LocalConfigurationError.h"
#include "kit/VirtualClock.h"

namespace orv::platform {
namespace {

using Entry = V3AccountBrowserRuntime::Entry;

class V3AccountBrowserRuntimeTest : public ::testing::Test {
 protected:
  V3AccountBrowserRuntimeTest() {
    runtime.authorize(user, nullptr, [this] { return userCurrent; });
  }
  std::shared_ptr<Entry> entry(const foundation::UserID& owner) {
    auto e = fixture::makeEntry(owner, account, nullptr, nullptr, [this] { return entryCurrent; });
    fixture::showMember(*e);
    return e;
  }
  // The error of a submission that must fail before the page.
  std::string failure() {
    boost::asio::io_context io;
    std::string out = "none";
    boost::asio::co_spawn(
        io,
        runtime.submitExecution(user, account, V3PlatformSubmissionRequest("orvane20", "1", {{"大", "1", "2"}}, "s", 1),
                                nullptr, nullptr),
        [&](std::exception_ptr error, const V3PlatformSubmissionResult&) {
          try {
            if (error) std::rethrow_exception(error);
          } catch (const config::V3LocalConfigurationException& e) {
            out = std::string(foundation::toString(e.error()));
          } catch (const V3PlatformSubmissionError& e) {
            out = std::string(toString(e.errorCase()));
          } catch (const V3AccountManualOperationException&) {
            out = "busy";
          } catch (...) {
            out = "other";
          }
        });
    io.run();
    return out;
  }

  kit::VirtualClock clock;
  V3AccountBrowserRuntime runtime{clock};
  foundation::UserID user{kit::Uuid::random()};
  kit::Uuid account = kit::Uuid::random();
  bool userCurrent = true;
  bool entryCurrent = true;
};

TEST_F(V3AccountBrowserRuntimeTest, GuardsRefuseBeforeThePage) {
  EXPECT_EQ(failure(), "session_unavailable");  // no entry
  runtime.registerEntry(entry(foundation::UserID(kit::Uuid::random())));
  EXPECT_EQ(failure(), "session_unavailable");  // another user's entry
  auto mine = entry(user);
  runtime.registerEntry(mine);
  mine->challengePending = true;
  EXPECT_EQ(failure(), "robot_challenge");
  EXPECT_FALSE(mine->submissionInFlight);
  mine->challengePending = false;
  fixture::showMember(*mine, false);
  EXPECT_EQ(failure(), "not_logged_in");
  fixture::showMember(*mine);
  mine->submissionInFlight = true;
  EXPECT_EQ(failure(), "busy");
  mine->submissionInFlight = false;
  entryCurrent = false;
  EXPECT_EQ(failure(), "session_unavailable");
  entryCurrent = true;
  runtime.registerEntry(entry(user));  // replaces `mine`
  userCurrent = false;
  EXPECT_EQ(failure(), "session_unavailable");
}

TEST_F(V3AccountBrowserRuntimeTest, MarketLetters) {
  const std::pair<std::optional<std::string>, std::string> table[] = {
      {"0", "A"}, {"1", "B"}, {"2", "C"}, {"3", "D"}, {"D", "D"}, {"5", "A"}, {"c", "A"}, {std::nullopt, "A"}};
  for (const auto& [pan, letter] : table) {
    std::map<std::string, std::string> values;
    if (pan) values["pan_type"] = *pan;
    EXPECT_EQ(V3AccountBrowserRuntime::marketLetter(values), letter) << pan.value_or("none");
  }
}

}  // namespace
}  // namespace orv::platform
