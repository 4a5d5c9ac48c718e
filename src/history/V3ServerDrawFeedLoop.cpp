#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <boost/system/system_error.hpp>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/V3FeedCertificatePins.h"
#include "history/V3ServerDrawFeed.h"
#include "kit/AtomicFile.h"
#include "kit/Base64.h"
#include "kit/TlsPeerVerifier.h"
#include "kit/TlsWebSocket.h"
#include "kit/Url.h"

namespace orv::history {

namespace {

constexpr double kFirstRetryDelay = 0.25;
constexpr double kLongestRetryDelay = 15.0;
constexpr double kFeedDeadlineSeconds = 8.0;
constexpr double kDelayResetAfterReadySeconds = 15.0;

using Driver = V3HistoryRuntimeEngineDriver;

[[noreturn]] void throwFeedCancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

std::string severityName(V3HistoryRuntimeErrorSeverity severity) {
  return severity == V3HistoryRuntimeErrorSeverity::data ? "data" : "transient";
}

// Equal statuses render equally, different ones differently: the case name, then its values.
std::string feedStatusText(const Driver::Status& status) {
  struct Render {
    std::string operator()(const Driver::OfficialBreak& value) const {
      return value.resumeAt ? "officialBreak(" + std::to_string(value.resumeAt->secondsSince1970) + ")"
                            : std::string("officialBreak()");
    }
    std::string operator()(const Driver::Error& value) const {
      return "error(" + severityName(value.severity) + "," + value.code + "," + value.message + ")";
    }
    std::string operator()(const Driver::NotStarted&) const { return "notStarted"; }
    std::string operator()(const Driver::Running&) const { return "running"; }
    std::string operator()(const Driver::WaitingForDraw&) const { return "waitingForDraw"; }
  };
  return std::visit(Render{}, status);
}

}  // namespace

int feedErrorCode(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const V3FeedURLError& e) {
    return e.urlCode();
  } catch (const kit::TlsWebSocketError& e) {
    switch (e.kind()) {
      case kit::TlsWebSocketErrorCode::connectTimeout:
        return V3FeedURLError::kTimedOut;
      case kit::TlsWebSocketErrorCode::connectFailed:
        return -1004;  // cannot connect to host
      case kit::TlsWebSocketErrorCode::tlsFailed:
        return -1202;  // server certificate untrusted
      case kit::TlsWebSocketErrorCode::upgradeFailed:
        return -1011;  // bad server response
      case kit::TlsWebSocketErrorCode::messageTooLarge:
        return -1103;  // data length exceeds maximum
      case kit::TlsWebSocketErrorCode::closedByPeer:
      case kit::TlsWebSocketErrorCode::notConnected:
      case kit::TlsWebSocketErrorCode::ioFailed:
        return -1005;  // network connection lost
    }
    return -1005;
  } catch (const kit::json::Error&) {
    return V3FeedURLError::kCannotParseResponse;
  } catch (...) {
    return -1;
  }
}

// What one connection keeps while it is open.
struct V3ServerDrawFeed::Connection {
  Connection(std::shared_ptr<kit::TlsWebSocket> socket, FeedProgressGuard guard, double retryDelay)
      : socket(std::move(socket)), progressGuard(std::move(guard)), retryDelay(retryDelay) {}

  std::shared_ptr<kit::TlsWebSocket> socket;
  FeedProgressGuard progressGuard;
  std::optional<kit::Clock::TimePoint> readyAt;
  bool serverSupportsResync = false;
  std::int64_t receivedPeriod = 0;
  std::string lastLoggedState;
  double retryDelay;
};

double V3ServerDrawFeed::jitter() { return options_.uniform(0.7, 1.3); }

void V3ServerDrawFeed::logEvent(std::string_view event,
                                std::initializer_list<std::pair<std::string_view, kit::json::Value>> fields) {
  kit::json::Value entry = kit::json::Value::object();
  entry.set("event", kit::json::Value(event));
  for (const auto& [key, value] : fields) entry.set(std::string(key), value);
  log_.log(std::move(entry));
}

asio::awaitable<void> V3ServerDrawFeed::abortAfterDeadline(std::shared_ptr<kit::TlsWebSocket> socket) {
  co_await clock_.sleepFor(std::chrono::duration_cast<kit::Clock::Duration>(
      std::chrono::duration<double>(kFeedDeadlineSeconds)));
  socket->abort();
}

