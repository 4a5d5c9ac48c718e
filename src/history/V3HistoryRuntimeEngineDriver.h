#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "history/V3HistoryRecord.h"
#include "kit/Asio.h"
#include "kit/Channel.h"
#include "kit/Instant.h"

namespace orv::history {

// One running source of draws as the public draw history runtime drives it: the direct collection
// engine or the server draw feed. Every closure may be called from any task and never fails.
struct V3HistoryRuntimeEngineDriver {
  struct OfficialBreak {
    std::optional<kit::Instant> resumeAt;
  };
  struct Error {
    V3HistoryRuntimeErrorSeverity severity = V3HistoryRuntimeErrorSeverity::transient;
    std::string code;
    std::string message;
  };
  struct NotStarted {};
  struct Running {};
  struct WaitingForDraw {};
  using Status = std::variant<OfficialBreak, Error, NotStarted, Running, WaitingForDraw>;

  struct Snapshot {
    Status status;
    std::int64_t baseCount = 0;
    std::int64_t temporaryCount = 0;
    std::optional<kit::Instant> nextDrawAt;
    std::optional<std::string> lastSource;
    std::optional<kit::Instant> lastSuccessAt;
  };

  // The engine's new draws in the order it takes them; the stream ends when the channel closes.
  std::function<std::shared_ptr<kit::Channel<V3HistoryRecord>>()> newDraws;
  std::function<asio::awaitable<void>()> start;
  std::function<asio::awaitable<void>()> stop;
  std::function<asio::awaitable<void>()> acknowledgeError;
  std::function<asio::awaitable<Snapshot>()> currentSnapshot;
};

}  // namespace orv::history
