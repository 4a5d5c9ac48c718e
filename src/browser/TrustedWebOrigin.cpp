#include "browser/TrustedWebOrigin.h"

#include "kit/Text.h"
#include "kit/Url.h"

#include <functional>

namespace orv::browser {

namespace {

std::string hostWithoutBrackets(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

std::optional<TrustedWebOrigin> TrustedWebOrigin::make(std::string_view scheme, std::string_view host,
                                                       std::optional<std::int64_t> port) {
  std::string lowerScheme = kit::text::asciiLower(scheme);
  std::string lowerHost = kit::text::asciiLower(host);
  if (lowerScheme != "https" || lowerHost.empty()) return std::nullopt;
  if (port && (*port < 1 || *port > 65535)) return std::nullopt;
  std::optional<std::uint16_t> kept;
  if (port && *port != 443) kept = static_cast<std::uint16_t>(*port);
  return TrustedWebOrigin{std::move(lowerScheme), std::move(lowerHost), kept};
}

std::optional<TrustedWebOrigin> TrustedWebOrigin::fromUrl(std::string_view url) {
  auto parsed = kit::Url::parse(url);
  if (!parsed || parsed->scheme.empty() || !parsed->host) return std::nullopt;
  auto host = parsed->decodedHost();
  if (!host) return std::nullopt;
  std::optional<std::int64_t> port;
  if (parsed->port) port = *parsed->port;
  return make(parsed->scheme, hostWithoutBrackets(*host), port);
}

std::optional<TrustedWebOrigin> TrustedWebOrigin::fromSecurityOrigin(std::string_view protocol,
                                                                     std::string_view host, std::uint16_t port) {
  std::optional<std::int64_t> explicitPort;
  if (port != 0) explicitPort = port;
  return make(protocol, hostWithoutBrackets(std::string(host)), explicitPort);
}

bool TrustedWebOrigin::contains(std::string_view url) const {
  auto origin = fromUrl(url);
  return origin && *origin == *this;
}

std::string TrustedWebOrigin::toString() const {
  std::string text = scheme + "://";
  text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port) text += ":" + std::to_string(*port);
  return text;
}

std::size_t TrustedWebOriginHash::operator()(const TrustedWebOrigin& origin) const noexcept {
  return std::hash<std::string>{}(origin.toString());
}

std::string hostOfUrl(std::string_view url) {
  auto parsed = kit::Url::parse(url);
  if (!parsed) return {};
  auto host = parsed->normalizedHost();
  return host ? hostWithoutBrackets(*host) : std::string();
}

std::string pathOfUrl(std::string_view url) {
  auto parsed = kit::Url::parse(url);
  return parsed ? parsed->path : std::string();
}

bool AccountWebSecurityDecisions::authorizeUserInitiatedNavigation(std::string_view url) {
  auto parsed = kit::Url::parse(url);
  if (!parsed || !parsed->host || parsed->host->empty()) return false;
  std::string scheme = parsed->normalizedScheme();
  return scheme == "http" || scheme == "https";
}

bool AccountWebSecurityDecisions::isTrustedBridgeOrigin(const std::optional<TrustedWebOrigin>& origin) const {
  return origin && allowedOrigins_.contains(*origin);
}

}  // namespace orv::browser