asio::awaitable<void> V3ServerDrawFeed::closeQuietly(std::shared_ptr<kit::TlsWebSocket> socket) {
  // A server that never answers the close frame is dropped after the feed's deadline.
  kit::Task deadline = startHeld(abortAfterDeadline(socket), "server-feed.close-deadline");
  co_await socket->close();
  deadline.cancel();
}

void V3ServerDrawFeed::closeSocket(const std::shared_ptr<kit::TlsWebSocket>& socket) {
  if (!socket || !socket->isOpen()) {
    if (socket) socket->abort();
    return;
  }
  // A close frame with 1001, bounded by the socket's own time-outs; a later close replaces it.
  closing_ = startHeld(closeQuietly(socket), "server-feed.close");
}

asio::awaitable<void> V3ServerDrawFeed::backOff(double& retryDelay) {
  const double wait = retryDelay * jitter();
  co_await clock_.sleepFor(
      std::chrono::duration_cast<kit::Clock::Duration>(std::chrono::duration<double>(wait)));
  retryDelay = std::min(kLongestRetryDelay, 2 * retryDelay);
}

asio::awaitable<void> V3ServerDrawFeed::send(std::string bytes, std::shared_ptr<kit::TlsWebSocket> socket) {
  auto strandExecutor = strand();
  (void)co_await feedWithDeadline<bool>(
      clock_, kFeedDeadlineSeconds, [this, socket] { closeSocket(socket); },
      [socket, strandExecutor, bytes = std::move(bytes)](std::function<void(FeedOutcome<bool>)> done) mutable {
        asio::co_spawn(strandExecutor, socket->writeBinary(std::move(bytes)),
                       [done](std::exception_ptr error) {
                         if (error) {
                           done(error);
                         } else {
                           done(true);
                         }
                       });
      });
}

asio::awaitable<void> V3ServerDrawFeed::run(std::uint64_t gen) {
  double retryDelay = kFirstRetryDelay;
  for (;;) {
    if (!co_await current(gen)) co_return;
    if (conflictBlocked_) {
      try {
        co_await clock_.sleepFor(std::chrono::seconds(1));
      } catch (...) {
        co_return;
      }
      continue;
    }
    std::shared_ptr<Connection> connection;
    auto generationGone = std::make_shared<bool>(false);
    std::exception_ptr failure;
    try {
      connection = std::make_shared<Connection>(nullptr, FeedProgressGuard(clock_.monotonicNow(), options_.uniform),
                                                retryDelay);
      co_await connectOnce(gen, connection, generationGone);
    } catch (...) {
      failure = std::current_exception();
    }
    retryDelay = connection->retryDelay;
    if (*generationGone) {
      closeSocket(connection->socket);
      try {
        co_await backOff(retryDelay);
      } catch (...) {
        co_return;
      }
      continue;
    }
    if (!co_await current(gen)) co_return;
    const bool conflict = [&] {
      try {
        std::rethrow_exception(failure);
      } catch (const Orvane2HistoryWriteConflict&) {
        return true;
      } catch (...) {
        return false;
      }
    }();
    if (conflict) {
      conflictBlocked_ = true;
      dataFailure_ = std::string(kConflictMessage);
    }
    const int code = feedErrorCode(failure);
    logEvent("disconnected", {{"errorCode", kit::json::Value(code)}, {"retrySeconds", feedSecondsValue(retryDelay)}});
    if (dataFailure_) {
      state_.status = Driver::Error{V3HistoryRuntimeErrorSeverity::data, "server_history_conflict", *dataFailure_};
    } else {
      state_.status = Driver::Error{V3HistoryRuntimeErrorSeverity::transient,
                                    "server_feed_disconnected_" + std::to_string(code), "服务器连接中断，正在重连"};
    }
    if (const char* validation = std::getenv("ORVANE_FEED_VALIDATION"); validation && std::string_view(validation) == "1") {
      std::string domain = "NSURLErrorDomain";
      try {
        std::rethrow_exception(failure);
      } catch (const kit::Error& e) {
        domain = std::string(e.code());
      } catch (...) {
      }
      options_.validationOutput("FEED_ERROR " + domain + " " + std::to_string(code) + "\n");
    }
    if (socket_) closeSocket(socket_);
    try {
      co_await backOff(retryDelay);
    } catch (...) {
      co_return;
    }
  }
}

