#include "executor/HomepageDisplayConnection.h"

namespace orv::executor {

namespace {
asio::awaitable<void> failDisplayConnectionUnavailable(HomepageUICommand) {
  (void)co_await asio::this_coro::executor;
  throw HomepageDisplayConnectionError();
}
}  // namespace

HomepageDisplayConnection HomepageDisplayConnection::fixed(std::optional<kit::Uuid> sessionUserID, bool isConnected,
                                                           SnapshotsProvider snapshots,
                                                           AnnouncementsProvider assistanceAnnouncements,
                                                           std::optional<UnfinishedWorkProvider> hasUnfinishedWork,
                                                           Sender send) {
  HomepageDisplayConnection port;
  port.sessionUserID_ = sessionUserID;
  port.connectionProbe_ = [isConnected] { return isConnected; };
  port.streamProvider_ = std::move(snapshots);
  port.commandSender_ = std::move(send);
  port.assistanceStreamProvider_ = std::move(assistanceAnnouncements);
  port.unfinishedWorkProvider_ = std::move(hasUnfinishedWork);
  return port;
}

HomepageDisplayConnection HomepageDisplayConnection::fixed(std::optional<kit::Uuid> sessionUserID, bool isConnected,
                                                           SnapshotsProvider snapshots,
                                                           std::optional<UnfinishedWorkProvider> hasUnfinishedWork,
                                                           Sender send) {
  return fixed(sessionUserID, isConnected, std::move(snapshots),
               [] { return ManualAssistanceAnnouncementStream::finished(); }, std::move(hasUnfinishedWork),
               std::move(send));
}

HomepageDisplayConnection::HomepageDisplayConnection(kit::Uuid sessionUserID, std::function<bool()> connectivity,
                                                     SnapshotsProvider snapshots,
                                                     AnnouncementsProvider assistanceAnnouncements,
                                                     std::optional<UnfinishedWorkProvider> hasUnfinishedWork,
                                                     Sender send)
    : sessionUserID_(sessionUserID),
      connectionProbe_(std::move(connectivity)),
      streamProvider_(std::move(snapshots)),
      commandSender_(std::move(send)),
      assistanceStreamProvider_(std::move(assistanceAnnouncements)),
      unfinishedWorkProvider_(std::move(hasUnfinishedWork)) {}

asio::awaitable<bool> HomepageDisplayConnection::hasUnfinishedWork() const {
  // Copies: the awaitable may outlive this port value.
  return [](std::function<bool()> probe, std::optional<UnfinishedWorkProvider> provider) -> asio::awaitable<bool> {
    if (!probe()) co_return false;
    if (!provider) throw HomepageDisplayConnectionError();
    co_return co_await (*provider)();
  }(connectionProbe_, unfinishedWorkProvider_);
}

const HomepageDisplayConnection& HomepageDisplayConnection::disconnected() {
  static const HomepageDisplayConnection port =
      fixed(std::nullopt, false, [] { return HomepageDisplaySnapshotStream::finished(); },
            [] { return ManualAssistanceAnnouncementStream::finished(); }, std::nullopt, &failDisplayConnectionUnavailable);
  return port;
}

const foundation::V3ModuleBoundary& orvane28UIBoundary() {
  using foundation::V3ModuleName;
  static const foundation::V3ModuleBoundary boundary{
      V3ModuleName::ui,
      {V3ModuleName::foundation, V3ModuleName::accountRuntime, V3ModuleName::strategyRuntime,
       V3ModuleName::distributionRuntime}};
  return boundary;
}

const HomepageUIBoundary& HomepageUIBoundary::disconnected() {
  static const HomepageUIBoundary port(
      []() -> asio::awaitable<HomepageUISnapshot> { co_return HomepageUISnapshot::empty(); }, &failDisplayConnectionUnavailable);
  return port;
}

}  // namespace orv::executor
