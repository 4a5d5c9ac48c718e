#pragma once

// The port through which the homepage reaches one signed-in user's public draw data: the draw
// history runtime, the draw timing runtime and a stream of ready-made header snapshots. A plain,
// immutable value; copies share the closures, and every member may be used from any thread.

#include <functional>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageStream.h"
#include "history/V3DrawTiming.h"
#include "history/V3HistoryRuntimeConnection.h"

namespace orv::ui {

using HomepageHeaderSnapshotStream = executor::HomepageStream<executor::HomepageHeaderSnapshot>;

class V3PublicDrawConnection {
 public:
  // Opens a new, independent stream of header snapshots on each call; safe from any thread.
  using SnapshotsProvider = std::function<HomepageHeaderSnapshotStream()>;

  // Timing, history, snapshots (not the order of the members).
  V3PublicDrawConnection(history::V3DrawTimingConnection timing, history::V3HistoryRuntimeConnection history,
                         SnapshotsProvider snapshots);
  // Without a history runtime: the disconnected history port.
  V3PublicDrawConnection(history::V3DrawTimingConnection timing, SnapshotsProvider snapshots);

  const history::V3HistoryRuntimeConnection& history() const noexcept { return history_; }
  const history::V3DrawTimingConnection& timing() const noexcept { return timing_; }
  HomepageHeaderSnapshotStream snapshots() const { return snapshots_(); }

  // The disconnected timing and history ports and header streams that end at once. Built once.
  static const V3PublicDrawConnection& disconnected();

 private:
  history::V3HistoryRuntimeConnection history_;
  history::V3DrawTimingConnection timing_;
  SnapshotsProvider snapshots_;
};

}  // namespace orv::ui
