#include "foundation/Orvane28SharedFactsEventLog.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "foundation/IsoDate.h"
#include "kit/DiagnosticLog.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/Task.h"

namespace orv::foundation {

namespace json = kit::json;

json::Value toJson(const Orvane28DrawRaceEvent& event) {
  return json::ObjectWriter()
      .field("at", IsoDate{event.at})
      .field("sourceAccountSuffix", event.sourceAccountSuffix)
      .field("period", event.period)
      .field("outcome", event.outcome)
      .field("scheduledOpenAt", IsoDate{event.scheduledOpenAt})
      .field("latencyMilliseconds", event.latencyMilliseconds)
      .take();
}

void fromJson(const json::Value& value, Orvane28DrawRaceEvent& event) {
  const json::ObjectReader r(value);
  event.at = r.required<IsoDate>("at").instant;
  event.sourceAccountSuffix = r.required<std::string>("sourceAccountSuffix");
  event.period = r.required<std::string>("period");
  event.outcome = r.required<std::string>("outcome");
  event.scheduledOpenAt = r.required<IsoDate>("scheduledOpenAt").instant;
  event.latencyMilliseconds = r.required<std::int64_t>("latencyMilliseconds");
}

json::Value toJson(const Orvane28StartupPeriodVerificationEvent& event) {
  return json::ObjectWriter()
      .field("at", IsoDate{event.at})
      .field("sourceAccountSuffix", event.sourceAccountSuffix)
      .field("localPeriod", event.localPeriod)
      .field("platformPeriod", event.platformPeriod)
      .field("outcome", event.outcome)
      .field("reason", event.reason)
      .take();
}

void fromJson(const json::Value& value, Orvane28StartupPeriodVerificationEvent& event) {
  const json::ObjectReader r(value);
  event.at = r.required<IsoDate>("at").instant;
  event.sourceAccountSuffix = r.required<std::string>("sourceAccountSuffix");
  event.localPeriod = r.optional<std::string>("localPeriod");
  event.platformPeriod = r.optional<std::string>("platformPeriod");
  event.outcome = r.required<std::string>("outcome");
  event.reason = r.optional<std::string>("reason");
}

namespace detail {
namespace {

std::filesystem::path previousPathOf(const std::filesystem::path& path) {
  auto name = path.stem().string() + ".previous" + path.extension().string();
  return path.parent_path() / name;
}

template <class Call>
auto retryingInterrupts(Call call) {
  for (;;) {
    auto rc = call();
    if (rc != -EINTR) return rc;
  }
}

}  // namespace

BoundedLineFile::BoundedLineFile(std::filesystem::path path, std::int64_t maximumBytes, kit::FileSystem& fileSystem)
    : path_(std::move(path)),
      previousPath_(previousPathOf(path_)),
      maximumBytes_(std::max(maximumBytes, kMinimumBytes)),
      fileSystem_(&fileSystem) {}

void BoundedLineFile::append(const std::string& line) {
  auto& fs = *fileSystem_;
  if (path_.has_parent_path()) kit::ensureDirectory(path_.parent_path(), fs);

  std::uint64_t size = 0;
  kit::FileStatus status;
  if (fs.stat(path_, status, false) == 0) {
    if (status.type == kit::FileType::symlink) throw kit::FileError(kit::FileErrorCode::symlinkRefused, path_, "stat");
    if (status.type != kit::FileType::regular) throw kit::FileError(kit::FileErrorCode::notRegularFile, path_, "stat");
    size = status.size;
  }
  if (size > 0 && size + line.size() > static_cast<std::uint64_t>(maximumBytes_)) {
    if (const int rc = fs.rename(path_, previousPath_); rc < 0) throw kit::FileError::fromSystem(-rc, path_, "rename");
  }

  const int fd = retryingInterrupts(
      [&] { return fs.open(path_, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd < 0) throw kit::FileError::fromSystem(-fd, path_, "open");
  std::size_t written = 0;
  while (written < line.size()) {
    const auto n = fs.write(fd, line.data() + written, line.size() - written);
    if (n == -EINTR) continue;
    if (n < 0) {
      fs.close(fd);
      throw kit::FileError::fromSystem(static_cast<int>(-n), path_, "write");
    }
    written += static_cast<std::size_t>(n);
  }
  if (const int rc = fs.close(fd); rc < 0) throw kit::FileError::fromSystem(-rc, path_, "close");
}

}  // namespace detail

namespace {

template <class Event>
std::string lineOf(const Event& event) {
  auto line = json::write(toJson(event));
  line.push_back('\n');
  return line;
}

asio::awaitable<void> appendOrReport(std::shared_ptr<Orvane28SharedFactsEventLog> log, Orvane28DrawRaceEvent event) {
  std::exception_ptr failure;
  try {
    co_await log->append(std::move(event));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
  std::string what = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  kit::writeLogEvent("shared-facts", "drawRaceLogAppendFailed", what);
}

}  // namespace

namespace detail {

template <class Event>
BoundedEventLog<Event>::BoundedEventLog(asio::any_io_executor executor, std::filesystem::path path,
                                        std::int64_t maximumBytes, kit::FileSystem& fileSystem)
    : Actor(std::move(executor)), file_(std::move(path), maximumBytes, fileSystem) {}

template <class Event>
asio::awaitable<void> BoundedEventLog<Event>::append(Event event) {
  return onStrand(doAppend(std::move(event)));
}

template <class Event>
asio::awaitable<void> BoundedEventLog<Event>::doAppend(Event event) {
  file_.append(lineOf(event));
  co_return;
}

template class BoundedEventLog<Orvane28DrawRaceEvent>;
template class BoundedEventLog<Orvane28StartupPeriodVerificationEvent>;

}  // namespace detail

Orvane28DrawRaceEventSink Orvane28SharedFactsEventLog::sinkFor(std::shared_ptr<Orvane28SharedFactsEventLog> log) {
  return [log = std::move(log)](Orvane28DrawRaceEvent event) { return appendOrReport(log, std::move(event)); };
}

}  // namespace orv::foundation
