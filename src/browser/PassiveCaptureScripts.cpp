#include "browser/PassiveCaptureScripts.h"

#include "capture/AccountPassiveCaptureScript.h"

namespace orv::browser {

PassiveCaptureScripts accountPassiveCaptureScripts(const foundation::AccountInstanceID& accountInstanceID,
                                                   std::uint64_t generation) {
  PassiveCaptureScripts scripts;
  scripts.captureSource = capture::AccountPassiveCaptureScript::makeSource(accountInstanceID, generation);
  scripts.relaySource = std::string(capture::AccountCaptureBridge::relaySource());
  scripts.relayWorld = std::string(capture::AccountCaptureBridge::worldName);
  return scripts;
}

}  // namespace orv::browser
