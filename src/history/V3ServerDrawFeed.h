#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "history/Orvane2HistoryStore.h"
#include "history/V3FeedDeadline.h"
#include "history/V3FeedLog.h"
#include "history/V3HistoryRuntimeEngineDriver.h"
#include "history/V3ServerFeedConfiguration.h"
#include "history/V3ServerFeedHistory.h"
#include "kit/Actor.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "kit/Task.h"

namespace orv::kit {
class TlsWebSocket;
}

namespace orv::history {

// The engine of the server-push route: one user's draw history kept connected to the draw feed
// server. It owns both history stores of the folder, the connection, the draw streams, the engine
// snapshot and the cursor checkpoint. Every start and stop raises the generation; work of an older
// generation ends at its next check. Build it with create(); reach it through driver().
//
// Its tasks run its member coroutines, which touch the feed after every wait: they hold the feed, and
// what create() and driver() hand out is a release handle. When the last handle goes, the feed stops
// its work at the next wait of each task (a read on the blocking pool runs to its end first) and goes
// once the last of them has unwound.
class V3ServerDrawFeed final : public kit::Actor, public std::enable_shared_from_this<V3ServerDrawFeed> {
 public:
  using Publisher = V3ServerFeedHistory::Publisher;
  using Authorized = std::function<asio::awaitable<bool>()>;

  static constexpr std::string_view kMarkerFileName = "server-feed-initial-history-complete";
  static constexpr std::string_view kConflictMessage = "服务器与本地历史记录冲突，请检查后确认";
  static constexpr std::string_view kMaintenanceMessage = "历史整理或备份失败，请检查后确认";

  struct Options {
    // Jitter of the back-off and the reconnect delay of each connection: uniform in [low, high].
    FeedProgressGuard::Uniform uniform;
    // Where the "FEED_ERROR" lines go when ORVANE_FEED_VALIDATION is "1" (standard output by default).
    std::function<void(std::string_view)> validationOutput;
    // Where the log's storage-failure notice goes (standard error by default).
    V3FeedLog::NoticeWriter notice;
  };

  // Opens "history.sqlite" and "history-temp.sqlite" in `root` on `pool` and reads the checkpoint
  // (an unreadable one means cursor 0 and no epoch). Throws a store's error.
  static std::shared_ptr<V3ServerDrawFeed> create(asio::any_io_executor executor, asio::any_io_executor pool,
                                                  std::filesystem::path root, V3ServerFeedConfiguration config,
                                                  Publisher publisher, Authorized authorized, kit::Clock& clock,
                                                  Options options = {},
                                                  kit::FileSystem& fs = kit::FileSystem::real());
  ~V3ServerDrawFeed() override;

  // Closures that hold the feed strongly.
  V3HistoryRuntimeEngineDriver driver();

  // A new stream of every draw published from now on; dropping it forgets it.
  std::shared_ptr<kit::Channel<V3HistoryRecord>> stream();
  asio::awaitable<void> start();
  asio::awaitable<void> stop();
  asio::awaitable<void> acknowledge();
  asio::awaitable<V3HistoryRuntimeEngineDriver::Snapshot> snapshot();
  // Whether work of generation `gen` may go on: the caller not cancelled, `gen` current, authorized.
  asio::awaitable<bool> current(std::uint64_t gen);

  // For tests and the runtime's display.
  asio::awaitable<std::uint64_t> generation();

  struct Connection;

 private:
  V3ServerDrawFeed(asio::any_io_executor executor, asio::any_io_executor pool, std::filesystem::path root,
                   V3ServerFeedConfiguration config, std::shared_ptr<Orvane2HistoryStore> base,
                   std::shared_ptr<Orvane2HistoryStore> temp, Publisher publisher, Authorized authorized,
                   kit::Clock& clock, Options options, kit::FileSystem& fs);

  // The handle's release: ends the current generation's work.
  void release();
  // Starts `body` as a task that holds the feed.
  kit::Task startHeld(asio::awaitable<void> body, std::string name);

  asio::awaitable<void> doStart();
  asio::awaitable<void> doStop();
  asio::awaitable<void> doAcknowledge();
  asio::awaitable<V3HistoryRuntimeEngineDriver::Snapshot> doSnapshot();
  asio::awaitable<std::uint64_t> doGeneration();

  // The connection loop and its message handling.
  asio::awaitable<void> run(std::uint64_t gen);
  asio::awaitable<void> connectOnce(std::uint64_t gen, std::shared_ptr<Connection> connection,
                                    std::shared_ptr<bool> generationGone);
  asio::awaitable<void> handleMessage(std::string bytes, double receivedAt, Connection& connection,
                                      std::uint64_t gen);
  asio::awaitable<void> handleStatus(const FeedMessage& message, Connection& connection);
  asio::awaitable<void> send(std::string bytes, std::shared_ptr<kit::TlsWebSocket> socket);
  void closeSocket(const std::shared_ptr<kit::TlsWebSocket>& socket);
  asio::awaitable<void> closeQuietly(std::shared_ptr<kit::TlsWebSocket> socket);
  asio::awaitable<void> abortAfterDeadline(std::shared_ptr<kit::TlsWebSocket> socket);
  asio::awaitable<void> backOff(double& retryDelay);
  double jitter();
  V3ServerFeedHistory::Current currentFor(std::uint64_t gen);
  asio::awaitable<void> accept(FeedDraw draw, bool publish, std::uint64_t gen, std::optional<double> receivedAt,
                               std::optional<kit::json::Value> sentAt);
  void logEvent(std::string_view event, std::initializer_list<std::pair<std::string_view, kit::json::Value>> fields);

  // Maintenance: merge aged temporary draws into the base layer and back the base up when due.
  void scheduleMaintenance(std::uint64_t gen);
  asio::awaitable<void> maintenanceBody(std::uint64_t gen);
  asio::awaitable<void> maintainHistory(std::uint64_t gen);

  std::weak_ptr<V3ServerDrawFeed> handle_;  // what users hold; see create()
  asio::any_io_executor pool_;
  std::filesystem::path root_;
  V3ServerFeedConfiguration config_;
  std::shared_ptr<Orvane2HistoryStore> base_;
  std::shared_ptr<Orvane2HistoryStore> temp_;
  Authorized authorized_;
  kit::Clock& clock_;
  Options options_;
  kit::FileSystem& fs_;
  V3FeedLog log_;
  V3ServerFeedHistory history_;

  kit::Task task_;
  kit::Task maintenanceTask_;
  bool maintenanceRunning_ = false;
  kit::Task closing_;
  std::shared_ptr<kit::TlsWebSocket> socket_;
  V3HistoryRuntimeEngineDriver::Snapshot state_{V3HistoryRuntimeEngineDriver::NotStarted{}, 0, 0, {}, {}, {}};
  std::uint64_t generation_ = 0;
  bool historyReady_ = false;
  std::optional<kit::Instant> lastMerge_;  // absent: the distant past
  std::optional<std::string> dataFailure_;
  bool conflictBlocked_ = false;
};

// The numeric code a feed failure reports in "disconnected" and in the engine status: the URL codes
// -1000, -1001 and -1017 as such, a socket failure as its nearest URL code, anything else -1.
int feedErrorCode(std::exception_ptr error);

}  // namespace orv::history
