// The program's account pages speak: every account browser runtime the desktop ports make has the
// program's one voice, which the delegate's prompts reach through the model.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "browser/V3AccountVoiceAnnouncer.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "scheduler/SchedulerDesktopPorts.h"

namespace orv::app {
namespace {

TEST(ProgramVoice, EveryAccountRuntimeOfTheDesktopPortsSpeaksThroughOneVoice) {
  boost::asio::io_context io;
  scheduler::SchedulerModel::Options options;
  options.executor = io.get_executor();
  options.root = std::filesystem::temp_directory_path() / "orv-program-voice";
  scheduler::useDesktopPorts(options);
  ASSERT_TRUE(options.makeBrowsers);
  auto first = options.makeBrowsers(nullptr, nullptr);
  auto second = options.makeBrowsers(nullptr, nullptr);
  ASSERT_TRUE(first.runtime && second.runtime);
  ASSERT_NE(first.runtime->voice, nullptr);
  EXPECT_EQ(first.runtime->voice, second.runtime->voice);
}

}  // namespace
}  // namespace orv::app
