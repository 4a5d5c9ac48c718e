#include "browser/AccountWebSessionContracts.h"

#include <array>
#include <utility>

namespace orv::browser {

namespace {

constexpr std::array<std::pair<AccountWebKitSessionConfigurationFailure, std::string_view>, 9> kConfigurationCodes = {{
    {AccountWebKitSessionConfigurationFailure::invalidFixedPage, "invalid_fixed_page"},
    {AccountWebKitSessionConfigurationFailure::invalidTimeout, "invalid_timeout"},
    {AccountWebKitSessionConfigurationFailure::reusedWebsiteDataStore, "reused_website_data_store"},
    {AccountWebKitSessionConfigurationFailure::profileUnavailable, "profile_unavailable"},
    {AccountWebKitSessionConfigurationFailure::dataStoreRemovalFailed, "data_store_removal_failed"},
    {AccountWebKitSessionConfigurationFailure::profileCleanupInProgress, "profile_cleanup_in_progress"},
    {AccountWebKitSessionConfigurationFailure::profileCleanupQuarantined, "profile_cleanup_quarantined"},
    {AccountWebKitSessionConfigurationFailure::profileCleanupTimedOut, "profile_cleanup_timed_out"},
    {AccountWebKitSessionConfigurationFailure::profileStillActive, "profile_still_active"},
}};

constexpr std::array<std::pair<AccountWebSessionEventCode, std::string_view>, 11> kEventCodes = {{
    {AccountWebSessionEventCode::loginRejected, "login_rejected"},
    {AccountWebSessionEventCode::sessionEstablished, "session_established"},
    {AccountWebSessionEventCode::sessionLoggedOut, "session_logged_out"},
    {AccountWebSessionEventCode::accountProfileDeleted, "account_profile_deleted"},
    {AccountWebSessionEventCode::platformReadStarted, "platform_read_started"},
    {AccountWebSessionEventCode::platformReadSucceeded, "platform_read_succeeded"},
    {AccountWebSessionEventCode::platformReadFailed, "platform_read_failed"},
    {AccountWebSessionEventCode::bridgeMessageRejected, "bridge_message_rejected"},
    {AccountWebSessionEventCode::profileCleanupFailed, "profile_cleanup_failed"},
    {AccountWebSessionEventCode::profileCleanupTimedOut, "profile_cleanup_timed_out"},
    {AccountWebSessionEventCode::profileCleanupRecovered, "profile_cleanup_recovered"},
}};

template <class Table, class Key>
std::string_view textOf(const Table& table, Key key) {
  for (const auto& [k, text] : table) {
    if (k == key) return text;
  }
  return {};
}

template <class Key, class Table>
std::optional<Key> keyOf(const Table& table, std::string_view text) {
  for (const auto& [k, t] : table) {
    if (t == text) return k;
  }
  return std::nullopt;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The host without the brackets of an IPv6 literal.
std::string bareHost(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::string_view rawValue(AccountWebKitSessionConfigurationFailure failure) {
  return textOf(kConfigurationCodes, failure);
}

std::optional<AccountWebKitSessionConfigurationFailure> configurationFailureFromRawValue(std::string_view text) {
  return keyOf<AccountWebKitSessionConfigurationFailure>(kConfigurationCodes, text);
}

AccountWebKitSessionConfigurationError::AccountWebKitSessionConfigurationError(
    AccountWebKitSessionConfigurationFailure failure)
    : kit::Error(std::string(rawValue(failure))), failure_(failure) {}

std::string_view rawValue(AccountWebSessionEventCode code) { return textOf(kEventCodes, code); }

std::optional<AccountWebSessionEventCode> eventCodeFromRawValue(std::string_view text) {
  return keyOf<AccountWebSessionEventCode>(kEventCodes, text);
}

bool AccountPlatformReadPageContract::isAllowedFixedPage(const kit::Url& url) {
  if (url.userInfo.has_value()) return false;  // a user name, even an empty one, or a password
  if (url.fragment.has_value()) return false;
  if (url.scheme.empty()) return false;
  const std::string scheme = url.normalizedScheme();
  const std::optional<std::string> host = url.normalizedHost();
  if (!host.has_value() || host->empty()) return false;
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const std::string bare = bareHost(*host);
  return bare == "127.0.0.1" || bare == "localhost" || bare == "::1";
}

AccountPlatformReadPageContract AccountPlatformReadPageContract::make(std::string_view fixedPageURL,
                                                                      std::uint64_t timeoutMilliseconds) {
  const std::optional<kit::Url> parsed = kit::Url::parse(fixedPageURL);
  if (!parsed.has_value() || !isAllowedFixedPage(*parsed)) {
    throw AccountWebKitSessionConfigurationError(AccountWebKitSessionConfigurationFailure::invalidFixedPage);
  }
  if (timeoutMilliseconds < minimumTimeoutMilliseconds || timeoutMilliseconds > maximumTimeoutMilliseconds) {
    throw AccountWebKitSessionConfigurationError(AccountWebKitSessionConfigurationFailure::invalidTimeout);
  }
  // The form in which WebKit reports the page's address, so that the two compare as texts.
  kit::Url normal = *parsed;
  normal.scheme = normal.normalizedScheme();
  normal.host = lowerAscii(*normal.host);
  const bool defaultPort = (normal.scheme == "https" && normal.port == 443) || (normal.scheme == "http" && normal.port == 80);
  if (defaultPort || normal.emptyPort) {
    normal.port.reset();
    normal.emptyPort = false;
  }
  if (normal.path.empty()) normal.path = "/";
  return AccountPlatformReadPageContract(normal.toString(), timeoutMilliseconds);
}

}  // namespace orv::browser
