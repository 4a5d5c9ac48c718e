#include "support/ProxyProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/LocalPorts.h"

extern char** environ;

namespace orv::test {

namespace {

using Clock = std::chrono::steady_clock;

bool acceptsConnections(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string binaryName(ProxyProcess::Kind kind) {
  return kind == ProxyProcess::Kind::microsocks ? "microsocks" : "tinyproxy";
}

// The binary's full path from PATH (and the sbin folders, where Debian may put daemons).
std::string findBinary(const std::string& name) {
  std::string path = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("ProxyProcess: " + name + " is not installed (scripts/bootstrap installs it)");
}

}  // namespace

ProxyProcess::ProxyProcess(Kind kind, Options options) : kind_(kind) {
  if (options.credentials &&
      (options.credentials->username.empty() || options.credentials->password.empty())) {
    throw std::invalid_argument("ProxyProcess: empty user name or password");
  }
  // The port is picked before the proxy binds it, so another process may take it in between: retry.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (tryStart(options)) return;
  }
  throw std::runtime_error("ProxyProcess: " + binaryName(kind_) + " did not start; its output:\n" + output());
}

ProxyProcess::~ProxyProcess() { stop(); }

bool ProxyProcess::tryStart(const Options& options) {
  std::string binary = findBinary(binaryName(kind_));
  port_ = unusedLocalPort();
  std::vector<std::string> arguments{binary};
  if (kind_ == Kind::microsocks) {
    arguments.insert(arguments.end(), {"-i", "127.0.0.1", "-p", std::to_string(port_)});
    if (options.credentials) {
      arguments.insert(arguments.end(),
                       {"-u", options.credentials->username, "-P", options.credentials->password});
    }
  } else {
    auto config = dir_.path() / "tinyproxy.conf";
    std::ofstream out(config);
    out << "Port " << port_ << "\n"
        << "Listen 127.0.0.1\n"
        << "Allow 127.0.0.1\n"
        << "Timeout 30\n"
        << "MaxClients 32\n"
        << "LogLevel Info\n"
        << "DisableViaHeader Yes\n";
    for (std::uint16_t connectPort : options.connectPorts) out << "ConnectPort " << connectPort << "\n";
    if (options.credentials) {
      out << "BasicAuth " << options.credentials->username << " " << options.credentials->password << "\n";
    }
    out.close();
    if (!out) throw std::runtime_error("ProxyProcess: cannot write " + config.string());
    arguments.insert(arguments.end(), {"-d", "-c", config.string()});
  }

  std::string log = (dir_.path() / "output.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int error = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("ProxyProcess: cannot start " + binary + ": " + std::strerror(error));
  }

  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it exited (most likely the port was taken): try again
      return false;
    }
    if (acceptsConnections(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  return false;
}

void ProxyProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(2);
  int status = 0;
  while (Clock::now() < deadline) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string ProxyProcess::output() const {
  std::ifstream in(dir_.path() / "output.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orv::test
