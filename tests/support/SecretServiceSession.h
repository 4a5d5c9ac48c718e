#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/TempDir.h"

namespace orv::test {

// A private desktop secret service for one test: a fresh HOME and XDG_RUNTIME_DIR, a session bus from
// dbus-run-session and gnome-keyring-daemon on it, its login keyring unlocked from standard input (else
// a prompter would open and hang under Xvfb). The destructor ends the session. A missing binary or a
// session that does not come up throws: scripts/bootstrap installs dbus and gnome-keyring.
class SecretServiceSession {
 public:
  enum class Keyring {
    unlocked,      // the login keyring exists and is unlocked
    notUnlocked,   // the daemon runs without a login keyring: nothing can be stored
  };

  explicit SecretServiceSession(Keyring keyring = Keyring::unlocked);
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  const std::string& busAddress() const { return busAddress_; }

  // Runs `body` in a forked child on this session's bus (libsecret and GDBus keep one connection per
  // process, so every session needs its own process). Returns the body's text, "" meaning success, or
  // a description of how the child ended otherwise.
  std::string runInChild(const std::function<std::string()>& body) const;

  // The same on a bus address of the caller's choosing (one that does not exist, say).
  static std::string runInChild(const std::string& busAddress, const std::filesystem::path& home,
                                const std::function<std::string()>& body);

 private:
  TempDir home_;
  TempDir runtime_;
  pid_t pid_ = -1;
  int input_ = -1;
  std::string busAddress_;
};

}  // namespace orv::test