asio::awaitable<void> V3ServerDrawFeed::connectOnce(std::uint64_t gen, std::shared_ptr<Connection> connection,
                                                    std::shared_ptr<bool> generationGone) {
  state_.status = Driver::Error{V3HistoryRuntimeErrorSeverity::transient, "server_feed_connecting", "正在连接服务器"};
  historyReady_ = false;

  const auto der = kit::base64::decode(config_.certificateDER);
  if (!der || der->empty() || !kit::tls::pemFromDer(*der)) throw V3FeedURLError::badURL("feed certificate");
  const auto url = kit::Url::parse(config_.url);
  if (!url || url->scheme != "wss" || !url->host || url->host->empty()) throw V3FeedURLError::badURL("feed URL");
  std::string host = *url->host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  const FeedHistoryInventory inventory = co_await history_.inventory();
  std::int64_t historyAfter = 0;
  kit::FileStatus marker;
  if (fs_.stat(root_ / std::string(kMarkerFileName), marker, true) == 0) {
    historyAfter = inventory.missingRanges.empty() ? inventory.last : inventory.missingRanges.front().first - 1;
  }
  const std::string hello =
      feedHelloMessage(config_.client, config_.token, history_.cursor, historyAfter, inventory, history_.feedEpoch);

  auto socket = std::make_shared<kit::TlsWebSocket>(strand());
  socket_ = socket;
  connection->socket = socket;
  logEvent("connecting", {});
  kit::TlsWebSocketOptions options;
  options.pinnedLeaves = V3FeedCertificatePins::acceptedPins(*der, host);
  co_await socket->connect(host, url->port.value_or(443), url->path, options);
  co_await send(hello, socket);

  while (co_await current(gen)) {
    auto strandExecutor = strand();
    const kit::TlsWebSocket::Message message = co_await feedWithDeadline<kit::TlsWebSocket::Message>(
        clock_, kFeedDeadlineSeconds, [this, socket] { closeSocket(socket); },
        [socket, strandExecutor](std::function<void(FeedOutcome<kit::TlsWebSocket::Message>)> done) {
          asio::co_spawn(strandExecutor, socket->read(),
                         [done](std::exception_ptr error, kit::TlsWebSocket::Message received) {
                           if (error) {
                             done(error);
                           } else {
                             done(std::move(received));
                           }
                         });
        });
    const double receivedAt = clock_.now().secondsSince1970;
    if (!co_await current(gen)) break;
    co_await handleMessage(message.data, receivedAt, *connection, gen);
  }
  *generationGone = true;
}

asio::awaitable<void> V3ServerDrawFeed::handleMessage(std::string bytes, double receivedAt, Connection& connection,
                                                      std::uint64_t gen) {
  const FeedMessage message = FeedMessage::decode(bytes);
  using Type = FeedMessage::Type;
  switch (message.type) {
    case Type::snapshot: {
      if (message.feedEpoch && message.feedEpoch != history_.feedEpoch) {
        history_.feedEpoch = message.feedEpoch;
        history_.cursor = 0;
        history_.persistCheckpoint();
      }
      connection.serverSupportsResync = message.offers("resync");
      connection.progressGuard.historyProgress(clock_.monotonicNow());
      logEvent("connected", {});
      history_.lastSource = "服务器推送";
      state_.status = Driver::Running{};
      if (message.event) {
        co_await accept(message.event->draw, true, gen, receivedAt, message.sentAt);
        connection.receivedPeriod = std::max(connection.receivedPeriod, message.event->draw.period);
      }
      break;
    }
    case Type::history:
      co_await history_.acceptHistory(message.draws.value_or(std::vector<FeedDraw>{}), currentFor(gen));
      connection.progressGuard.historyProgress(clock_.monotonicNow());
      break;
    case Type::replay: {
      std::optional<std::int64_t> highestSeq;
      for (const FeedEvent& event : message.events.value_or(std::vector<FeedEvent>{})) {
        co_await accept(event.draw, false, gen, std::nullopt, std::nullopt);
        highestSeq = std::max(highestSeq.value_or(event.seq), event.seq);
      }
      if (!co_await current(gen)) throwFeedCancelled();
      if (highestSeq) history_.saveCursor(*highestSeq);
      connection.progressGuard.historyProgress(clock_.monotonicNow());
      break;
    }
    case Type::knownAbsent:
      if (!co_await current(gen)) throwFeedCancelled();
      (void)co_await temp_->recordKnownAbsent(message.periods.value_or(std::vector<std::int64_t>{}),
                                              "server-official-absent");
      connection.progressGuard.historyProgress(clock_.monotonicNow());
      break;
    case Type::ready: {
      if (message.feedEpoch && message.feedEpoch != history_.feedEpoch) {
        throw V3FeedURLError::cannotParseResponse("ready names another feed epoch");
      }
      historyReady_ = true;
      connection.readyAt = clock_.monotonicNow();
      if (message.seq) history_.saveCursor(*message.seq);
      scheduleMaintenance(gen);
      if (!co_await current(gen)) throwFeedCancelled();
      kit::AtomicFile::write(root_ / std::string(kMarkerFileName), "1", fs_);
      if (dataFailure_) {
        state_.status = Driver::Error{V3HistoryRuntimeErrorSeverity::data, "server_history_conflict", *dataFailure_};
      } else {
        state_.status = Driver::Running{};
      }
      logEvent("history_ready", {{"cursor", kit::json::Value(history_.cursor)}});
      state_.baseCount = co_await base_->count();
      history_.temporaryCount = co_await temp_->count();
      break;
    }
    case Type::draw:
      if (message.event) {
        co_await accept(message.event->draw, true, gen, receivedAt, message.sentAt);
        connection.receivedPeriod = std::max(connection.receivedPeriod, message.event->draw.period);
        history_.saveCursor(message.event->seq);
        if (historyReady_) scheduleMaintenance(gen);
      }
      break;
    case Type::status:
      co_await handleStatus(message, connection);
      break;
  }
  if (message.batchID) {
    if (!co_await current(gen)) throwFeedCancelled();
    co_await send(feedHistoryAckMessage(*message.batchID), connection.socket);
  }
}

