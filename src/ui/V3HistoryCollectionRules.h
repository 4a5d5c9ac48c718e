#pragma once

// What the draw collection panel shows for a runtime snapshot, as plain values: the route's wording,
// the fact rows, the status line with its colour and the run buttons of each phase, the proxy
// picker's title and the moment of the opening refresh. No GTK here.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/V3HistoryRuntimeSnapshot.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"
#include "ui/DesignTokens.h"

namespace orv::ui::V3HistoryCollectionRules {

using history::V3HistoryRuntimeSnapshot;

// Server push talks of connecting and receiving; every other route (also none chosen) of collecting
// from the public source.
bool isServerPush(const V3HistoryRuntimeSnapshot& snapshot);

struct RouteWording {
  std::string routeHeading;    // the heading keyed "采集线路"
  std::string controlHeading;  // the heading keyed "采集控制"
  std::string statusLabel;     // the label of the "status" row
  std::string modeLabel;       // the label of the "networkMode" row
  std::string pauseTitle;
  std::string stopTitle;
};
RouteWording routeWording(bool serverPush);

// The route selector's segment: 2 server push, 0 follow system, 1 otherwise (also without a route).
int routeSegment(const V3HistoryRuntimeSnapshot& snapshot);

// Beijing time of an instant: "HH:mm", "HH:mm:ss", "MM-dd HH:mm:ss".
std::string timeText(kit::Instant t);
std::string timeWithSecondsText(kit::Instant t);
std::string dateTimeText(kit::Instant t);

// The fact values the snapshot writes, by fact key in display order ("filter" and "range" come from
// the records model, "status" and "health" from the phase).
std::vector<std::pair<std::string, std::string>> factValues(const V3HistoryRuntimeSnapshot& snapshot);
// "a · b · c" → "b · c"; a text without the separator unchanged.
std::string lastSourceText(const std::string& lastSource);
// "正常", or "需处理" while a data error is pending.
std::string healthText(const V3HistoryRuntimeSnapshot& snapshot);

// The instant the official break ends: an officialBreak's resumeAt, else officialResumeAt.
std::optional<kit::Instant> resumeAt(const V3HistoryRuntimeSnapshot& snapshot);
// Whether the market counts as open again at `now` (false without a resume instant).
bool marketOpen(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now);
// Seconds from `now` until one draw cadence before the resume instant plus 10 ms, when that moment
// still lies ahead; none otherwise (no refresh then).
std::optional<double> openingRefreshDelay(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now);

struct PhaseState {
  std::string text;
  Rgba color;
  std::string startTitle;
  bool startEnabled = false;
  bool pauseEnabled = false;
  bool stopEnabled = false;
  friend bool operator==(const PhaseState&, const PhaseState&) = default;
};
// The status line and run buttons of the snapshot's phase at `now`, for its route.
PhaseState phaseState(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now);

// The proxy picker's title and whether it opens.
struct PickerTitle {
  std::string title;
  bool enabled = false;
  friend bool operator==(const PickerTitle&, const PickerTitle&) = default;
};
// `chosen` is the chosen list in force (the snapshot's, or the one last sent while it is on its way).
PickerTitle pickerTitle(const V3HistoryRuntimeSnapshot& snapshot, const std::vector<kit::Uuid>& chosen);
// The snapshot's chosen nodes (empty without a route choice).
std::vector<kit::Uuid> chosenNodes(const V3HistoryRuntimeSnapshot& snapshot);
// `chosen` without every occurrence of `id` when it holds it, else with `id` appended.
std::vector<kit::Uuid> toggled(std::vector<kit::Uuid> chosen, const kit::Uuid& id);

}  // namespace orv::ui::V3HistoryCollectionRules
