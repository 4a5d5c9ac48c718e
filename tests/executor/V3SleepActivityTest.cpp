// The sleep prevention runtime against a stand-in org.freedesktop.login1 on a private bus. GDBus keeps
// one system-bus connection per process, so the runtime runs in a child process whose
// DBUS_SYSTEM_BUS_ADDRESS names a dbus-daemon that the test starts; the stand-in runs in another
// child, answers Inhibit with the write end of a pipe and notes its arguments and the pipe's EOF.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "executor/V3SleepActivity.h"
#include "kit/AtomicFile.h"
#include "strategy/V3EditableSettingsError.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

using strategy::V3EditableSettingsError;

const kit::Uuid kSleepUserA = *kit::Uuid::parse("A1111111-2222-4333-8444-555555555555");
const kit::Uuid kSleepUserB = *kit::Uuid::parse("B1111111-2222-4333-8444-555555555555");
const kit::Uuid kSleepUserC = *kit::Uuid::parse("C1111111-2222-4333-8444-555555555555");
const kit::Uuid kSleepUserD = *kit::Uuid::parse("D1111111-2222-4333-8444-555555555555");

std::string sleepFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void sleepAppendLine(const std::filesystem::path& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::size_t sleepCount(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// --- The stand-in login1 (child process) ---------------------------------------------------------

struct SleepStandIn {
  std::filesystem::path log;
  std::filesystem::path refuseFlag;
};

gboolean sleepStandInPipeEnded(gint fd, GIOCondition, gpointer data) {
  char buffer[16];
  if (::read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  sleepAppendLine(static_cast<SleepStandIn*>(data)->log, "eof");
  ::close(fd);
  return G_SOURCE_REMOVE;
}

void sleepStandInCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* standIn = static_cast<SleepStandIn*>(data);
  if (std::string_view(method) != "Inhibit") return;
  const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
  sleepAppendLine(standIn->log, std::string("inhibit ") + what + "|" + who + "|" + why + "|" + mode);
  if (std::filesystem::exists(standIn->refuseFlag)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "refused");
    return;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
    return;
  }
  GUnixFDList* list = g_unix_fd_list_new();
  const gint index = g_unix_fd_list_append(list, ends[1], nullptr);
  ::close(ends[1]);
  g_unix_fd_add(ends[0], GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), sleepStandInPipeEnded, standIn);
  g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), list);
  g_object_unref(list);
}

[[noreturn]] void sleepStandInMain(const std::string& address, SleepStandIn* standIn) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) ::_exit(2);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.login1.Manager'><method name='Inhibit'>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='h' direction='out'/></method></interface></node>",
      &error);
  static const GDBusInterfaceVTable vtable = {sleepStandInCall, nullptr, nullptr, {}};
  if (node == nullptr ||
      g_dbus_connection_register_object(connection, "/org/freedesktop/login1", node->interfaces[0], &vtable, standIn,
                                        nullptr, &error) == 0) {
    ::_exit(3);
  }
  GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (owned == nullptr) ::_exit(4);
  g_variant_unref(owned);
  sleepAppendLine(standIn->log, "ready");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  ::_exit(0);
}

// --- The runtime's side (child process) ----------------------------------------------------------

struct SleepChildWorld {
  boost::asio::io_context io;
  asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
  ~SleepChildWorld() {
    work.reset();
    io.stop();
    thread.join();
  }

  // Runs the operation on the service thread while this (main) thread turns the GLib main loop.
  template <class T>
  T await(asio::awaitable<T> operation) {
    auto future = boost::asio::co_spawn(io, std::move(operation), boost::asio::use_future);
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
    }
    return future.get();
  }
};

// Turns the main loop until `condition` holds (at most 60 s).
bool sleepUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

template <class E, class T>
std::optional<V3EditableSettingsError::Kind> sleepFailureKind(SleepChildWorld& world, asio::awaitable<T> operation) {
  try {
    world.await(std::move(operation));
  } catch (const E& e) {
    return e.kind();
  }
  return std::nullopt;
}

