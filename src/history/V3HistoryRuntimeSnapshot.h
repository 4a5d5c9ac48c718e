#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/V3HistoryCollectionModels.h"
#include "history/V3HistoryProxyNode.h"
#include "history/V3HistoryRecord.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::history {

// The state of one user's public draw history runtime at one moment. A new value for every change.
struct V3HistoryRuntimeSnapshot {
  std::optional<kit::Uuid> activeUserID;  // absent when no user's history is active
  V3HistoryRuntimePhase phase;
  bool isCollecting = false;  // an engine is installed
  std::optional<V3HistoryNetworkSelection> networkSelection;
  std::vector<V3HistoryProxyEndpoint> availableProxyNodes;
  std::vector<kit::Uuid> activeProxyNodeIDs;
  std::optional<V3HistoryRecord> latestRecord;  // the newest draw known, collected or manual
  std::int64_t baseCount = 0;
  std::int64_t temporaryCount = 0;
  std::optional<kit::Instant> nextDrawAt;
  std::optional<std::string> lastSource;  // as shown to the user
  std::optional<kit::Instant> lastSuccessAt;
  std::optional<std::string> pendingDataError;  // the message waiting for acknowledgement, or the engine's
  std::optional<kit::Instant> lastErrorAt;
  std::vector<V3HistoryRecord> correctedManualDraws;  // "manual-corrected" manual draws, in stored order
  std::optional<kit::Instant> officialResumeAt;

  friend bool operator==(const V3HistoryRuntimeSnapshot&, const V3HistoryRuntimeSnapshot&) = default;
};

}  // namespace orv::history
