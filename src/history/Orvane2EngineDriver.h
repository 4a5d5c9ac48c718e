#pragma once

#include <memory>

#include "history/Orvane2HistoryRuntime.h"
#include "history/V3HistoryRuntimeEngineDriver.h"

namespace orv::history {

// The collection engine's state as the history runtime reads it: error details win over the status;
// counts and times copied.
V3HistoryRuntimeEngineDriver::Snapshot engineDriverSnapshot(const Orvane2HistoryRuntime::Snapshot& snapshot);

// The closures through which the history runtime drives one collection engine. Each holds the engine.
// newDraws() subscribes at once and relays every later draw, mapped, into a channel of its own that
// closes when the engine's stream ends; the relay stops as soon as the channel's holder lets it go.
V3HistoryRuntimeEngineDriver engineDriver(std::shared_ptr<Orvane2HistoryRuntime> engine);

}  // namespace orv::history
