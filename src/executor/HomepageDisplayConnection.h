#pragma once

// The closure port through which the homepage windows read snapshots and send commands, and the
// smaller port of the runtime triple.

#include <functional>
#include <optional>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageStream.h"
#include "executor/HomepageUICommand.h"
#include "foundation/V3ModuleBoundary.h"
#include "kit/Asio.h"
#include "kit/ClosurePort.h"
#include "kit/Uuid.h"

namespace orv::executor {

using HomepageDisplaySnapshotStream = HomepageStream<HomepageDisplaySnapshot>;
using ManualAssistanceAnnouncementStream = HomepageStream<ManualAssistanceAnnouncement>;

// The port, or the runtime behind it, cannot serve the request. No text of its own: a window that
// reports it adds its own words.
class HomepageDisplayConnectionError : public kit::ClosurePortError {
 public:
  enum class Kind { unavailable };
  explicit HomepageDisplayConnectionError(Kind kind = Kind::unavailable) : kit::ClosurePortError("unavailable"), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  friend bool operator==(const HomepageDisplayConnectionError& a, const HomepageDisplayConnectionError& b) noexcept {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

// The homepage's port. Every callback may be called from any thread; copies share the callbacks.
class HomepageDisplayConnection {
 public:
  using SnapshotsProvider = std::function<HomepageDisplaySnapshotStream()>;
  using AnnouncementsProvider = std::function<ManualAssistanceAnnouncementStream()>;
  using UnfinishedWorkProvider = std::function<asio::awaitable<bool>()>;
  using Sender = std::function<asio::awaitable<void>(HomepageUICommand)>;

  // A port whose liveness is fixed for its whole life. Without `assistanceAnnouncements` the
  // announcement streams end at once.
  static HomepageDisplayConnection fixed(std::optional<kit::Uuid> sessionUserID, bool isConnected,
                                         SnapshotsProvider snapshots, AnnouncementsProvider assistanceAnnouncements,
                                         std::optional<UnfinishedWorkProvider> hasUnfinishedWork, Sender send);
  static HomepageDisplayConnection fixed(std::optional<kit::Uuid> sessionUserID, bool isConnected,
                                         SnapshotsProvider snapshots,
                                         std::optional<UnfinishedWorkProvider> hasUnfinishedWork, Sender send);
  // A port of one user's runtime whose liveness `connectivity` answers at each read.
  HomepageDisplayConnection(kit::Uuid sessionUserID, std::function<bool()> connectivity, SnapshotsProvider snapshots,
                            AnnouncementsProvider assistanceAnnouncements,
                            std::optional<UnfinishedWorkProvider> hasUnfinishedWork, Sender send);

  const std::optional<kit::Uuid>& sessionUserID() const noexcept { return sessionUserID_; }
  // Asks the probe on every read.
  bool isConnected() const { return connectionProbe_(); }
  // A new stream on each call.
  HomepageDisplaySnapshotStream snapshots() const { return streamProvider_(); }
  ManualAssistanceAnnouncementStream assistanceAnnouncements() const { return assistanceStreamProvider_(); }
  // False without asking the provider while the port is not connected; the provider's answer or
  // error otherwise; HomepageDisplayConnectionError when there is no provider.
  asio::awaitable<bool> hasUnfinishedWork() const;
  // Hands the command to the sender whatever the probe says; its error passes through.
  asio::awaitable<void> send(HomepageUICommand command) const { return commandSender_(std::move(command)); }

  // No user, never connected, streams that end at once, no unfinished-work provider, and a sender
  // that fails with HomepageDisplayConnectionError. Built once.
  static const HomepageDisplayConnection& disconnected();

 private:
  HomepageDisplayConnection() = default;

  std::optional<kit::Uuid> sessionUserID_;
  std::function<bool()> connectionProbe_;
  SnapshotsProvider streamProvider_;
  Sender commandSender_;
  AnnouncementsProvider assistanceStreamProvider_;
  std::optional<UnfinishedWorkProvider> unfinishedWorkProvider_;
};

// The layering rule of this library: it may use the foundation, account runtime, strategy runtime and
// distribution runtime modules directly, and no other. Built once.
const foundation::V3ModuleBoundary& orvane28UIBoundary();

// A source of the latest runtime triple.
class HomepageUISnapshotSource {
 public:
  virtual ~HomepageUISnapshotSource() = default;
  virtual asio::awaitable<HomepageUISnapshot> latestSnapshot() = 0;
};

// A sink of homepage commands.
class HomepageUICommandSink {
 public:
  virtual ~HomepageUICommandSink() = default;
  virtual asio::awaitable<void> send(HomepageUICommand command) = 0;
};

// The small port of the runtime triple.
class HomepageUIBoundary {
 public:
  using SnapshotProvider = std::function<asio::awaitable<HomepageUISnapshot>()>;
  using Sender = std::function<asio::awaitable<void>(HomepageUICommand)>;

  HomepageUIBoundary(SnapshotProvider snapshotProvider, Sender commandSender)
      : snapshotProvider_(std::move(snapshotProvider)), commandSender_(std::move(commandSender)) {}

  asio::awaitable<HomepageUISnapshot> latestSnapshot() const { return snapshotProvider_(); }
  asio::awaitable<void> send(HomepageUICommand command) const { return commandSender_(std::move(command)); }

  // The empty triple; every send fails with HomepageDisplayConnectionError. Built once.
  static const HomepageUIBoundary& disconnected();

 private:
  SnapshotProvider snapshotProvider_;
  Sender commandSender_;
};

}  // namespace orv::executor
