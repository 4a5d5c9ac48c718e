#pragma once

// Whether an account's session on the betting site is still logged in, lost, taken over or blocked
// by a human-verification challenge, judged from what its page shows.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Asio.h"
#include "kit/Error.h"
#include "kit/Json.h"

namespace orv::browser {
class HumanVerifiedCaptureBrowser;
}

namespace orv::platform {

// Deployment settings of the monitor.
struct V3AccountLoginHealthSettings {
  // Lower-case hosts of betting platforms whose root page serves the login form.
  std::vector<std::string> knownPlatformRootLoginHosts;
  // Host names of the challenge services whose frames or pages count as a challenge.
  std::vector<std::string> challengeHosts;
};

namespace V3AccountLoginHealthMonitor {

inline constexpr std::chrono::seconds heartbeatInterval{2};
inline constexpr std::string_view loginPathPattern = "/(?:login|signin|memberlogin)(?:/|$)";

struct Evidence {
  bool authenticated = false;
  bool loginFormShown = false;
  bool logoutLinkPresent = false;
  bool sessionTakeover = false;
  std::optional<std::string> observedAccount;
  bool challengeShown = false;
  bool explicitSessionExpired = false;
  friend bool operator==(const Evidence&, const Evidence&) = default;
};

struct Decision {
  enum class Kind { disconnected, authenticated, challenge, retainPrevious };
  Kind kind = Kind::retainPrevious;
  std::string reason;  // of disconnected only
  static Decision disconnected(std::string reason) { return {Kind::disconnected, std::move(reason)}; }
  friend bool operator==(const Decision&, const Decision&) = default;
};

class EvidenceError : public kit::Error {
 public:
  EvidenceError() : kit::Error("login health: invalid evidence shape") {}
};

std::string_view statusScript();

// The evidence of a status script answer; EvidenceError for one that is not an object.
Evidence evidenceFromAnswer(const std::optional<kit::json::Value>& answer);
// Runs the status script through the trusted main-document call.
asio::awaitable<Evidence> readEvidence(browser::HumanVerifiedCaptureBrowser& browser,
                                       const V3AccountLoginHealthSettings& settings);

Decision decide(const Evidence& evidence, const std::optional<std::string>& expectedAccount, bool wasOnline);
bool isLoginLikePage(const std::optional<std::string>& url, const V3AccountLoginHealthSettings& settings);
Decision navigationDecision(const std::optional<std::string>& url, bool wasOnline,
                            const V3AccountLoginHealthSettings& settings);

}  // namespace V3AccountLoginHealthMonitor

}  // namespace orv::platform
