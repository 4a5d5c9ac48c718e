#include "history/V3ServerFeedConfiguration.h"

#include <utility>

#include "history/V3FeedURLError.h"
#include "kit/Base64.h"
#include "kit/Files.h"
#include "kit/Text.h"
#include "kit/TlsPeerVerifier.h"
#include "kit/Url.h"

namespace orv::history {

namespace {
[[noreturn]] void invalidAddress() { throw V3ServerAddressException(V3ServerAddressError::invalid); }
}  // namespace

std::string_view description(V3ServerAddressError error) {
  return error == V3ServerAddressError::invalid ? "请输入服务器 IP、域名或 wss:// 地址，端口范围为 1–65535。"
                                                : "本机尚未配置服务器接入凭据，请先完成服务器接入配置。";
}

V3ServerAddressException::V3ServerAddressException(V3ServerAddressError error)
    : kit::Error(error == V3ServerAddressError::invalid ? "invalid" : "missingConfiguration",
                 std::string(description(error))),
      error_(error) {}

V3ServerFeedConfiguration V3ServerFeedConfiguration::decode(const kit::json::Value& value) {
  V3ServerFeedConfiguration configuration;
  configuration.url = value.at("url").asString();
  configuration.client = value.at("client").asString();
  configuration.token = value.at("token").asString();
  configuration.certificateDER = value.at("certificateDER").asString();
  return configuration;
}

std::string V3ServerFeedConfiguration::encoded() const {
  kit::json::Value document = kit::json::Value::object();
  document.set("url", kit::json::Value(url));
  document.set("client", kit::json::Value(client));
  document.set("token", kit::json::Value(token));
  document.set("certificateDER", kit::json::Value(certificateDER));
  return kit::json::write(document);
}

std::optional<V3ServerFeedConfiguration> V3ServerFeedConfiguration::load(const std::filesystem::path& root,
                                                                         kit::FileSystem& fs) {
  const auto text = kit::readFileIfPresent(root / std::string(kFileName), kMaxFileBytes, fs);
  if (!text) return std::nullopt;
  V3ServerFeedConfiguration configuration = decode(kit::json::parse(*text));
  const auto url = kit::Url::parse(configuration.url);
  if (!url || url->scheme != "wss") throw V3FeedURLError::badURL("server-feed.json: url");
  if (configuration.client.empty() || configuration.token.empty()) {
    throw V3FeedURLError::badURL("server-feed.json: client or token");
  }
  const auto der = kit::base64::decode(configuration.certificateDER);
  if (!der || der->empty() || !kit::tls::pemFromDer(*der)) {
    throw V3FeedURLError::badURL("server-feed.json: certificateDER");
  }
  return configuration;
}

std::string V3ServerFeedConfiguration::normalizedAddress(std::string_view typed) {
  const std::string trimmed = kit::text::trim(typed);
  if (trimmed.empty()) invalidAddress();
  const bool hasScheme = trimmed.find("://") != std::string::npos;
  auto url = kit::Url::parse(hasScheme ? trimmed : "wss://" + trimmed);
  if (!url || url->scheme != "wss") invalidAddress();
  if (!url->host || url->host->empty()) invalidAddress();
  if (url->userInfo || url->query || url->fragment) invalidAddress();
  if (!hasScheme && !url->port) {
    url->port = kDefaultPort;
    url->emptyPort = false;
  }
  if (url->port && *url->port == 0) invalidAddress();
  if (!url->isWellFormed()) invalidAddress();
  return url->toString();
}

}  // namespace orv::history
