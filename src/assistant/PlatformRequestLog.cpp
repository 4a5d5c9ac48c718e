#include "assistant/PlatformRequestLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <boost/asio/thread_pool.hpp>

#include "assistant/RedactedLogText.h"
#include "kit/AtomicFile.h"
#include "kit/DataRoot.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::assistant {

namespace {

namespace text = kit::text;

std::atomic<PlatformRequestLogCrashPoint::Hook> installedRequestLogHook{nullptr};

template <class Call>
auto retryingInterrupts(Call call) {
  auto result = call();
  while (result == -EINTR) result = call();
  return result;
}

}  // namespace

// ---- crash points

void PlatformRequestLogCrashPoint::install(Hook hook) noexcept {
  installedRequestLogHook.store(hook, std::memory_order_release);
}

void PlatformRequestLogCrashPoint::reach(std::string_view point) noexcept {
  if (const Hook hook = installedRequestLogHook.load(std::memory_order_acquire)) hook(point);
}

// ---- PlatformRequestRecord

std::string PlatformRequestRecord::token(std::string_view value, std::size_t limit) {
  const std::u32string scalars = text::codePoints(RedactedLogText::removingURLs(value));
  std::string result;
  result.reserve(std::min(scalars.size(), limit));
  for (const char32_t c : scalars) {
    if (result.size() == limit) break;
    const bool keep = c < 0x80 && allowedScalars.find(static_cast<char>(c)) != std::string_view::npos;
    result.push_back(keep ? static_cast<char>(c) : '_');
  }
  return result;
}

std::string PlatformRequestRecord::pathOnly(std::string_view value) {
  std::string path = text::trim(value);
  if (const auto url = kit::Url::parse(path)) {
    auto decoded = kit::percentDecode(url->path);
    path = decoded ? std::move(*decoded) : url->path;
  }
  path = path.substr(0, path.find_first_of("?#"));
  return token(path, maximumPathLength);
}

std::string PlatformRequestRecord::redacted(const foundation::AccountInstanceID& account) {
  const std::string& raw = account.rawValue();
  return raw.size() <= redactedAccountLength ? raw : raw.substr(raw.size() - redactedAccountLength);
}

PlatformRequestRecord::PlatformRequestRecord(std::string_view account, std::string_view route, std::string_view api,
                                             std::string_view lottery, kit::Instant startedAt,
                                             std::optional<std::int64_t> elapsedMilliseconds, bool ok,
                                             std::string_view reason, std::optional<std::int64_t> bytes)
    : route(token(route, maximumRouteLength)),
      api(pathOnly(api)),
      lottery(token(lottery, maximumLotteryLength)),
      startedAt(startedAt),
      ok(ok),
      reason(token(reason, maximumReasonLength)) {
  const auto clusters = text::graphemeClusters(account);
  std::string last;
  for (std::size_t i = clusters.size() > redactedAccountLength ? clusters.size() - redactedAccountLength : 0;
       i < clusters.size(); ++i) {
    last.append(clusters[i]);
  }
  this->account = token(last, redactedAccountLength);
  if (elapsedMilliseconds) {
    this->elapsedMilliseconds = std::clamp<std::int64_t>(*elapsedMilliseconds, 0, maximumElapsedMilliseconds);
  }
  if (bytes) this->bytes = std::clamp<std::int64_t>(*bytes, -1, maximumBytes);
}

// ---- PlatformRequestLog

PlatformRequestLog::PlatformRequestLog(asio::any_io_executor executor, Options options)
    : kit::Actor(std::move(executor)),
      options_(std::move(options)),
      fs_(options_.fileSystem ? options_.fileSystem : &kit::FileSystem::real()) {}

PlatformRequestLog& PlatformRequestLog::shared() {
  // Made once and never destroyed: a log line may still be on its way while the process ends.
  static asio::thread_pool* const pool = new asio::thread_pool(1);
  static PlatformRequestLog* const log = new PlatformRequestLog(pool->get_executor());
  return *log;
}

