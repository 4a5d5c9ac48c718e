#include "browser/AccountProxyConfiguration.h"

#include <arpa/inet.h>

#include "kit/Crypto.h"
#include "kit/Text.h"

namespace orv::browser {

namespace {

bool parsesAsIPv6(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool parsesAsIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isHostNameLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

kit::Uuid uuidFromDigest(const kit::crypto::Sha256Digest& digest) {
  kit::Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return kit::Uuid(bytes);
}

[[noreturn]] void throwProfileError(AccountBrowserProfileError e) { throw BrowserProfileError(e); }

}  // namespace

AccountProxyConfiguration::AccountProxyConfiguration(Kind kind, std::string_view host, std::uint16_t port,
                                                     std::optional<AccountProxyCredentialReference> reference)
    : kind_(kind),
      host_(normalizedProxyHost(host).value_or(std::string(host))),
      port_(port),
      credentialReference_(std::move(reference)) {}

std::optional<std::string> AccountProxyConfiguration::normalizedProxyHost(std::string_view text) {
  if (text.empty() || text.size() > 253) return std::nullopt;
  if (kit::text::trim(text) != text) return std::nullopt;
  auto scalars = kit::text::decodeUtf8(text);
  if (!scalars) return std::nullopt;
  for (char32_t c : *scalars) {
    if (kit::text::isTrimCharacter(c) || kit::text::isControlOrFormat(c)) return std::nullopt;
  }
  if (text.find("://") != std::string_view::npos) return std::nullopt;
  if (text.find_first_of("@/\\?#") != std::string_view::npos) return std::nullopt;
  std::string value(text);
  if (text.front() == '[' || text.back() == ']') {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::string inner = value.substr(1, value.size() - 2);
    if (!parsesAsIPv6(inner)) return std::nullopt;
    return kit::text::asciiLower(inner);
  }
  if (text.find(':') != std::string_view::npos) {
    if (!parsesAsIPv6(value)) return std::nullopt;
    return kit::text::asciiLower(value);
  }
  if (text.find_first_not_of("0123456789.") == std::string_view::npos) {
    if (!parsesAsIPv4(value)) return std::nullopt;
    return value;
  }
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!isHostNameLabel(label)) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return kit::text::asciiLower(value);
}

std::string AccountProxyConfiguration::validatedEndpointHost() const {
  if (kind_ == Kind::direct || port_ == 0) throwProfileError(AccountBrowserProfileError::invalidProxy);
  auto normalized = normalizedProxyHost(host_);
  if (!normalized || *normalized != host_) throwProfileError(AccountBrowserProfileError::invalidProxy);
  return host_;
}

void AccountProxyConfiguration::validateForPersistence() const {
  if (kind_ == Kind::direct) {
    if (!host_.empty() || port_ != 0 || credentialReference_) {
      throwProfileError(AccountBrowserProfileError::invalidDirectConfiguration);
    }
    return;
  }
  (void)validatedEndpointHost();
}

std::string_view toString(AccountProxyConfiguration::Kind kind) {
  switch (kind) {
    case AccountProxyConfiguration::Kind::direct: return "direct";
    case AccountProxyConfiguration::Kind::httpConnect: return "httpConnect";
    case AccountProxyConfiguration::Kind::socks5: return "socks5";
  }
  return "direct";
}

std::optional<AccountProxyConfiguration::Kind> parseProxyKind(std::string_view text) {
  if (text == "direct") return AccountProxyConfiguration::Kind::direct;
  if (text == "httpConnect") return AccountProxyConfiguration::Kind::httpConnect;
  if (text == "socks5") return AccountProxyConfiguration::Kind::socks5;
  return std::nullopt;
}

kit::json::Value toJson(const AccountProxyConfiguration& configuration) {
  configuration.validateForPersistence();
  kit::json::ObjectWriter writer;
  writer.field("kind", std::string(toString(configuration.kind())))
      .field("host", configuration.host())
      .field("port", static_cast<std::int64_t>(configuration.port()))
      .field("credentialReference", configuration.credentialReference());
  return writer.take();
}

AccountProxyConfiguration fromJson(const kit::json::Value& value, kit::json::Tag<AccountProxyConfiguration>) {
  kit::json::ObjectReader reader(value);
  auto kindText = reader.required<std::string>("kind");
  auto kind = parseProxyKind(kindText);
  if (!kind) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "kind", "代理类型无效");
  auto host = reader.required<std::string>("host");
  auto port = reader.required<std::int64_t>("port");
  if (port < 0 || port > 65535) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "port", "代理端口无效");
  auto reference = reader.optional<AccountProxyCredentialReference>("credentialReference");
  AccountProxyConfiguration configuration(*kind, host, static_cast<std::uint16_t>(port), std::move(reference));
  configuration.validateForPersistence();
  return configuration;
}

kit::Uuid AccountWebsiteDataStoreIdentifier::make(const kit::Uuid& userID,
                                                  const foundation::AccountInstanceID& accountInstanceID) {
  std::string text = "orvane-assistant.browser-profile.v2:user:" + userID.lowerString() + ":account:" +
                     kit::text::asciiLower(accountInstanceID.rawValue());
  return uuidFromDigest(kit::crypto::sha256(text));
}

kit::Uuid AccountWebKitProfileIdentifier::make(const foundation::UserID& userID, const foundation::AccountID& accountID) {
  kit::crypto::Sha256 hash;
  hash.update(std::string_view("orvane28-split-scheduler-account-webkit-profile-v1"));
  hash.update(std::span<const std::uint8_t>(userID.rawValue().bytes()));
  hash.update(std::span<const std::uint8_t>(accountID.rawValue().bytes()));
  return uuidFromDigest(hash.finish());
}

}  // namespace orv::browser