#define SLEEP_CHECK(condition)                                      \
  do {                                                              \
    if (!(condition)) return std::string("failed: ") + #condition; \
  } while (0)

std::string sleepScenario(const std::filesystem::path& root, const SleepStandIn& standIn) {
  SleepChildWorld world;
  auto runtime = V3SleepPreventionRuntime::make(world.io.get_executor(), root);
  const auto log = [&] { return sleepFileText(standIn.log); };
  const auto inhibits = [&] { return sleepCount(log(), "inhibit "); };
  const auto eofs = [&] { return sleepCount(log(), "eof"); };
  const auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };

  // First sign-in: no file, off, nothing asked.
  world.await(runtime->activate(kSleepUserA));
  auto a = runtime->connection(kSleepUserA);
  SLEEP_CHECK((world.await(a.snapshot()) == V3SleepSettingsSnapshot{false, false}));
  SLEEP_CHECK(inhibits() == 0);

  // On: folder 0700, file 0600, one Inhibit with the four arguments.
  world.await(a.setEnabled(true));
  SLEEP_CHECK(mode(runtime->url(kSleepUserA).parent_path()) == 0700);
  SLEEP_CHECK(mode(runtime->url(kSleepUserA)) == 0600);
  SLEEP_CHECK(inhibits() == 1);
  SLEEP_CHECK(log().find("inhibit sleep|Orvane28|Orvane28 V3 running tasks|block\n") != std::string::npos);
  SLEEP_CHECK((world.await(a.snapshot()) == V3SleepSettingsSnapshot{true, true}));
  // On twice: still one.
  world.await(a.setEnabled(true));
  SLEEP_CHECK(inhibits() == 1);
  // Off: the stand-in sees the pipe end.
  world.await(a.setEnabled(false));
  SLEEP_CHECK(sleepUntil([&] { return eofs() == 1; }));
  SLEEP_CHECK(!world.await(runtime->isPreventingSleep()));

  // Another user with the switch on: the first lock is released and the second user's taken.
  world.await(a.setEnabled(true));
  SLEEP_CHECK(inhibits() == 2);
  std::filesystem::create_directories(root / kSleepUserB.upperString() / "Settings");
  kit::AtomicFile::write(root / kSleepUserB.upperString() / "Settings" / "sleep-prevention.json",
                         encodeSleepPreference(kSleepUserB, true));
  world.await(runtime->activate(kSleepUserB));
  SLEEP_CHECK(sleepUntil([&] { return eofs() == 2; }));
  SLEEP_CHECK(inhibits() == 3);
  SLEEP_CHECK(world.await(runtime->isPreventingSleep()));
  SLEEP_CHECK(sleepFailureKind<V3EditableSettingsError>(world, a.snapshot()) ==
              V3EditableSettingsError::Kind::unavailable);

  // stop(): released; the old connection is unavailable.
  auto b = runtime->connection(kSleepUserB);
  world.await(runtime->stop());
  SLEEP_CHECK(sleepUntil([&] { return eofs() == 3; }));
  SLEEP_CHECK(!world.await(runtime->isPreventingSleep()));
  SLEEP_CHECK(sleepFailureKind<V3EditableSettingsError>(world, b.snapshot()) == V3EditableSettingsError::Kind::unavailable);
  SLEEP_CHECK(sleepFailureKind<V3EditableSettingsError>(world, b.setEnabled(false)) ==
              V3EditableSettingsError::Kind::unavailable);

  // A foreign file: damaged, untouched, no lock at sign-in.
  const auto foreign = root / kSleepUserC.upperString() / "Settings" / "sleep-prevention.json";
  std::filesystem::create_directories(foreign.parent_path());
  kit::AtomicFile::write(foreign, encodeSleepPreference(kSleepUserA, true));
  const std::string foreignBytes = sleepFileText(foreign);
  world.await(runtime->activate(kSleepUserC));
  auto c = runtime->connection(kSleepUserC);
  SLEEP_CHECK(sleepFailureKind<V3EditableSettingsError>(world, c.snapshot()) == V3EditableSettingsError::Kind::corrupt);
  SLEEP_CHECK(sleepFailureKind<V3EditableSettingsError>(world, c.setEnabled(false)) ==
              V3EditableSettingsError::Kind::corrupt);
  SLEEP_CHECK(sleepFileText(foreign) == foreignBytes);
  SLEEP_CHECK(inhibits() == 3);

  // The stand-in refuses: nothing held, the switch is stored all the same.
  sleepAppendLine(standIn.refuseFlag, "");
  world.await(runtime->activate(kSleepUserD));
  auto d = runtime->connection(kSleepUserD);
  world.await(d.setEnabled(true));
  SLEEP_CHECK(inhibits() == 4);
  SLEEP_CHECK((world.await(d.snapshot()) == V3SleepSettingsSnapshot{true, false}));
  world.await(runtime->activate(kSleepUserD));
  SLEEP_CHECK(inhibits() == 5);
  SLEEP_CHECK(!world.await(runtime->isPreventingSleep()));
  world.await(runtime->stop());
  return "";
}

