// A run killed right after it handed out a session generation: the next run, with the machine's clock
// set back, still starts above it, so the distribution ledger never sees a generation twice.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "support/TempDir.h"

namespace orv::platform {
namespace {

TEST(SessionGenerationKillTest, TheNextRunStartsAboveTheGenerationOfAKilledOne) {
  ::orv::test::TempDir root;
  const auto file = root.path() / "state" / "session-generations";
  const auto account = kit::Uuid::random();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipeEnds[0]);
    boost::asio::io_context io;
    kit::VirtualClock clock(io, kit::Instant{1765000000});
    V3AccountBrowserRuntime::Options options;
    options.executor = io.get_executor();
    options.generationFile = file;
    V3AccountBrowserRuntime runtime(clock, std::move(options));
    runtime.makePage = nullptr;
    const auto generation = runtime.nextGeneration(account);
    (void)!::write(pipeEnds[1], &generation, sizeof generation);
    ::kill(::getpid(), SIGKILL);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::uint64_t handedOut = 0;
  ASSERT_EQ(::read(pipeEnds[0], &handedOut, sizeof handedOut), static_cast<ssize_t>(sizeof handedOut));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(handedOut, 1765000000000u + 1);

  boost::asio::io_context io;
  kit::VirtualClock earlier(io, kit::Instant{1765000000 - 3600});  // the clock was set back an hour
  V3AccountBrowserRuntime::Options options;
  options.executor = io.get_executor();
  options.generationFile = file;
  V3AccountBrowserRuntime next(earlier, std::move(options));
  next.makePage = nullptr;
  EXPECT_GT(next.generationBase(), handedOut);
  EXPECT_GT(next.nextGeneration(account), handedOut);
  EXPECT_GT(next.nextGeneration(kit::Uuid::random()), handedOut);
}

}  // namespace
}  // namespace orv::platform
