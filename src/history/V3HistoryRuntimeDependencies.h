#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "history/V3HistoryCollectionModels.h"
#include "history/V3HistoryProxyNode.h"
#include "history/V3HistoryRecord.h"
#include "history/V3HistoryRuntimeEngineDriver.h"
#include "history/V3ManualDraw.h"
#include "kit/Asio.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::history {

// Replacements that let the runtime run without network and without real engines. No code of the
// program builds them; the runtime honours them wherever they are present.
struct V3HistoryRuntimeValidationHooks {
  using Publisher = std::function<asio::awaitable<bool>(V3HistoryRecord)>;

  std::function<kit::Instant()> now;
  std::function<asio::awaitable<std::vector<kit::Uuid>>(V3HistoryNetworkSelection, std::vector<V3HistoryProxyEndpoint>)>
      healthyProxyNodeIDs;
  std::function<asio::awaitable<bool>(kit::Uuid)> proxyHealthProbe;  // may be empty
  std::function<asio::awaitable<V3HistoryRuntimeEngineDriver>(std::filesystem::path root, Publisher publisher)> makeEngine;
};

// The services the owner of a runtime injects once, at construction.
struct V3HistoryRuntimeDependencies {
  std::optional<V3ManualDrawPort> manualDraw;
  // The user's proxy nodes, in catalogue order. May throw.
  std::function<asio::awaitable<std::vector<V3HistoryProxyEndpoint>>(kit::Uuid userID)> proxyNodes;
  // The credential of one node of the user; throws invalidProxy when it cannot be found.
  std::function<asio::awaitable<V3HistoryProxyCredential>(kit::Uuid userID, V3HistoryProxyEndpoint node)> proxyCredential;
  // Publishes a new draw into the shared official draw facts. May throw.
  std::function<asio::awaitable<V3HistoryOfficialDrawPublishOutcome>(V3HistoryRecord)> publishOfficialDraw;
  std::optional<V3HistoryRuntimeValidationHooks> validationHooks;
};

}  // namespace orv::history
