#include "capture/AccountCapturedRequestContract.h"

#include <array>

#include "kit/Text.h"

namespace orv::capture {

namespace capture_text {
std::size_t utf8Bytes(std::string_view text) { return text.size(); }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
std::string lowerAscii(std::string_view text) { return kit::text::asciiLower(text); }
std::string upperAscii(std::string_view text) { return kit::text::asciiUpper(text); }
}  // namespace capture_text

namespace {

// The denied name fragments. Beside the credential, session and signature words, the fragments the
// page script already refuses (anti-forgery tokens, one-time codes, API and access keys, the Chinese
// word for a verification code) are denied here too: a decoded message, an imported file or a
// template can carry names the page never sent.
constexpr std::array<std::string_view, 24> kDeniedFragments = {
    "password", "passwd", "pwd",       "token",  "cookie", "session", "secret",  "captcha",
    "verifycode", "authcode", "smscode", "auth", "credential", "signature", "sign_", "_sign",
    "apikey",   "api_key", "csrf",     "xsrf",   "otp",    "api-key", "access_key", "验证码"};

}  // namespace

bool AccountCapturedContractSecrecy::isDenied(std::string_view name) {
  const std::string lowered = kit::text::toLower(name);
  if (lowered == "sign") return true;
  for (const std::string_view fragment : kDeniedFragments) {
    if (capture_text::contains(lowered, fragment)) return true;
  }
  return false;
}

bool AccountCapturedContractSecrecy::isAcceptable(const StringMap& parameters) {
  if (parameters.size() > maximumParameterCount) return false;
  for (const auto& [name, value] : parameters) {
    if (name.empty() || name.size() > maximumNameBytes || value.size() > maximumValueBytes || isDenied(name)) {
      return false;
    }
  }
  return true;
}

bool AccountCapturedRequestContract::isValid() const {
  using namespace capture_text;
  if (method != "GET" && method != "POST") return false;
  if (!startsWith(path, "/") || startsWith(path, "//")) return false;
  if (utf8Bytes(path) > 512) return false;
  for (const std::string_view part : {"?", "#", "@", ".."}) {
    if (contains(path, part)) return false;
  }
  return AccountCapturedContractSecrecy::isAcceptable(queryParameters) &&
         AccountCapturedContractSecrecy::isAcceptable(formParameters);
}

kit::json::Value toJson(const AccountCapturedRequestContract& contract) {
  return kit::json::ObjectWriter()
      .field("method", contract.method)
      .field("path", contract.path)
      .field("queryParameters", codec::toJson(contract.queryParameters))
      .field("formParameters", codec::toJson(contract.formParameters))
      .take();
}

void fromJson(const kit::json::Value& value, AccountCapturedRequestContract& contract) {
  const kit::json::ObjectReader reader(value);
  contract.method = reader.required<std::string>("method");
  contract.path = reader.required<std::string>("path");
  contract.queryParameters = codec::requiredStringMap(reader, "queryParameters");
  contract.formParameters = codec::requiredStringMap(reader, "formParameters");
}

}  // namespace orv::capture
