#include "ui/V3PublicDrawConnection.h"

#include <utility>

namespace orv::ui {

V3PublicDrawConnection::V3PublicDrawConnection(history::V3DrawTimingConnection timing,
                                               history::V3HistoryRuntimeConnection history,
                                               SnapshotsProvider snapshots)
    : history_(std::move(history)), timing_(std::move(timing)), snapshots_(std::move(snapshots)) {}

V3PublicDrawConnection::V3PublicDrawConnection(history::V3DrawTimingConnection timing, SnapshotsProvider snapshots)
    : V3PublicDrawConnection(std::move(timing), history::V3HistoryRuntimeConnection::disconnected(),
                             std::move(snapshots)) {}

const V3PublicDrawConnection& V3PublicDrawConnection::disconnected() {
  static const V3PublicDrawConnection port(history::V3DrawTimingConnection::disconnected(),
                                           history::V3HistoryRuntimeConnection::disconnected(),
                                           [] { return HomepageHeaderSnapshotStream::finished(); });
  return port;
}

}  // namespace orv::ui
