#include "capture/AccountPassiveCaptureScript.h"

#include <exception>

#include "kit/Json.h"

namespace orv::capture {

namespace resources {
extern const std::string_view kPassiveCaptureScript;
extern const std::string_view kBridgeRelayScript;
}  // namespace resources

namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view replacement) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), replacement);
    at += replacement.size();
  }
}

}  // namespace

std::string_view AccountPassiveCaptureScript::sourceTemplate() noexcept { return resources::kPassiveCaptureScript; }

std::string AccountPassiveCaptureScript::makeSource(const foundation::AccountInstanceID& accountInstanceID,
                                                    std::uint64_t generation) {
  std::string source(sourceTemplate());
  replaceAll(source, accountPlaceholder, accountInstanceID.rawValue());
  replaceAll(source, generationPlaceholder, std::to_string(generation));
  return source;
}

std::string_view AccountCaptureBridge::relaySource() noexcept { return resources::kBridgeRelayScript; }

std::optional<RelayedCaptureMessage> AccountCaptureBridge::readRelayedPost(std::string_view json) {
  // The envelope holds the message escaped once more, so allow it some room beyond the limit.
  if (json.size() > 2 * messageByteLimit + 4096) {
    return std::nullopt;
  }
  try {
    const kit::json::Value value = kit::json::parse(json, kit::json::ParseOptions{.maxDepth = 4});
    const kit::json::Value* href = value.find("href");
    const kit::json::Value* message = value.find("message");
    if (href == nullptr || message == nullptr || !href->isString() || !message->isString()) {
      return std::nullopt;
    }
    if (message->asString().size() > messageByteLimit || href->asString().size() > messageByteLimit) {
      return std::nullopt;
    }
    return RelayedCaptureMessage{href->asString(), message->asString()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orv::capture
