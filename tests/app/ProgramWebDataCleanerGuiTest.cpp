// The program is its own web-data cleaner: an account deletion starts it again with the cleaner's
// option, and that run empties the store and ends, never opening the application.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ProgramRun.h"
#include "kit/Uuid.h"
#include "platform/V3AccountWebKitDataStoreCleaner.h"
#include "support/TempDir.h"

namespace orv::app {
namespace {

using Cleaner = platform::V3AccountWebKitDataStoreCleaner;

TEST(ProgramWebDataCleaner, TheCleanersCommandLineCleansAndEndsWithoutTheApplication) {
  test::TempDir stores;
  const std::string option(Cleaner::helperArgument);
  const auto environment = test::app::environmentWith({{Cleaner::storeRootVariable, stores.path().string()}});
  // `timeout`: a program that opened its windows instead would never end by itself.
  const auto cleaned = test::app::runProgram(
      {"timeout", "60", ORV_SCHEDULER_PROGRAM, option, kit::Uuid::random().upperString(), kit::Uuid::random().upperString()},
      environment);
  ASSERT_TRUE(cleaned.started);
  EXPECT_EQ(cleaned.status, Cleaner::exitCleaned) << cleaned.err;

  const auto usage = test::app::runProgram({"timeout", "60", ORV_SCHEDULER_PROGRAM, option, "not-a-uuid"}, environment);
  ASSERT_TRUE(usage.started);
  EXPECT_EQ(usage.status, Cleaner::exitUsage) << usage.err;
}

}  // namespace
}  // namespace orv::app