asio::awaitable<void> V3ServerDrawFeed::handleStatus(const FeedMessage& message, Connection& connection) {
  const std::optional<FeedStatus>& status = message.status;
  const std::optional<std::int64_t> serverPeriod = status ? status->latestPeriod : std::nullopt;
  const auto now = clock_.monotonicNow();
  if (connection.readyAt &&
      std::chrono::duration<double>(now - *connection.readyAt).count() >= kDelayResetAfterReadySeconds) {
    connection.retryDelay = kFirstRetryDelay;
  }
  if (connection.serverSupportsResync &&
      connection.progressGuard.shouldRequestReplay(serverPeriod, connection.receivedPeriod, now)) {
    co_await send(feedResyncMessage(connection.receivedPeriod), connection.socket);
  }
  if (connection.progressGuard.shouldReconnect(serverPeriod, connection.receivedPeriod, historyReady_, now)) {
    logEvent("progress_stalled", {{"receivedPeriod", kit::json::Value(connection.receivedPeriod)},
                                  {"serverPeriod", kit::json::Value(serverPeriod.value_or(0))}});
    throw V3FeedURLError::timedOut("feed progress stalled");
  }
  if (dataFailure_) {
    state_.status = Driver::Error{V3HistoryRuntimeErrorSeverity::data, "server_history_conflict", *dataFailure_};
  } else if (status && status->error) {
    double secondsAfterSlot = std::numeric_limits<double>::infinity();
    try {
      const foundation::Orvane28OfficialDrawSchedule schedule;
      const kit::Instant wallNow = clock_.now();
      if (const auto slot = schedule.mostRecentOfficialSlot(wallNow)) secondsAfterSlot = wallNow.secondsSince(*slot);
    } catch (const std::exception&) {
    }
    state_.status =
        feedServerStatus(*status->error, status->errorSeverity, serverPeriod, connection.receivedPeriod, secondsAfterSlot);
  } else if (status && status->status == "officialBreak") {
    Driver::OfficialBreak officialBreak;
    if (status->officialResumeAt) officialBreak.resumeAt = kit::Instant::fromSecondsSince1970(*status->officialResumeAt);
    state_.status = officialBreak;
  } else {
    state_.status = Driver::Running{};
  }
  const std::string text = feedStatusText(state_.status);
  if (text != connection.lastLoggedState) {
    logEvent("server_state", {{"state", kit::json::Value(text)},
                              {"serverPeriod", kit::json::Value(serverPeriod.value_or(0))},
                              {"receivedPeriod", kit::json::Value(connection.receivedPeriod)}});
    connection.lastLoggedState = text;
  }
}

}  // namespace orv::history
