#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace orv::test {

// A real proxy from Debian running as a child process on 127.0.0.1: microsocks (SOCKS5) or tinyproxy
// (HTTP CONNECT). The constructor returns once the port accepts connections; the destructor kills and
// reaps the process. A missing binary, or a proxy that does not come up, throws (the test fails; it is
// not skipped: scripts/bootstrap installs both).
class ProxyProcess {
 public:
  enum class Kind { microsocks, tinyproxy };

  struct Credentials {
    std::string username;
    std::string password;
  };

  struct Options {
    std::optional<Credentials> credentials;
    // tinyproxy only: the ports CONNECT may reach (Debian's default allows only 443 and 563).
    std::vector<std::uint16_t> connectPorts;
  };

  ProxyProcess(Kind kind, Options options);
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  Kind kind() const { return kind_; }
  std::string host() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // What the proxy printed so far (its log), for failure messages.
  std::string output() const;

 private:
  bool tryStart(const Options& options);
  void stop();

  Kind kind_;
  TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace orv::test
