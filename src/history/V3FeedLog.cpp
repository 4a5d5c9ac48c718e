#include "history/V3FeedLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>

namespace orv::history {

namespace {
void writeStandardError(std::string_view text) {
  const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
  (void)written;
}
}  // namespace

kit::json::Value feedSecondsValue(double seconds) {
  if (!std::isfinite(seconds)) return kit::json::Value();
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, seconds);
  if (ec != std::errc()) return kit::json::Value();
  return kit::json::Value::number(std::string_view(text, static_cast<std::size_t>(end - text)));
}

V3FeedLog::V3FeedLog(std::filesystem::path root, const kit::Clock& clock, kit::FileSystem& fs, NoticeWriter notice)
    : path_(root / std::string(kFileName)),
      previousPath_(root / std::string(kPreviousFileName)),
      clock_(clock),
      fs_(fs),
      notice_(notice ? std::move(notice) : NoticeWriter(&writeStandardError)) {}

void V3FeedLog::log(kit::json::Value fields) {
  bool written = false;
  try {
    written = append(std::move(fields));
  } catch (const std::exception&) {
    written = false;
  }
  if (!written) reportFailure();
}

bool V3FeedLog::append(kit::json::Value fields) {
  kit::FileStatus status;
  if (fs_.stat(path_, status, false) == 0 && status.size > kRotateAboveBytes) {
    (void)fs_.unlink(previousPath_);
    if (fs_.rename(path_, previousPath_) < 0) return false;
  }
  fields.set("loggedAt", feedSecondsValue(clock_.now().secondsSince1970));
  std::string line = kit::json::write(fields, kit::json::WriteOptions{.indent = false, .sortKeys = true});
  line.push_back('\n');

  int fd = -EINTR;
  while (fd == -EINTR) fd = fs_.open(path_, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < line.size()) {
    const std::int64_t n = fs_.write(fd, line.data() + done, line.size() - done);
    if (n == -EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  (void)fs_.close(fd);
  return ok;
}

void V3FeedLog::reportFailure() {
  const auto now = clock_.monotonicNow();
  if (lastDiagnosticFailure_ && now - *lastDiagnosticFailure_ < std::chrono::seconds(60)) return;
  lastDiagnosticFailure_ = now;
  notice_("server_feed_diagnostic_storage_failed\n");
}

V3HistoryRuntimeEngineDriver::Status feedServerStatus(std::string_view error, const std::optional<std::string>& severity,
                                                      std::optional<std::int64_t> serverPeriod,
                                                      std::int64_t receivedPeriod, double secondsAfterSlot) {
  const bool dataSeverity = severity == "data";
  if (error == "collect_waiting_current_draw" && !dataSeverity) {
    if (serverPeriod && *serverPeriod < receivedPeriod) return V3HistoryRuntimeEngineDriver::Running{};
    if (secondsAfterSlot >= 0 && secondsAfterSlot < 20) return V3HistoryRuntimeEngineDriver::WaitingForDraw{};
  }
  return V3HistoryRuntimeEngineDriver::Error{
      dataSeverity ? V3HistoryRuntimeErrorSeverity::data : V3HistoryRuntimeErrorSeverity::transient, std::string(error),
      "服务器数据暂不可用，正在恢复"};
}

}  // namespace orv::history
