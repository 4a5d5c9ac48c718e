// The built program as a user runs it, driven from outside through an X server of its own with xdotool: a new
// user signs up and in, starts scheduling, quits with Ctrl+Q, and finds the start intent restored at
// the next sign-in. The program talks to a local test hub (its "hub-endpoint.json") and keeps its
// secrets in a private secret service.

#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramRun.h"
#include "app/ProgramWindowPicture.h"
#include "support/LocalTestHub.h"
#include "support/Patience.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using test::app::environmentWith;
using test::app::runProgram;

std::string programDesktopRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One file named `name` anywhere below `folder`, if there is one.
std::optional<std::filesystem::path> programDesktopFind(const std::filesystem::path& folder, const std::string& name) {
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == name) return it->path();
  }
  return std::nullopt;
}

// Polls `condition` every `every` until it holds or `limit` has passed.
bool programDesktopWait(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                        std::chrono::milliseconds every = 100ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// The program under test: started with its own environment, watched, and ended by the fixture if the
// test did not see it end.
class ProgramUnderTest {
 public:
  ProgramUnderTest(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    GPid pid = 0;
    if (g_spawn_async(nullptr, args.data(), env.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr)) {
      pid_ = pid;
    }
  }
  ~ProgramUnderTest() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      (void)::waitpid(pid_, nullptr, 0);
    }
  }
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once the program has ended within `limit` (-1 when it did not exit normally).
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    programDesktopWait(
        [&] {
          int wait = 0;
          if (::waitpid(pid_, &wait, WNOHANG) == pid_) status_ = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
          return status_.has_value();
        },
        limit);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An X server of the test's own, so that no other test's window lies over the program's (without a
// window manager every window opens at the top-left corner).
class PrivateDisplay {
 public:
  PrivateDisplay() {
    std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GPid pid = 0;
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &pid, nullptr, &out, nullptr, nullptr)) {
      return;
    }
    pid_ = pid;
    std::string number;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(out);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      (void)::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N" once the server is ready; empty when it did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

std::string& programDisplay() {
  static std::string name;
  return name;
}

// xdotool's output on the test's display, trimmed; empty when it failed.
std::string xdo(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto outcome = runProgram(argv, environmentWith({{"DISPLAY", programDisplay()}}));
  while (!outcome.out.empty() && (outcome.out.back() == '\n' || outcome.out.back() == ' ')) outcome.out.pop_back();
  return outcome.status == 0 ? outcome.out : std::string();
}

// The first visible window of the program whose title is exactly `title`, within `limit`.
std::string programWindow(pid_t pid, const std::string& title,
                          std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(
                              test::kPatience)) {
  std::string found;
  programDesktopWait(
      [&] {
        const auto ids = xdo({"search", "--onlyvisible", "--pid", std::to_string(pid)});
        std::size_t start = 0;
        while (start < ids.size()) {
          auto end = ids.find('\n', start);
          if (end == std::string::npos) end = ids.size();
          const auto id = ids.substr(start, end - start);
          if (!id.empty() && xdo({"getwindowname", id}) == title) {
            found = id;
            return true;
          }
          start = end + 1;
        }
        return false;
      },
      limit);
  return found;
}

ProgramPicture programPicture(const std::string& window) { return readProgramPicture(programDisplay(), window); }

