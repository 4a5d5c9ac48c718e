#pragma once

// The scripts the account browser adds to every page at document start, in all frames: the passive
// capture script in the page's own world, and the relay in the isolated world that the page bridge
// also uses. They come from the capture library; tests may give others.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/AccountInstanceID.h"

namespace orv::browser {

struct PassiveCaptureScripts {
  std::string captureSource;                 // page world
  std::optional<std::string> relaySource;    // isolated world `relayWorld`
  std::string relayWorld;
};

using PassiveCaptureScriptProvider =
    std::function<PassiveCaptureScripts(const foundation::AccountInstanceID& accountInstanceID, std::uint64_t generation)>;

// The capture library's passive capture script for the account and generation, and its bridge relay.
PassiveCaptureScripts accountPassiveCaptureScripts(const foundation::AccountInstanceID& accountInstanceID,
                                                   std::uint64_t generation);

}  // namespace orv::browser
