#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubServerDirectory.h"
#include "hub/HubSession.h"
#include "kit/Actor.h"
#include "kit/Error.h"

namespace orv::kit::json {
class Value;
}

namespace orv::hub {

// A failure of the hub account service or of the Google sign-in: `code()` for the program ("no_server",
// "http_401", "timeout", …), `message()` for the user.
class HubAccountError : public kit::Error {
 public:
  HubAccountError(std::string code, std::string message);
  // No hub server could be reached at all.
  bool isUnreachable() const { return code() == "no_server"; }
  // The user cancelled the Google sign-in.
  bool isCancelled() const { return code() == "cancelled"; }
};

// The hub's account service over HTTPS ("/login/…" on each server's API port): tries the servers in
// turn, follows the hub's 409 redirect to the primary, takes over the server lists the hub announces
// and remembers the server that answered. One object per action of the login window.
//
// Each operation holds the service until it ends: one let go while a request is under way goes once
// that request has ended (its time-out bounds the wait).
//
// Every operation may fail with HubAccountError, with boost::system::system_error(operation_aborted)
// when the calling coroutine is cancelled (never turned into "no_server"), and, where it returns a
// session, with the kit::json::Error of an incomplete answer.
class HubAccountAPI : public kit::Actor, public std::enable_shared_from_this<HubAccountAPI> {
 public:
  static constexpr double defaultRequestTimeout = 6;
  // Exchanging a Google code waits at least this long.
  static constexpr double googleLoginMinimumTimeout = 15;

  // Over the installed directory; none when no directory is installed. Requests run on `blockingPool`.
  static std::shared_ptr<HubAccountAPI> fromShared(asio::any_io_executor executor, asio::any_io_executor blockingPool);
  HubAccountAPI(asio::any_io_executor executor, asio::any_io_executor blockingPool,
                const HubServerDirectory& directory, double requestTimeout = defaultRequestTimeout);

  // The servers in the order they will be tried.
  asio::awaitable<std::vector<HubServerAddress>> serverOrder();

  asio::awaitable<HubSession> loginPassword(std::string username, std::string password);
  asio::awaitable<HubSession> refresh(std::string username, std::string token);
  asio::awaitable<HubSession> changePassword(std::string username, std::string token, std::string current,
                                             std::string newPassword);
  // purpose: "register" or "reset".
  asio::awaitable<void> sendCode(std::string email, std::string purpose, std::string username);
  asio::awaitable<HubSession> registerEmail(std::string email, std::string code, std::string nickname,
                                            std::string password);
  asio::awaitable<HubSession> resetPassword(std::string username, std::string email, std::string code,
                                            std::string password);
  asio::awaitable<HubSession> loginGoogle(std::string code, std::string verifier, std::string redirectURI);
  asio::awaitable<std::string> googleClientID();

  // A login answer as a session ("status" "" becomes "active"); a server list in it goes to the
  // installed directory. Throws kit::json::Error when a required key is missing or mistyped.
  static HubSession session(const kit::json::Value& answer);
  // "https://<host>:<API port>" of a server: its status port, else its line port plus one; none when
  // that port would be 65536 or the host does not make a well-formed URL naming exactly that host.
  static std::optional<std::string> base(const HubServerAddress& server);

 private:
  using Body = std::vector<std::pair<std::string, std::string>>;
  asio::awaitable<kit::json::Value> post(std::string path, Body body);
  asio::awaitable<kit::json::Value> postOnStrand(std::string path, Body body);
  asio::awaitable<std::vector<HubServerAddress>> serversOnStrand();
  asio::awaitable<std::string> googleClientIDOnStrand();
  // Not coroutines: each call takes its hold on the service (through post) before it returns, so an
  // operation awaited after the caller let the service go still finds it.
  asio::awaitable<HubSession> postForSession(std::string path, Body body);
  static asio::awaitable<HubSession> sessionFrom(asio::awaitable<kit::json::Value> request);
  static void remember(const HubServerAddress& server);

  asio::any_io_executor blockingPool_;
  std::vector<HubServerAddress> servers_;
  std::optional<std::vector<std::uint8_t>> certificate_;
  std::int64_t index_ = 0;
  double requestTimeout_;
};

}  // namespace orv::hub
