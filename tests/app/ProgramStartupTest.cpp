#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>

#include "app/ProgramRun.h"
#include "support/TempDir.h"

namespace orv::app {
namespace {

using test::app::environmentWith;
using test::app::runProgram;

// The packaged self-test of the built program, without a display: exactly the verdict line, and the
// temporary folder left as it was found. A --data-root beside it is neither read nor created.
TEST(ProgramStartup, SelfTestWithoutADisplayInRealTime) {
  test::TempDir temporary;
  test::TempDir elsewhere;
  const auto tmp = temporary.path() / "tmp";
  std::filesystem::create_directory(tmp);
  const auto absent = elsewhere.path() / "absent" / "x";
  const auto outcome =
      runProgram({ORV_SCHEDULER_PROGRAM, "--data-root", absent.string(), "--validate-startup"},
                 environmentWith({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"TMPDIR", tmp.string()}}));
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "PACKAGED_STARTUP_VALIDATION_OK\n");
  EXPECT_EQ(outcome.err.find("PACKAGED_STARTUP_VALIDATION"), std::string::npos) << outcome.err;
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "absent"));
}

// A temporary "folder" that is a file: the root cannot be built, one FAILED line, status 1.
TEST(ProgramStartup, SelfTestInAnUnusableTemporaryFolder) {
  test::TempDir temporary;
  const auto file = temporary.path() / "tmp";
  std::ofstream(file) << "not a folder";
  const auto outcome = runProgram({ORV_SCHEDULER_PROGRAM, "--validate-startup"},
                                  environmentWith({{"DISPLAY", std::nullopt}, {"TMPDIR", file.string()}}));
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  const std::string prefix = "PACKAGED_STARTUP_VALIDATION_FAILED: ";
  const auto at = outcome.err.find(prefix);
  ASSERT_NE(at, std::string::npos) << outcome.err;
  const auto end = outcome.err.find('\n', at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, at + prefix.size()) << "the line names the error";
  EXPECT_EQ(outcome.err.find(prefix, end), std::string::npos) << "one verdict line only";
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

// The desktop file names the program, its icon and its window class, and passes the desktop's own check.
TEST(ProgramDesktopFile, ValidAndNamesTheProgram) {
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, ORV_DESKTOP_FILE, G_KEY_FILE_NONE, nullptr));
  auto value = [&](const char* key) {
    gchar* text = g_key_file_get_string(keys, "Desktop Entry", key, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
  };
  EXPECT_EQ(value("Name"), "奥凡28 · 调度机");
  EXPECT_EQ(value("Icon"), "com.velk.orvane28.split.quorvel");
  EXPECT_EQ(value("StartupWMClass"), "orvane28-scheduler");
  EXPECT_EQ(value("Exec"), "orvane28-scheduler");
  EXPECT_EQ(value("Type"), "Application");
  g_key_file_free(keys);

  gchar* tool = g_find_program_in_path("desktop-file-validate");
  if (!tool) GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils): not checked";
  const auto outcome = test::app::runProgram({tool, ORV_DESKTOP_FILE}, environmentWith({}));
  g_free(tool);
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out + outcome.err, "");
}

}  // namespace
}  // namespace orv::app
