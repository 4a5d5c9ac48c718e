// The display tests' check of GLib and GTK messages (tests/support/GlibLogCheck.h): a copy of this
// program logs a message on purpose, with an allow-list of the test's own, and its test fails or passes.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/GlibLogCheck.h"
#include "support/TempDir.h"

namespace orv::ui {
namespace {

constexpr const char* kGlibLogProbeVariable = "ORV_GLIB_LOG_PROBE";

// What the copy does; in a normal run the probe does nothing.
TEST(GlibLogCheckProbe, LogsAsAsked) {
  const char* probe = std::getenv(kGlibLogProbeVariable);
  if (probe == nullptr) GTEST_SKIP() << "run by GlibLogCheck.*";
  const std::string kind = probe;
  if (kind == "critical") g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_probe: assertion 'probe != NULL' failed");
  if (kind == "warning") g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "invalid unclassed pointer in cast to 'GtkProbe'");
  if (kind == "allowed") g_log("Gtk", G_LOG_LEVEL_WARNING, "Unable to acquire the probe bus: no probe");
  if (kind == "foreign") g_log("Probe", G_LOG_LEVEL_WARNING, "a library of the machine's own");
  if (kind == "message") g_log("Gtk", G_LOG_LEVEL_MESSAGE, "only a message");
  // The copy reports what it recorded so far, allowed messages left out.
  EXPECT_EQ(test::gliblog::recorded().size(), kind == "critical" || kind == "warning" ? 1u : 0u);
}

struct GlibLogProbeRun {
  int status = -1;
  std::string output;
};

GlibLogProbeRun runGlibLogProbe(const std::string& kind, const std::string& allowList) {
  int output[2];
  EXPECT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    ::setenv(kGlibLogProbeVariable, kind.c_str(), 1);
    ::setenv("ORV_GLIB_LOG_ALLOW", allowList.c_str(), 1);
    ::execl("/proc/self/exe", "glib-log-probe", "--gtest_filter=GlibLogCheckProbe.LogsAsAsked",
            static_cast<char*>(nullptr));
    ::_exit(126);
  }
  ::close(output[1]);
  GlibLogProbeRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  int wait = 0;
  ::waitpid(child, &wait, 0);
  if (WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
  return run;
}

TEST(GlibLogCheck, AWarningOrCriticalFailsItsTestUnlessTheAllowListNamesIt) {
  test::TempDir folder;
  const auto allowList = (folder.path() / "allow.txt").string();
  std::ofstream(allowList) << "# the probe's bus is not there on a test machine\n"
                           << "Gtk:Unable to acquire the probe bus: *\n";
  struct Case {
    const char* kind;
    bool fails;
    const char* listed;
  };
  for (const Case& c : {Case{"critical", true, "Gtk-CRITICAL: gtk_widget_probe: assertion 'probe != NULL' failed"},
                        Case{"warning", true, "GLib-GObject-WARNING: invalid unclassed pointer in cast to 'GtkProbe'"},
                        Case{"allowed", false, nullptr}, Case{"foreign", false, nullptr},
                        Case{"message", false, nullptr}}) {
    SCOPED_TRACE(c.kind);
    const auto run = runGlibLogProbe(c.kind, allowList);
    EXPECT_EQ(run.status, c.fails ? 1 : 0) << run.output;
    if (c.listed != nullptr) {
      EXPECT_NE(run.output.find("1 GLib/GTK warning(s) or critical(s) during the test:"), std::string::npos)
          << run.output;
      EXPECT_NE(run.output.find(c.listed), std::string::npos) << run.output;
    }
  }
}

}  // namespace
}  // namespace orv::ui
