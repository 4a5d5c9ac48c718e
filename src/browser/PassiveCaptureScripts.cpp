#include "browser/PassiveCaptureScripts.h"

namespace orv::browser {

PassiveCaptureScripts standInPassiveCaptureScripts(const foundation::AccountInstanceID&, std::uint64_t) {
  PassiveCaptureScripts scripts;
  scripts.captureSource = R"JS((() => {
  if (window.__orvane28PassiveCaptureInstalled) return;
  window.__orvane28PassiveCaptureInstalled = true;
  window.__orvane28StopPassiveCapture = () => {
    delete window.__orvane28PassiveCaptureInstalled;
    delete window.__orvane28StopPassiveCapture;
  };
})();)JS";
  return scripts;
}

}  // namespace orv::browser