// The window is drawn and holds still: three looks in a row, 150 ms apart, differ in almost no pixel
// (`tolerance`: a text caret's blink, the flip clock's digits), so a slide or a sheet's fade has ended
// and the controls are where they are drawn. Frame-clock animations end on their own; nothing else
// tells from outside that they have.
bool programWindowSettled(const std::string& window, double tolerance = 0.002) {
  ProgramPicture last;
  int still = 0;
  return programDesktopWait(
      [&] {
        auto now = programPicture(window);
        if (!now.drawn()) {
          still = 0;
          last = std::move(now);
          return false;
        }
        still = now.changeFrom(last) < tolerance ? still + 1 : 0;
        last = std::move(now);
        return still >= 3;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(test::kPatience), 150ms);
}

// Something covers much of the window that `before` showed (a sheet dims the whole window), within `limit`.
bool programWindowChanged(const std::string& window, const ProgramPicture& before, std::chrono::milliseconds limit) {
  return programDesktopWait([&] { return programPicture(window).changeFrom(before) > 0.25; }, limit, 100ms);
}

// Pointer and keys go through the X server in order, and the program handles its input in that order:
// a click followed by typing needs no pause in between.
void clickAt(const std::string& window, int x, int y) {
  xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
  xdo({"click", "1"});
}

void typeText(const std::string& text) { xdo({"type", "--delay", "40", text}); }

void pressKeys(const std::string& keys) { xdo({"key", keys}); }

class ProgramDesktopGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* tool = g_find_program_in_path("xdotool");
    if (!tool) GTEST_SKIP() << "xdotool is not installed (scripts/bootstrap installs it)";
    g_free(tool);
    display = std::make_unique<PrivateDisplay>();
    ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    programDisplay() = display->name();
    test::LocalTestHub::Options o;
    o.plain = true;
    hub = std::make_unique<test::LocalTestHub>(o);
    secrets = std::make_unique<test::SecretServiceSession>();
    const auto data = support() / "Orvane28Quorvel";
    std::filesystem::create_directories(data);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    std::ofstream(data / "hub-endpoint.json")
        << R"({"host":"127.0.0.1","port":)" << hub->port() << "}";
  }

  std::filesystem::path support() const { return temp.path() / "support"; }

  // For a failure's report: the window's picture, kept where the test ran (ctest's working folder).
  std::string keepPicture(const std::string& window, const std::string& name) const {
    const auto file = std::filesystem::current_path() /
                      ("ProgramDesktopGuiTest-" + name + "-" + std::to_string(::getpid()) + ".png");
    return writeProgramPicture(programPicture(window), file.string()) ? "the window as it was: " + file.string()
                                                                     : "(the window could not be read)";
  }

  std::unique_ptr<ProgramUnderTest> launch() {
    std::filesystem::create_directories(temp.path() / "home");
    auto program = std::make_unique<ProgramUnderTest>(
        std::vector<std::string>{ORV_SCHEDULER_PROGRAM, "--data-root", support().string()},
        environmentWith({{"HOME", (temp.path() / "home").string()},
                         {"XDG_DATA_HOME", std::nullopt},
                         {"DBUS_SESSION_BUS_ADDRESS", secrets->busAddress()},
                         {"DISPLAY", display->name()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"ORVANE28_LOG_LEVEL", "errorsOnly"}}));
    return program;
  }

  test::TempDir temp;
  std::unique_ptr<PrivateDisplay> display;
  std::unique_ptr<test::LocalTestHub> hub;
  std::unique_ptr<test::SecretServiceSession> secrets;
};