std::optional<std::filesystem::path> PlatformRequestLog::defaultFileURL(
    const std::optional<std::filesystem::path>& dataRoot, kit::FileSystem& fileSystem) {
  try {
    const std::filesystem::path root = dataRoot ? *dataRoot : kit::dataRoot({}, kit::processEnvironment());
    return kit::ensureDirectoryBelow(root, std::filesystem::path(folderName), fileSystem) / fileName;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path PlatformRequestLog::rotatedFileURL(const std::filesystem::path& fileURL) {
  return std::filesystem::path(fileURL.native() + ".1");
}

std::optional<std::string> PlatformRequestLog::line(const PlatformRequestRecord& record,
                                                    std::optional<std::int64_t> sincePreviousMilliseconds) {
  try {
    auto fields = kit::json::Value::object();
    fields.set("account", record.account);
    fields.set("api", record.api);
    if (record.bytes && *record.bytes >= 0) fields.set("bytes", *record.bytes);
    if (record.elapsedMilliseconds) fields.set("elapsed_ms", *record.elapsedMilliseconds);
    if (!record.lottery.empty()) fields.set("lottery", record.lottery);
    fields.set("ok", record.ok ? "true" : "false");
    if (!record.reason.empty()) fields.set("reason", record.reason);
    fields.set("route", record.route);
    if (sincePreviousMilliseconds) fields.set("since_previous_ms", *sincePreviousMilliseconds);
    auto object = kit::json::Value::object();
    object.set("at", RunLogTimestamp::string(record.startedAt));
    object.set("event", record.ok ? successEvent : failureEvent);
    object.set("fields", std::move(fields));
    kit::json::WriteOptions options;
    options.sortKeys = true;
    return kit::json::write(object, options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

asio::awaitable<std::optional<std::filesystem::path>> PlatformRequestLog::fileURL() { return onStrand(doFileURL()); }

asio::awaitable<std::optional<std::filesystem::path>> PlatformRequestLog::doFileURL() { co_return resolved(); }

asio::awaitable<void> PlatformRequestLog::record(PlatformRequestRecord record) {
  std::vector<PlatformRequestRecord> batch;
  batch.push_back(std::move(record));
  return onStrand(doRecord(std::move(batch)));
}

asio::awaitable<void> PlatformRequestLog::record(std::vector<PlatformRequestRecord> batch) {
  return onStrand(doRecord(std::move(batch)));
}

asio::awaitable<void> PlatformRequestLog::doRecord(std::vector<PlatformRequestRecord> batch) {
  const kit::DiagnosticLogLevel level =
      options_.level ? options_.level() : kit::DiagnosticLogSwitch::current();
  if (level == kit::DiagnosticLogLevel::off || batch.empty()) co_return;
  std::string text;
  for (const auto& record : batch) {
    std::string key = record.account + "|" + record.route + "|" + record.api;
    std::optional<kit::Instant> previous;
    if (const auto found = previousStartByKey_.find(key); found != previousStartByKey_.end()) previous = found->second;
    remember(key, record.startedAt);
    if (level != kit::DiagnosticLogLevel::verbose && record.ok) continue;
    std::optional<std::int64_t> since;
    if (previous) {
      const std::int64_t elapsed = RunLogTimestamp::elapsedMilliseconds(*previous, record.startedAt);
      if (elapsed >= 0) since = elapsed;
    }
    if (const auto line = PlatformRequestLog::line(record, since)) {
      text += *line;
      text.push_back('\n');
    }
  }
  if (text.empty()) co_return;
  if (const auto& file = resolved()) append(text, *file);
}

const std::optional<std::filesystem::path>& PlatformRequestLog::resolved() {
  if (!isResolved_) {
    resolvedFileURL_ = options_.fileURL ? options_.fileURL : defaultFileURL(options_.dataRoot, *fs_);
    isResolved_ = true;
  }
  return resolvedFileURL_;
}

void PlatformRequestLog::remember(const std::string& key, kit::Instant at) {
  auto found = previousStartByKey_.find(key);
  if (found == previousStartByKey_.end()) {
    if (previousStartByKey_.size() >= cadenceKeyCapacity) previousStartByKey_.clear();  // buckets kept
    previousStartByKey_.emplace(key, at);
    return;
  }
  if (found->second > at) return;  // the table never moves backwards
  found->second = at;
}

void PlatformRequestLog::rotateIfNeeded(const std::filesystem::path& file) {
  kit::FileStatus status;
  if (fs_->stat(file, status, /*followSymlinks=*/false) < 0) return;
  if (status.type != kit::FileType::regular || status.size <= maximumBytes) return;
  if (fs_->rename(file, rotatedFileURL(file)) < 0) return;
  PlatformRequestLogCrashPoint::reach(PlatformRequestLogCrashPoint::rotated);
}

void PlatformRequestLog::append(const std::string& text, const std::filesystem::path& file) {
  rotateIfNeeded(file);
  const int fd = retryingInterrupts([&] { return fs_->open(file, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0); });
  if (fd == -ENOENT) {
    try {
      kit::ensureDirectory(file.parent_path(), *fs_);
      kit::AtomicFile::write(file, text, *fs_);
    } catch (const std::exception&) {
      // The batch is lost; the next one tries again.
    }
    return;
  }
  if (fd < 0) return;  // a symbolic link, a folder, no access: the batch is lost
  kit::FileStatus status;
  if (fs_->fstat(fd, status) < 0 || status.type != kit::FileType::regular) {
    fs_->close(fd);
    return;
  }
  // A batch cut short by a crash leaves a line without its "\n"; this batch starts a line of its own.
  bool startsOwnLine = status.size == 0;
  if (!startsOwnLine) {
    const int reader = retryingInterrupts([&] { return fs_->open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0); });
    if (reader >= 0) {
      char last = 0;
      startsOwnLine = ::pread(reader, &last, 1, static_cast<off_t>(status.size - 1)) == 1 && last == '\n';
      fs_->close(reader);
    }
  }
  const std::string prefix = startsOwnLine ? "" : "\n";
  const std::string bytes = prefix + text;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::int64_t result = fs_->write(fd, bytes.data() + written, bytes.size() - written);
    if (result == -EINTR) continue;
    if (result <= 0) break;  // the rest of the batch is lost; the next batch starts a line of its own
    written += static_cast<std::size_t>(result);
    if (written < bytes.size()) PlatformRequestLogCrashPoint::reach(PlatformRequestLogCrashPoint::writeCutShort);
  }
  fs_->close(fd);
}

}  // namespace orv::assistant
