#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "hub/HubAccountAPI.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/Task.h"


namespace orv::hub {

// One Google sign-in through the user's browser (OAuth 2.0 authorisation code with PKCE S256 and a
// loopback redirect): a small HTTP listener on 127.0.0.1, the authorisation URL to open, and the wait
// for the browser's redirect that brings the code back. The hub exchanges the code; no client secret
// lives here. One object per attempt; the first outcome (a code, the time-out, a cancel) is final.
// Each operation holds the flow until it ends; its tasks hold it weakly. A flow let go while
// waitForCode() waits goes once that wait ends (a code, the time-out, or the caller's cancel).
class GoogleSignIn : public kit::Actor, public std::enable_shared_from_this<GoogleSignIn> {
 public:
  static constexpr std::string_view defaultAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
  static constexpr double defaultTimeout = 180;
  // One read of a connection takes at most this much; it is the whole request.
  static constexpr std::size_t maxRequestBytes = 16384;
  // A connection that says nothing for this long is closed unanswered.
  static constexpr double connectionSilenceLimit = 10;

  struct Started {
    std::string authorizationURL;
    std::string redirectURI;
    std::string verifier;
  };

  // `authorizationEndpoint` is configuration (a test points it at a local server).
  static std::shared_ptr<GoogleSignIn> create(asio::any_io_executor executor, kit::Clock& clock,
                                              std::string authorizationEndpoint = std::string(defaultAuthorizationEndpoint));
  GoogleSignIn(asio::any_io_executor executor, kit::Clock& clock, std::string authorizationEndpoint);
  ~GoogleSignIn() override;

  // Makes the verifier and the state, opens the listener and builds the URL. Once per flow. Throws
  // kit::Error "randomUnavailable", the socket's system_error, or HubAccountError "loopback".
  asio::awaitable<Started> start(std::string clientID);
  // The code of the first valid redirect. Throws HubAccountError "timeout" after `timeout` seconds
  // (on the clock), "cancelled" after cancel() or when the awaiting coroutine is cancelled; once
  // finished, every later call answers the same at once.
  asio::awaitable<std::string> waitForCode(double timeout = defaultTimeout);
  asio::awaitable<void> cancel();
  // Closes the listener; connections already accepted are answered all the same.
  asio::awaitable<void> stop();
  // The listener's port while it listens (0 otherwise).
  asio::awaitable<std::uint16_t> port();

  // RFC 4648 base64url without padding.
  static std::string base64URL(std::span<const std::uint8_t> bytes);
  // base64url of SHA-256 of the verifier's ASCII bytes.
  static std::string codeChallenge(std::string_view verifier);
  // The code of one redirect request (the first chunk of a connection), or none when it is not a
  // GET of "/callback" carrying exactly `expectedState` and a non-empty code. A parameter named twice,
  // or a name or value that does not decode to UTF-8, is refused.
  static std::optional<std::string> codeFromRequest(std::string_view request, std::string_view expectedState);
  // The whole HTTP answer: the success page (185 bytes of body) or the failure page (170).
  static std::string answer(bool success);
  static const std::string_view successPage;
  static const std::string_view failurePage;

 private:
  using Outcome = std::variant<std::string, HubAccountError>;

  asio::awaitable<Started> startOnStrand(std::string clientID);
  asio::awaitable<std::string> waitOnStrand(double timeout);
  asio::awaitable<void> cancelOnStrand();
  asio::awaitable<void> stopOnStrand();
  asio::awaitable<std::uint16_t> portOnStrand();
  void finish(Outcome outcome);
  void stopListener();
  void handle(asio::ip::tcp::socket socket);
  void deliver(std::string code);
  static std::string take(const Outcome& outcome);
  static asio::awaitable<void> acceptLoop(std::weak_ptr<GoogleSignIn> weak, std::shared_ptr<asio::ip::tcp::acceptor> listener);
  static asio::awaitable<void> serveConnection(std::weak_ptr<GoogleSignIn> weak, kit::Clock* clock,
                                               asio::ip::tcp::socket socket);
  static asio::awaitable<void> timeoutBody(std::weak_ptr<GoogleSignIn> weak, kit::Clock* clock, double seconds);

  kit::Clock& clock_;
  std::string authorizationEndpoint_;
  std::shared_ptr<asio::ip::tcp::acceptor> listener_;
  kit::Task acceptTask_;
  std::list<kit::Task> connections_;
  std::shared_ptr<asio::steady_timer> waiter_;
  std::optional<std::string> pendingCode_;
  std::optional<Outcome> finished_;
  kit::Task timeoutTask_;
  std::string state_;
};

}  // namespace orv::hub
