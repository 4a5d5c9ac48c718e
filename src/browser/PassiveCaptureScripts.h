#pragma once

// The scripts the account browser adds to every page at document start, in all frames: the passive
// capture script in the page's own world, and the relay in the isolated world that the page bridge
// also uses. They come from the capture library; until the browser is given them, a stand-in that only
// marks the page and offers the stop function serves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/AccountInstanceID.h"

namespace orv::browser {

struct PassiveCaptureScripts {
  std::string captureSource;                 // page world
  std::optional<std::string> relaySource;    // isolated world `relayWorld`
  std::string relayWorld = "orvane-page-bridge";
};

using PassiveCaptureScriptProvider =
    std::function<PassiveCaptureScripts(const foundation::AccountInstanceID& accountInstanceID, std::uint64_t generation)>;

// Sets `__orvane28PassiveCaptureInstalled` (once) and defines `__orvane28StopPassiveCapture`, which
// deletes both globals; observes nothing.
PassiveCaptureScripts standInPassiveCaptureScripts(const foundation::AccountInstanceID& accountInstanceID,
                                                   std::uint64_t generation);

}  // namespace orv::browser
