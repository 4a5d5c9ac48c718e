#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Instant.h"

namespace orv::history {

// One draw of the game as the public draw history hands it out: collected, pushed by the feed server
// or entered by hand. The labels follow from the balls; the record itself checks nothing.
struct V3HistoryRecord {
  std::int64_t period = 0;
  kit::Instant openAt;
  std::string bizDay;               // official business day "YYYY-MM-DD"
  std::vector<std::int64_t> raw20;  // the keno numbers; empty for a draw entered by hand
  int ball1 = 0;
  int ball2 = 0;
  int ball3 = 0;
  int sum = 0;
  std::string size;     // "大" or "小"
  std::string parity;   // "单" or "双"
  std::string extreme;  // "极小", "普通" or "极大"
  std::string combo;    // "小单和", "大双和", or size followed by parity
  bool isLeopard = false;
  std::string source;   // "server", "live", …, "manual-pending", "manual-verified", "manual-corrected"

  friend bool operator==(const V3HistoryRecord&, const V3HistoryRecord&) = default;
};

// How serious an engine error is.
enum class V3HistoryRuntimeErrorSeverity { transient, data };

std::string_view toString(V3HistoryRuntimeErrorSeverity severity);
// The severity of exactly "transient" or "data"; no value for any other text.
std::optional<V3HistoryRuntimeErrorSeverity> severityFromString(std::string_view text);

}  // namespace orv::history
