#pragma once

// The passive capture script that every account page carries, and the bridge relay that carries its
// messages from the page to the program.
//
// The capture script runs at document start in every frame of the page's own world. It wraps the
// page's fetch and XMLHttpRequest, classifies same-origin requests by endpoint and, while capture
// runs, sends one "capture_observation" message per observation. It cannot reach the native handler
// itself: the handler lives in an isolated world, where the relay script listens for the capture
// script's cancelable DOM event (detail: the message as JSON text), posts {href, message} with its
// own frame address, and cancels the event only while the handler exists. The capture script takes
// a cancelled dispatch as "the bridge is present". Site scripts can dispatch the same event, so a
// relayed message is untrusted input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountInstanceID.h"

struct _WebKitUserScript;

namespace orv::capture {

class AccountPassiveCaptureScript {
 public:
  // The page global that the script sets once installed.
  static constexpr std::string_view marker = "__orvane28PassiveCaptureInstalled";
  static constexpr std::string_view accountPlaceholder = "__ACCOUNT__";
  static constexpr std::string_view generationPlaceholder = "__GENERATION__";

  // The script with its two placeholders.
  static std::string_view sourceTemplate() noexcept;
  // The template with every account placeholder replaced by the identifier, then every generation
  // placeholder by the generation in decimal digits.
  static std::string makeSource(const foundation::AccountInstanceID& accountInstanceID, std::uint64_t generation);
  // A new WebKit user script of that source: all frames, document start, the page's world. The
  // caller owns the reference (webkit_user_script_unref).
  static _WebKitUserScript* make(const foundation::AccountInstanceID& accountInstanceID, std::uint64_t generation);
};

// What the relay posted: the frame's address and the message text as the capture script wrote it.
struct RelayedCaptureMessage {
  std::string href;
  std::string message;

  friend bool operator==(const RelayedCaptureMessage&, const RelayedCaptureMessage&) = default;
};

class AccountCaptureBridge {
 public:
  // The script message handler, registered in the isolated world only.
  static constexpr std::string_view handlerName = "orvaneAssistantBridgeV1";
  // The isolated script world of the relay and the handler.
  static constexpr std::string_view worldName = "orvane28-capture-bridge";
  // The DOM event between the two scripts.
  static constexpr std::string_view eventName = "orvane28:capture-bridge";
  // Largest message text relayed and read, in bytes.
  static constexpr std::size_t messageByteLimit = 262144;

  static std::string_view relaySource() noexcept;
  // A new WebKit user script of the relay: all frames, document start, the isolated world. The
  // caller owns the reference.
  static _WebKitUserScript* makeRelay();

  // Reads what the handler received, as JSON text (jsc_value_to_json of the posted value): an object
  // with the string fields `href` and `message`. No value for anything else, or for texts longer
  // than the message limit.
  static std::optional<RelayedCaptureMessage> readRelayedPost(std::string_view json);
};

}  // namespace orv::capture