TEST_F(ProgramDesktopGuiTest, SignUpStartQuitAndRestoreTheStartIntentInRealTime) {
  auto program = launch();
  ASSERT_GT(program->pid(), 0);
  auto login = programWindow(program->pid(), "登录 调度机");
  ASSERT_FALSE(login.empty()) << "the login window did not open";
  // Mapped is not yet drawn: a click before the window's first frame finds no field under it.
  ASSERT_TRUE(programWindowSettled(login)) << "the login window was never drawn";

  // Sign up: name, e-mail, code, password, 注册.
  clickAt(login, 674, 239);
  typeText("alice");
  clickAt(login, 674, 311);
  typeText("alice@mail.cn");
  clickAt(login, 632, 383);
  typeText("000000");
  clickAt(login, 662, 455);
  typeText("secret-pw-1");
  clickAt(login, 674, 528);
  // The user is stored and signed in once (two password checks, the slow part on a busy machine); then
  // the program signs it up at the hub, whose hello the hub sees, and the stage slides back to its
  // sign-in side (0.5 s on its frame clock).
  ASSERT_TRUE(programDesktopWait(
      [&] {
        for (const auto& line : hub->lines()) {
          if (line.find("alice-登记-") != std::string::npos) return true;
        }
        return false;
      },
      test::kPatience))
      << "the new user was not signed up at the hub";
  ASSERT_TRUE(programWindowSettled(login)) << "the login stage never came to rest on its sign-in side";

  // Sign in with the password; the main window opens.
  clickAt(login, 224, 390);
  typeText("secret-pw-1");
  clickAt(login, 224, 507);
  auto main = programWindow(program->pid(), "调度机");
  ASSERT_FALSE(main.empty()) << "the main window did not open";
  // The main window's first frame (its clock and breathing lamps never hold still).
  ASSERT_TRUE(programDesktopWait([&] { return programPicture(main).drawn(); }, test::kPatience))
      << "the main window was never drawn";
  // The node's own hello (the sign-up's connection said hello before it), then the hub lists this
  // machine's node as the one distributor online: scheduling may start.
  ASSERT_TRUE(programDesktopWait(
      [&] {
        for (const auto& line : hub->lines()) {
          if (line.find("\"hello\"") != std::string::npos && line.find("alice-账号调度") != std::string::npos) return true;
        }
        return false;
      },
      test::kPatience))
      << "the node never said hello";
  hub->sendRoster({{"distributor", "alice-账号调度"}});

  // 调度开始, then 确认 in its confirmation (Return, its default button) once the sheet covers the
  // window: the start intent is stored. On a busy machine the roster may reach the node after the
  // press (the start is refused, and Return dismisses that notice): press again until the intent is
  // written.
  const auto intentWritten = [&] {
    const auto file = programDesktopFind(support(), "run-intent.json");
    return file && programDesktopRead(*file).find("\"running\":true") != std::string::npos;
  };
  const auto log = [&] {
    const auto file = programDesktopFind(support(), "executor.log");
    return file ? programDesktopRead(*file) : std::string("(no executor.log)");
  };
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    const auto before = programPicture(main);
    clickAt(main, 379, 130);
    if (!programWindowChanged(main, before, test::kPatience)) continue;
    xdo({"windowfocus", "--sync", main});
    pressKeys("Return");
    started = programDesktopWait(intentWritten, 6s);
  }
  EXPECT_TRUE(started) << "no run-intent.json with {\"running\":true}\n" << log() << keepPicture(main, "main");

  // Ctrl+Q, then 确认退出 (Return): the program ends with status 0 within 10 s.
  // The answered sheet has faded out (the main window's clock and lamps never hold quite still).
  ASSERT_TRUE(programWindowSettled(main, 0.02)) << keepPicture(main, "fading");
  xdo({"windowfocus", "--sync", main});
  const auto beforeQuit = programPicture(main);
  pressKeys("ctrl+q");
  ASSERT_TRUE(programWindowChanged(main, beforeQuit, test::kPatience))
      << "no quit confirmation; " << keepPicture(main, "quit");
  pressKeys("Return");
  EXPECT_EQ(program->waitForExit(test::kPatience), std::optional<int>(0));
  program.reset();

  // The next sign-in restores the intent to schedule.
  auto again = launch();
  login = programWindow(again->pid(), "登录 调度机");
  ASSERT_FALSE(login.empty()) << "the login window did not open again";
  // The first frame; the remembered password comes from the secret service after it, which nothing
  // outside shows: 登录 is pressed again while the main window has not opened.
  ASSERT_TRUE(programWindowSettled(login)) << "the login window was never drawn again";
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
    clickAt(login, 224, 507);  // 登录, with the remembered password
    opened = !programWindow(again->pid(), "调度机", 20s).empty();
  }
  ASSERT_TRUE(opened) << "the main window did not open again";
  EXPECT_TRUE(programDesktopWait(
      [&] { return log().find("恢复上次的调度开始意图：连上中转后自动开始") != std::string::npos; }, test::kPatience))
      << log();
}

// A data folder that cannot be made: one dialog "调度机启动失败", and its button ends the program with
// status 0, without the login window.
TEST_F(ProgramDesktopGuiTest, AStartThatCannotBuildItsRootShowsOneDialogInRealTime) {
  const auto file = temp.path() / "not-a-folder";
  std::ofstream(file) << "x";
  auto program = std::make_unique<ProgramUnderTest>(
      std::vector<std::string>{ORV_SCHEDULER_PROGRAM, "--data-root", file.string()},
      environmentWith({{"HOME", temp.path().string()},
                       {"DBUS_SESSION_BUS_ADDRESS", secrets->busAddress()},
                       {"DISPLAY", display->name()},
                       {"WAYLAND_DISPLAY", std::nullopt}}));
  const auto dialog = programWindow(program->pid(), "调度机启动失败");
  ASSERT_FALSE(dialog.empty()) << "no start-up failure dialog";
  EXPECT_TRUE(xdo({"search", "--onlyvisible", "--name", "登录 调度机"}).empty());
  ASSERT_TRUE(programWindowSettled(dialog)) << "the dialog was never drawn";
  xdo({"windowfocus", "--sync", dialog});
  pressKeys("Return");
  EXPECT_EQ(program->waitForExit(test::kPatience), std::optional<int>(0));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

}  // namespace
}  // namespace orv::app
