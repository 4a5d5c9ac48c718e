#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/Orvane2HistoryReadable.h"
#include "kit/Json.h"

namespace orv::history {

// The feed server's wire records. Every message is one JSON object; unknown keys are ignored, an
// absent optional key and null mean the same, and a required key that is absent, null or of another
// type makes the whole message undecodable.

// One pushed draw.
struct FeedDraw {
  std::int64_t period = 0;
  double openAt = 0;                   // seconds since 1970
  std::string openAtText;              // the number as the server wrote it, for the feed log
  std::string bizDay;
  std::vector<std::int64_t> raw20;
  std::vector<std::int64_t> balls;
  std::string source;                  // the server's own label; not used
  std::optional<kit::json::Value> receivedAt;  // not interpreted

  // The stored record of the draw (source "server"). Throws Orvane2ConverterFailure for keno numbers
  // that do not convert, V3FeedURLError(cannotParseResponse) for a period below 1, an open time that
  // is not finite, balls that are not the conversion's or a business day that is not the open time's.
  Orvane2HistoryRecord record() const;
};

struct FeedEvent {
  std::int64_t seq = 0;
  FeedDraw draw;
};

struct FeedStatus {
  std::optional<std::string> error;
  std::optional<std::string> errorSeverity;
  std::optional<std::int64_t> latestPeriod;
  std::optional<std::string> status;
  std::optional<double> officialResumeAt;
};

// The envelope of every server message.
struct FeedMessage {
  enum class Type { snapshot, history, replay, knownAbsent, ready, draw, status };

  Type type = Type::status;
  std::optional<std::string> feedEpoch;
  std::optional<std::vector<std::string>> capabilities;
  std::optional<kit::json::Value> sentAt;  // not interpreted
  std::optional<FeedEvent> event;
  std::optional<std::vector<FeedDraw>> draws;
  std::optional<std::vector<FeedEvent>> events;
  std::optional<std::int64_t> seq;
  std::optional<FeedStatus> status;
  std::optional<std::vector<std::int64_t>> periods;
  std::optional<std::int64_t> batchID;

  // Decodes one message; throws V3FeedURLError(cannotParseResponse) for anything undecodable, an
  // unknown "type" included.
  static FeedMessage decode(std::string_view bytes);
  bool offers(std::string_view capability) const;
};

// The checkpoint "server-feed-cursor.json": the cursor and the feed epoch it belongs to.
struct FeedCheckpoint {
  static constexpr std::string_view kFileName = "server-feed-cursor.json";

  std::optional<std::string> epoch;
  std::int64_t seq = 0;

  // {"epoch": "...", "seq": n}, "epoch" left out when unknown.
  std::string encoded() const;
  // Reads the object or the older bare integer; a negative cursor reads as 0. No value for anything
  // else.
  static std::optional<FeedCheckpoint> decode(std::string_view text);

  friend bool operator==(const FeedCheckpoint&, const FeedCheckpoint&) = default;
};

// What the client holds, for "hello".
struct FeedHistoryInventory {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> missingRanges;
};

// Runs of consecutive periods from an ascending list; more than 64 runs become one from the first to
// the last period.
std::vector<std::pair<std::int64_t, std::int64_t>> serverFeedMissingRanges(std::span<const std::int64_t> periods);

// The client's messages as compact JSON.
std::string feedHelloMessage(std::string_view client, std::string_view token, std::int64_t after,
                             std::int64_t historyAfter, const FeedHistoryInventory& inventory,
                             const std::optional<std::string>& feedEpoch);
std::string feedHistoryAckMessage(std::int64_t batchID);
std::string feedResyncMessage(std::int64_t afterPeriod);

}  // namespace orv::history
