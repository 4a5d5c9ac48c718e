#pragma once

#include <optional>

#include "history/V3HistoryRecord.h"
#include "kit/Uuid.h"

namespace orv::history {

// The state of the public draw history runtime at one moment, as far as its neighbours read it yet:
// whose history is active and its newest draw.
struct V3HistoryRuntimeSnapshot {
  std::optional<kit::Uuid> activeUserID;       // absent when no user's history is active
  std::optional<V3HistoryRecord> latestRecord;  // the newest draw of the active user's history
};

}  // namespace orv::history
