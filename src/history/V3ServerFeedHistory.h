#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/Orvane2HistoryStore.h"
#include "history/Orvane2TwoLayerStore.h"
#include "history/V3FeedLog.h"
#include "history/V3FeedMessages.h"
#include "history/V3HistoryRecord.h"
#include "kit/Asio.h"
#include "kit/Channel.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"

namespace orv::history {

// The shared record of a stored draw.
V3HistoryRecord sharedHistoryRecord(const Orvane2HistoryRecord& record);

// The storing side of the server draw feed: checks pushed draws against both history layers,
// publishes new live draws before it stores them, stores history batches, and keeps the cursor in
// "server-feed-cursor.json". Used from the feed's strand only.
//
// Every step that may run after the feed's work was superseded asks `current`; a false answer ends
// the step with operation_aborted.
class V3ServerFeedHistory {
 public:
  using Publisher = std::function<asio::awaitable<bool>(V3HistoryRecord)>;
  using Current = std::function<asio::awaitable<bool>()>;

  V3ServerFeedHistory(std::filesystem::path root, std::shared_ptr<Orvane2HistoryStore> base,
                      std::shared_ptr<Orvane2HistoryStore> temp, Publisher publisher, kit::Clock& clock,
                      V3FeedLog& log, kit::FileSystem& fs = kit::FileSystem::real());

  // One pushed draw (a live one when `publish`). Throws the draw's own error, Orvane2HistoryWriteConflict
  // ("server-base", "server-temp", "server"), a store's error, or operation_aborted.
  asio::awaitable<void> accept(FeedDraw draw, bool publish, Current current, std::optional<double> receivedAt,
                               std::optional<kit::json::Value> sentAt);
  // A history batch. A draw that differs from the base layer's is never stored: it would shadow the
  // settled draw in every read. Throws the first draw's error (nothing stored), or
  // Orvane2HistoryWriteConflict("server-history") after storing the rest.
  asio::awaitable<void> acceptHistory(std::vector<FeedDraw> draws, Current current);

  // Raises the cursor and writes the checkpoint; a failed write keeps the former cursor.
  void saveCursor(std::int64_t seq);
  void persistCheckpoint();
  static FeedCheckpoint loadCheckpoint(const std::filesystem::path& root, kit::FileSystem& fs = kit::FileSystem::real());

  // What both layers hold, for "hello".
  asio::awaitable<FeedHistoryInventory> inventory();

  // A stream that gets every published draw from now on.
  std::shared_ptr<kit::Channel<V3HistoryRecord>> newDraws();
  // Adds a stream made elsewhere; it gets every draw published from now on.
  void addSink(const std::shared_ptr<kit::Channel<V3HistoryRecord>>& channel);

  std::int64_t cursor = 0;
  std::optional<std::string> feedEpoch;
  std::int64_t highestPublished = 0;
  std::int64_t temporaryCount = 0;
  std::optional<std::string> lastSource;
  std::optional<kit::Instant> lastSuccessAt;
  std::optional<kit::Instant> nextDrawAt;
  bool waitingForDraw = false;  // cleared by the first published draw

  Orvane2TwoLayerStore& twoLayer() { return twoLayer_; }

 private:
  static asio::awaitable<void> requireCurrent(const Current& current);

  std::filesystem::path root_;
  std::shared_ptr<Orvane2HistoryStore> base_;
  std::shared_ptr<Orvane2HistoryStore> temp_;
  Orvane2TwoLayerStore twoLayer_;
  Publisher publisher_;
  kit::Clock& clock_;
  V3FeedLog& log_;
  kit::FileSystem& fs_;
  std::vector<std::weak_ptr<kit::Channel<V3HistoryRecord>>> sinks_;
};

}  // namespace orv::history
