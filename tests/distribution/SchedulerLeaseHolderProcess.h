#pragma once

// A child process that holds a user's scheduler lease, as a second scheduler of the user would, until
// it is killed; or that fails at once (exit 3) when the lease is held already.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "foundation/UuidIdentifier.h"
#include "support/Patience.h"

extern char** environ;

namespace orv::test {

class LeaseHolderProcess {
 public:
  LeaseHolderProcess(const std::filesystem::path& base, const foundation::UserID& user) : ready_(base / "holder.ready") {
    std::filesystem::remove(ready_);
    const std::string driver = ORV_SCHEDULER_LEASE_HOLDER;
    const std::string baseText = base.string(), userText = user.rawValue().lowerString(), readyText = ready_.string();
    char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(baseText.c_str()),
                    const_cast<char*>(userText.c_str()), const_cast<char*>(readyText.c_str()), nullptr};
    started_ = ::posix_spawn(&pid_, driver.c_str(), nullptr, nullptr, argv, environ) == 0;
  }
  ~LeaseHolderProcess() { kill(); }
  LeaseHolderProcess(const LeaseHolderProcess&) = delete;
  LeaseHolderProcess& operator=(const LeaseHolderProcess&) = delete;

  // Waits until the child holds the lease (true) or has ended without it (false; exitCode() tells why).
  bool waitUntilHeld() {
    if (!started_) return false;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(ready_)) return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::optional<int> exitCode() const { return exitCode_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::filesystem::path ready_;
  pid_t pid_ = -1;
  bool started_ = false;
  std::optional<int> exitCode_;
};

}  // namespace orv::test
