#include "support/SecretServiceSession.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace orv::test {

namespace {

constexpr const char* kUnlockedScript =
    "printf %s orv-test-keyring | gnome-keyring-daemon --unlock --daemonize --components=secrets "
    ">/dev/null 2>&1\n"
    "eval \"$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)\"\n"
    "echo \"$DBUS_SESSION_BUS_ADDRESS\"\n"
    "read -r _\n";

constexpr const char* kNotUnlockedScript =
    "gnome-keyring-daemon --start --daemonize --components=secrets >/dev/null 2>&1\n"
    "echo \"$DBUS_SESSION_BUS_ADDRESS\"\n"
    "read -r _\n";

std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

}  // namespace

SecretServiceSession::SecretServiceSession(Keyring keyring) {
  ::chmod(runtime_.path().c_str(), 0700);
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 ||
        entry.rfind("GNOME_KEYRING_CONTROL=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("HOME=" + home_.path().string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime_.path().string());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string script = keyring == Keyring::unlocked ? kUnlockedScript : kNotUnlockedScript;
  std::vector<std::string> args{"dbus-run-session", "--", "bash", "-c", script};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int error = ::posix_spawnp(&pid_, "dbus-run-session", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  input_ = toChild[1];
  if (error != 0) {
    ::close(fromChild[0]);
    ::close(input_);
    throw std::runtime_error(std::string("cannot start dbus-run-session: ") + std::strerror(error));
  }
  busAddress_ = readLine(fromChild[0]);
  ::close(fromChild[0]);
  if (busAddress_.empty()) {
    ::close(input_);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the secret service session did not start (dbus-run-session, gnome-keyring)");
  }
}

SecretServiceSession::~SecretServiceSession() {
  if (input_ >= 0) ::close(input_);  // ends `read` in the session's script, and with it the session
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string SecretServiceSession::runInChild(const std::function<std::string()>& body) const {
  return runInChild(busAddress_, home_.path(), body);
}

std::string SecretServiceSession::runInChild(const std::string& busAddress, const std::filesystem::path& home,
                                             const std::function<std::string()>& body) {
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(result[0]);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("DISPLAY");
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("uncaught: ") + e.what();
    } catch (...) {
      text = "uncaught exception";
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(result[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(result[1]);
  std::string text;
  char buffer[512];
  while (true) {
    const ssize_t n = ::read(result[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(result[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process ended abnormally";
  return text;
}

}  // namespace orv::test
