#pragma once

// The texts and rules of the history proxy pages, without GTK: a test outcome's status text, the time
// read back from one and the colour it takes, a node's address, and the password an edit sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/V3HistoryProxyBackend.h"

namespace orv::ui {

// "<n>ms" for a connected outcome (no grouping), the reason unchanged for a failed one.
std::string historyProxyStatusText(const V3HistoryProxyTestOutcome& outcome);
// The time of a status text that ends in "ms" and is an integer before it (an optional sign), else none.
std::optional<std::int64_t> historyProxyLatencyMilliseconds(std::string_view text);

enum class HistoryProxyStatusTone { neutral, good, bad };
// A time of at most 300 ms is good, any other time bad; "未检测" and "检测中…" neutral; any other text bad.
HistoryProxyStatusTone historyProxyStatusTone(std::string_view text);

// "host:port", joined as they are.
std::string historyProxyAddress(const V3HistoryProxyNodeSnapshot& node);

// The password an edit sends: none (the stored one stays) when the node has one and the field still
// shows the saved-password mask exactly; otherwise the field's text, also when empty.
std::optional<std::string> historyProxyUpdatePassword(bool hasCredential, const std::string& typed);

inline constexpr const char* kHistoryProxyUntested = "未检测";
inline constexpr const char* kHistoryProxyTesting = "检测中…";
inline constexpr const char* kHistoryProxyBackendMissing = "采集代理后端未接线。";

}  // namespace orv::ui
