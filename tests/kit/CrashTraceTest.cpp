// The test programs' crash trace (tests/support/CrashTrace.h): a copy of this program that crashes on
// purpose prints a backtrace that names the function where it crashed, and still dies by its signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerReportsSegv = true;
#else
constexpr bool kSanitizerReportsSegv = false;
#endif
#else
constexpr bool kSanitizerReportsSegv = false;
#endif

constexpr const char* kProbeVariable = "ORV_CRASH_TRACE_PROBE";

int* volatile crashTraceNullTarget = nullptr;

[[gnu::noinline]] int readThroughANullPointerOnPurpose() { return *crashTraceNullTarget; }

[[gnu::noinline]] void abortOnPurpose() { std::abort(); }

// What the crashing copy does; in a normal run the probes do nothing.
TEST(CrashTraceProbe, Crashes) {
  const char* probe = std::getenv(kProbeVariable);
  if (probe == nullptr) GTEST_SKIP() << "run by CrashTrace.*";
  if (std::string(probe) == "segv") std::exit(readThroughANullPointerOnPurpose() == 0 ? 2 : 3);
  if (std::string(probe) == "abort") abortOnPurpose();
}

struct Crash {
  int status = 0;
  std::string errorOutput;
};

Crash runCrashingCopy(const std::string& probe) {
  int errors[2];
  EXPECT_EQ(::pipe(errors), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(errors[1], STDERR_FILENO);
    ::close(errors[0]);
    ::close(errors[1]);
    ::setenv(kProbeVariable, probe.c_str(), 1);
    ::execl("/proc/self/exe", "crash-probe", "--gtest_filter=CrashTraceProbe.Crashes", static_cast<char*>(nullptr));
    ::_exit(126);
  }
  ::close(errors[1]);
  Crash crash;
  char buffer[4096];
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    crash.errorOutput.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(errors[0]);
  ::waitpid(child, &crash.status, 0);
  return crash;
}

TEST(CrashTrace, ACrashPrintsABacktraceNamingTheFunctionAndStillEndsByItsSignal) {
  struct Case {
    const char* probe;
    int signal;
    const char* function;
  };
  for (const Case& c : {Case{"segv", SIGSEGV, "readThroughANullPointerOnPurpose"},
                        Case{"abort", SIGABRT, "abortOnPurpose"}}) {
    SCOPED_TRACE(c.probe);
    const Crash crash = runCrashingCopy(c.probe);
    EXPECT_NE(crash.errorOutput.find(c.function), std::string::npos) << crash.errorOutput;
    if (c.signal == SIGSEGV && kSanitizerReportsSegv) {
      // The sanitizer keeps its own handler and report, and ends the program itself.
      EXPECT_FALSE(WIFEXITED(crash.status) && WEXITSTATUS(crash.status) == 0);
      continue;
    }
    EXPECT_NE(crash.errorOutput.find(c.signal == SIGSEGV ? "died by SIGSEGV at address 0x0" : "died by SIGABRT"),
              std::string::npos)
        << crash.errorOutput;
    ASSERT_TRUE(WIFSIGNALED(crash.status)) << crash.status;
    EXPECT_EQ(WTERMSIG(crash.status), c.signal);
  }
}

}  // namespace
