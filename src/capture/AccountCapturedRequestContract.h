#pragma once

// The replayable form of one request that the site's own page was seen to send, and the name test
// that keeps credentials, sessions and signatures out of every contract.

#include <string>
#include <string_view>

#include "capture/CaptureCodec.h"

namespace orv::capture {

struct AccountCapturedRequestContract {
  std::string method;
  std::string path;
  StringMap queryParameters;
  StringMap formParameters;

  // GET or POST exactly; a path that starts with one "/", at most 512 bytes, without "?", "#", "@"
  // or ".."; both maps acceptable.
  bool isValid() const;

  friend bool operator==(const AccountCapturedRequestContract&, const AccountCapturedRequestContract&) = default;
};

// JSON {"method", "path", "queryParameters", "formParameters"}, all required, values strings.
kit::json::Value toJson(const AccountCapturedRequestContract& contract);
void fromJson(const kit::json::Value& value, AccountCapturedRequestContract& contract);

struct AccountCapturedContractSecrecy {
  static constexpr std::size_t maximumParameterCount = 40;
  static constexpr std::size_t maximumNameBytes = 64;
  static constexpr std::size_t maximumValueBytes = 256;

  // True for a name that must not be kept: "sign" exactly, or a name holding a denied fragment (credentials,
  // sessions, signatures, anti-forgery tokens, one-time codes, API keys) in any letter case.
  static bool isDenied(std::string_view name);
  // At most 40 entries, each with a name of 1 to 64 bytes that is not denied and a value of at most 256 bytes.
  static bool isAcceptable(const StringMap& parameters);
};

namespace capture_text {
std::size_t utf8Bytes(std::string_view text);
bool contains(std::string_view text, std::string_view part);
bool startsWith(std::string_view text, std::string_view prefix);
// ASCII-only lower-casing where the rules compare with ASCII fragments.
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
}  // namespace capture_text

}  // namespace orv::capture
