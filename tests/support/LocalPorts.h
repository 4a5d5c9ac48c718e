#pragma once

#include <cstdint>

namespace orv::test {

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, then released). For peers that
// cannot bind port 0 themselves (tinyproxy) and for "nothing listens here" tests.
std::uint16_t unusedLocalPort();

// A socket on 127.0.0.1, port 0, that listens but never accepts: the kernel completes TCP connects
// into its backlog and nothing is ever said, so a TLS handshake against it hangs (time-out tests).
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace orv::test