// Runs `body` in a forked child with the given system bus; "" means success.
std::string sleepRunInChild(const std::string& address, const std::function<std::string()>& body) {
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(result[0]);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("uncaught: ") + e.what();
    }
    (void)!::write(result[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(result[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process ended abnormally";
  return text;
}

TEST(V3SleepPreventionBus, sleepLockFollowsTheSwitchTheUserAndStop) {
  test::TempDir dir;
  // The private bus.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string socket = "unix:path=" + (dir.path() / "bus").string();
  const pid_t daemon = ::fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    ::dup2(out[1], 1);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", ("--address=" + socket).c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string address;
  for (char ch; ::read(out[0], &ch, 1) == 1 && ch != '\n';) address += ch;
  ::close(out[0]);
  ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";

  SleepStandIn standIn{dir.path() / "stand-in.log", dir.path() / "refuse"};
  const pid_t standInPid = ::fork();
  ASSERT_GE(standInPid, 0);
  if (standInPid == 0) sleepStandInMain(address, &standIn);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sleepFileText(standIn.log).find("ready") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(sleepFileText(standIn.log).find("ready"), std::string::npos);

  const auto root = dir.path() / "Users";
  EXPECT_EQ(sleepRunInChild(address, [&] { return sleepScenario(root, standIn); }), "") << sleepFileText(standIn.log);

  ::kill(standInPid, SIGTERM);
  ::waitpid(standInPid, nullptr, 0);
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
}

TEST(V3SleepPreventionDecoder, preferenceDocuments) {
  EXPECT_EQ(encodeSleepPreference(kSleepUserA, true),
            R"({"isEnabled":true,"schema":"v3.sleep-prevention.v1","userID":"A1111111-2222-4333-8444-555555555555"})");
  const auto read = decodeSleepPreference(encodeSleepPreference(kSleepUserA, true));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->isEnabled);
  EXPECT_EQ(read->userID, kSleepUserA);
  for (const char* bad : {"", "[]", R"({"schema":"v3.sleep-prevention.v1","userID":"A1111111-2222-4333-8444-555555555555"})",
                          R"({"schema":"v3.sleep-prevention.v1","userID":"x","isEnabled":true})",
                          R"({"schema":1,"userID":"A1111111-2222-4333-8444-555555555555","isEnabled":true})",
                          R"({"schema":"v3.sleep-prevention.v1","userID":"A1111111-2222-4333-8444-555555555555","isEnabled":"yes"})"}) {
    EXPECT_FALSE(decodeSleepPreference(bad)) << bad;
  }
}

}  // namespace
}  // namespace orv::executor
