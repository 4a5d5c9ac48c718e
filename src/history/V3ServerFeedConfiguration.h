#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Error.h"
#include "kit/FileSystem.h"
#include "kit/Json.h"

namespace orv::history {

enum class V3ServerAddressError { invalid, missingConfiguration };

std::string_view description(V3ServerAddressError error);

// code() "invalid" or "missingConfiguration", message() the text the user sees.
class V3ServerAddressException : public kit::Error {
 public:
  explicit V3ServerAddressException(V3ServerAddressError error);
  V3ServerAddressError error() const noexcept { return error_; }

 private:
  V3ServerAddressError error_;
};

// The server push route's settings: "server-feed.json" in the user's draw history folder.
struct V3ServerFeedConfiguration {
  static constexpr std::string_view kFileName = "server-feed.json";
  static constexpr std::size_t kMaxFileBytes = 256 * 1024;
  static constexpr std::uint16_t kDefaultPort = 28443;

  std::string url;             // absolute "wss" URL text
  std::string client;          // the client name presented in "hello"
  std::string token;           // the access token presented in "hello"
  std::string certificateDER;  // the pinned certificate: standard base64 of its DER bytes

  // No value when the folder holds no file. Throws kit::FileError when it cannot be read,
  // kit::json::Error when it is not an object of the four string keys, V3FeedURLError(badURL) when the
  // scheme is not "wss", client or token is empty, or the certificate text is no base64 certificate.
  static std::optional<V3ServerFeedConfiguration> load(const std::filesystem::path& root,
                                                       kit::FileSystem& fs = kit::FileSystem::real());
  // The "wss" URL of an address the user typed: a bare host gets "wss://" and port 28443. Throws
  // V3ServerAddressException(invalid).
  static std::string normalizedAddress(std::string_view typed);

  // Compact JSON, keys "url", "client", "token", "certificateDER".
  std::string encoded() const;
  static V3ServerFeedConfiguration decode(const kit::json::Value& value);

  friend bool operator==(const V3ServerFeedConfiguration&, const V3ServerFeedConfiguration&) = default;
};

}  // namespace orv::history
