#include "platform/V3AccountLoginHealthMonitor.h"

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "kit/Regex.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::platform::resources {
extern const std::string_view kLoginHealthStatusScript;
}

namespace orv::platform::V3AccountLoginHealthMonitor {

namespace {

bool flagOf(const kit::json::Value& answer, std::string_view name) {
  const kit::json::Value* value = answer.find(name);
  return value != nullptr && value->isBool() && value->asBool();
}

std::string normalisedAccount(const std::optional<std::string>& name) {
  return name ? kit::text::asciiLower(kit::text::trim(*name)) : std::string();
}

bool isLoginPath(const kit::Url& url) {
  static const kit::Regex pattern = kit::Regex::compile(loginPathPattern, kit::RegexOption::caseInsensitive);
  const auto decoded = kit::percentDecode(url.path);
  return decoded && pattern.find(*decoded).has_value();
}

}  // namespace

std::string_view statusScript() { return resources::kLoginHealthStatusScript; }

Evidence evidenceFromAnswer(const std::optional<kit::json::Value>& answer) {
  if (!answer || !answer->isObject()) throw EvidenceError();
  Evidence evidence;
  evidence.authenticated = flagOf(*answer, "authenticated");
  evidence.loginFormShown = flagOf(*answer, "loginFormShown");
  evidence.logoutLinkPresent = flagOf(*answer, "logoutLinkPresent");
  evidence.sessionTakeover = flagOf(*answer, "sessionTakeover");
  evidence.challengeShown = flagOf(*answer, "challengeShown");
  evidence.explicitSessionExpired = flagOf(*answer, "explicitSessionExpired");
  if (const kit::json::Value* account = answer->find("observedAccount"); account != nullptr && account->isString()) {
    evidence.observedAccount = account->asString();
  }
  return evidence;
}

asio::awaitable<Evidence> readEvidence(browser::HumanVerifiedCaptureBrowser& browser,
                                       const V3AccountLoginHealthSettings& settings) {
  auto hosts = kit::json::Value::array();
  for (const auto& host : settings.challengeHosts) hosts.push(kit::json::Value(host));
  auto arguments = kit::json::Value::object();
  arguments.set("challengeHosts", std::move(hosts));
  co_return evidenceFromAnswer(
      co_await browser.callTrustedMainDocumentReadOnlyJavaScript(std::string(statusScript()), std::move(arguments)));
}

Decision decide(const Evidence& evidence, const std::optional<std::string>& expectedAccount, bool wasOnline) {
  if (evidence.challengeShown) return {Decision::Kind::challenge, {}};
  if (evidence.explicitSessionExpired && evidence.loginFormShown && !evidence.authenticated) {
    return Decision::disconnected("explicit_session_expired");
  }
  if (evidence.sessionTakeover) return Decision::disconnected("session_takeover");
  const auto expected = normalisedAccount(expectedAccount);
  const auto observed = normalisedAccount(evidence.observedAccount);
  if (!expected.empty() && !observed.empty() && expected != observed) return Decision::disconnected("identity_mismatch");
  if (evidence.authenticated) return {Decision::Kind::authenticated, {}};
  if (!evidence.loginFormShown || evidence.logoutLinkPresent || !wasOnline) return {};
  return Decision::disconnected("login_form_without_logout_control");
}

bool isLoginLikePage(const std::optional<std::string>& url, const V3AccountLoginHealthSettings& settings) {
  if (!url) return false;
  const auto parsed = kit::Url::parse(*url);
  if (!parsed) return false;
  if (isLoginPath(*parsed)) return true;
  const auto host = parsed->normalizedHost();
  if (!host || host->empty() || !(parsed->path.empty() || parsed->path == "/")) return false;
  for (const auto& known : settings.knownPlatformRootLoginHosts) {
    const auto lower = kit::text::asciiLower(known);
    if (lower.empty()) continue;
    if (*host == lower || host->ends_with("." + lower)) return true;
  }
  return false;
}

Decision navigationDecision(const std::optional<std::string>& url, bool wasOnline,
                            const V3AccountLoginHealthSettings& settings) {
  if (wasOnline && isLoginLikePage(url, settings)) return Decision::disconnected("navigated_to_login_page");
  return {};
}

}  // namespace orv::platform::V3AccountLoginHealthMonitor
