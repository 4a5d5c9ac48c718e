// The WebKit user scripts of the capture and relay scripts. The only file of the library that
// includes WebKit.

#include <webkit/webkit.h>

#include <string>

#include "capture/AccountPassiveCaptureScript.h"

namespace orv::capture {

_WebKitUserScript* AccountPassiveCaptureScript::make(const foundation::AccountInstanceID& accountInstanceID,
                                                     std::uint64_t generation) {
  const std::string source = makeSource(accountInstanceID, generation);
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

_WebKitUserScript* AccountCaptureBridge::makeRelay() {
  const std::string source(relaySource());
  const std::string world(worldName);
  return webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr,
                                          nullptr);
}

}  // namespace orv::capture
