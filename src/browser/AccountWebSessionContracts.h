#pragma once

// The vocabulary shared by the account web-session runtime: the login authorization's answer, the
// configuration errors and clean-up result, the page contract of a page read, the read script's
// arguments, the session events, and the ports through which the runtime reaches its collaborators.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Error.h"
#include "kit/Url.h"
#include "kit/Uuid.h"

namespace orv::browser {

// The login attempt that the authorization port confirmed, for one user and one account.
struct AccountLoginAuthorizationResult {
  kit::Uuid attemptID;
  foundation::UserID userID;
  foundation::AccountID accountID;

  friend bool operator==(const AccountLoginAuthorizationResult&, const AccountLoginAuthorizationResult&) = default;
};

enum class AccountWebKitSessionConfigurationFailure {
  invalidFixedPage,
  invalidTimeout,
  reusedWebsiteDataStore,
  profileUnavailable,
  dataStoreRemovalFailed,
  profileCleanupInProgress,
  profileCleanupQuarantined,
  profileCleanupTimedOut,
  profileStillActive,
};

// "invalid_fixed_page", "invalid_timeout", "reused_website_data_store", "profile_unavailable",
// "data_store_removal_failed", "profile_cleanup_in_progress", "profile_cleanup_quarantined",
// "profile_cleanup_timed_out", "profile_still_active".
std::string_view rawValue(AccountWebKitSessionConfigurationFailure failure);
std::optional<AccountWebKitSessionConfigurationFailure> configurationFailureFromRawValue(std::string_view text);

// A configuration or clean-up refusal of the web-session runtime; code() is the raw value, and there
// is no message text.
class AccountWebKitSessionConfigurationError : public kit::Error {
 public:
  explicit AccountWebKitSessionConfigurationError(AccountWebKitSessionConfigurationFailure failure);
  AccountWebKitSessionConfigurationFailure failure() const noexcept { return failure_; }

 private:
  AccountWebKitSessionConfigurationFailure failure_;
};

// The answer of a retried clean-up: nothing was left to clean, or a clean-up ran and succeeded.
enum class AccountWebKitCleanupResult { alreadyClear, cleared };

// The one page of the betting site on which page reads run, and the time limit of one read.
class AccountPlatformReadPageContract {
 public:
  static constexpr std::string_view messageHandlerPrefix = "v3AccountPlatformRead_";
  static constexpr std::size_t maximumMessageBytes = 8192;
  static constexpr std::uint64_t minimumTimeoutMilliseconds = 50;
  static constexpr std::uint64_t maximumTimeoutMilliseconds = 30000;

  // Throws AccountWebKitSessionConfigurationError: invalidFixedPage when the address does not parse
  // or isAllowedFixedPage refuses it (checked first), invalidTimeout outside 50-30000 ms.
  static AccountPlatformReadPageContract make(std::string_view fixedPageURL, std::uint64_t timeoutMilliseconds);

  // No user name (an empty one counts), no password, no fragment, a scheme and a non-empty host;
  // https on any host, http only on 127.0.0.1, localhost and ::1. Scheme and host compared in lower
  // case; path, query and port are not examined.
  static bool isAllowedFixedPage(const kit::Url& url);

  // The page as the web view reports its address: scheme and host in lower case, the scheme's
  // default port left out, an empty path written "/" ("HTTPS://H" is "https://h/").
  const std::string& fixedPageURL() const noexcept { return fixedPageURL_; }
  std::uint64_t timeoutMilliseconds() const noexcept { return timeoutMilliseconds_; }

  friend bool operator==(const AccountPlatformReadPageContract&, const AccountPlatformReadPageContract&) = default;

 private:
  AccountPlatformReadPageContract(std::string url, std::uint64_t timeout)
      : fixedPageURL_(std::move(url)), timeoutMilliseconds_(timeout) {}
  std::string fixedPageURL_;
  std::uint64_t timeoutMilliseconds_;
};

// What the read script is made from, for one page read.
struct AccountPlatformReadScriptArguments {
  foundation::RequestID requestID;
  foundation::UserID userID;
  foundation::AccountID accountID;
  std::uint64_t generation = 0;
  foundation::SessionInstanceID sessionInstanceID;
  std::optional<foundation::PeriodID> targetPeriod;
  std::string messageHandlerName;

  friend bool operator==(const AccountPlatformReadScriptArguments&,
                         const AccountPlatformReadScriptArguments&) = default;
};

enum class AccountWebSessionEventCode {
  loginRejected,
  sessionEstablished,
  sessionLoggedOut,
  accountProfileDeleted,
  platformReadStarted,
  platformReadSucceeded,
  platformReadFailed,
  bridgeMessageRejected,
  profileCleanupFailed,
  profileCleanupTimedOut,
  profileCleanupRecovered,
};

// "login_rejected", "session_established", … "profile_cleanup_recovered".
std::string_view rawValue(AccountWebSessionEventCode code);
std::optional<AccountWebSessionEventCode> eventCodeFromRawValue(std::string_view text);

struct AccountWebSessionEvent {
  AccountWebSessionEventCode code;
  std::optional<foundation::UserID> userID;
  std::optional<foundation::AccountID> accountID;
  std::optional<std::uint64_t> generation;
  std::optional<foundation::RequestID> requestID;
  std::optional<std::string> reasonCode;

  friend bool operator==(const AccountWebSessionEvent&, const AccountWebSessionEvent&) = default;
};

// Decides whether a login attempt may go on: only an answer naming exactly the attempt, user and
// account asked about lets it.
class AccountLoginAuthorizationPort {
 public:
  virtual ~AccountLoginAuthorizationPort() = default;
  virtual asio::awaitable<std::optional<AccountLoginAuthorizationResult>> authorizeLogin(
      foundation::UserID userID, foundation::AccountID accountID, kit::Uuid attemptID) = 0;
};

// Makes the read script of one page read. The script posts exactly one message, the JSON text of the
// page-read message as a string, to the handler named in the arguments. Called on the main thread.
class AccountPlatformReadScriptProviding {
 public:
  virtual ~AccountPlatformReadScriptProviding() = default;
  virtual std::string makeScript(const AccountPlatformReadScriptArguments& arguments) = 0;
};

// Receives the session events. Called from the main thread and from read ports' strands alike.
class AccountWebSessionEventRecording {
 public:
  virtual ~AccountWebSessionEventRecording() = default;
  virtual asio::awaitable<void> record(AccountWebSessionEvent event) = 0;
};

// The recorder to use when events are not wanted.
class DiscardingAccountWebSessionEventRecorder final : public AccountWebSessionEventRecording {
 public:
  asio::awaitable<void> record(AccountWebSessionEvent) override { co_return; }
};

}  // namespace orv::browser
