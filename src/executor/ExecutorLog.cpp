#include "executor/ExecutorLog.h"

#include <fcntl.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>

#include "kit/AtomicFile.h"
#include "kit/DiagnosticLog.h"
#include "kit/FileError.h"
#include "kit/FileHandle.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"

namespace orv::executor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogFolder = "logs";
constexpr const char* kLogFile = "executor.log";
constexpr const char* kPreviousLogFile = "executor.previous.log";
constexpr const char* kHiddenBeforeFile = "history-hidden-before.json";
constexpr std::size_t kHiddenBeforeCap = 4096;

void check(long result, const fs::path& path, std::string_view operation) {
  if (result < 0) throw kit::FileError::fromSystem(static_cast<int>(-result), path, operation);
}

// "2026-12-17T08:15:30Z": UTC, to the second.
std::string utcSeconds(kit::Instant instant) {
  const auto seconds = static_cast<std::time_t>(std::floor(instant.secondsSince1970));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

}  // namespace

ExecutorLog::ExecutorLog(const kit::Clock& clock, std::function<void(std::string)> onFailure, kit::FileSystem& files)
    : clock_(clock), onFailure_(std::move(onFailure)), files_(files) {}

void ExecutorLog::log(std::string_view line) noexcept {
  if (!userRoot_) return;
  try {
    write(line);
    failing_ = false;
  } catch (...) {
    // The first lost line of a run of them goes to the diagnostic log with its cause, so that a log
    // that cannot be written (a symbolic link in its place, a file where its folder goes) is never silent.
    if (!failing_) {
      failing_ = true;
      try {
        std::string cause = "unknown error";
        try {
          throw;
        } catch (const std::exception& error) {
          cause = error.what();
        } catch (...) {
        }
        kit::writeLog(kit::DiagnosticSeverity::error, "executor", std::string(kFailureNotice) + "：" + cause);
      } catch (...) {
      }
    }
    if (onFailure_) {
      try {
        onFailure_(std::string(kFailureNotice));
      } catch (...) {
      }
    }
  }
}

void ExecutorLog::diagnostic(std::string_view text) noexcept {
  try {
    std::string line = "diag ";
    line.reserve(line.size() + text.size());
    for (char c : text) line.push_back(c == '\n' ? ' ' : c);
    log(line);
  } catch (...) {
  }
}

void ExecutorLog::write(std::string_view line) {
  const fs::path folder = kit::ensureDirectoryBelow(*userRoot_, kLogFolder, files_);
  const fs::path current = folder / kLogFile;
  kit::FileStatus status;
  if (files_.stat(current, status, false) == 0 && status.size > kRotationBytes) {
    (void)files_.unlink(folder / kPreviousLogFile);
    check(files_.rename(current, folder / kPreviousLogFile), current, "rename");
  }
  std::string text = utcSeconds(clock_.now());
  text.reserve(text.size() + line.size() + 2);
  text.push_back(' ');
  text.append(line);
  text.push_back('\n');
  kit::FileHandle file(files_, files_.open(current, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  check(file.fd(), current, "open");
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const auto written = files_.write(file.fd(), data, left);
    if (written == -EINTR) continue;
    check(written < 0 ? written : 0, current, "write");
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

kit::Instant ExecutorLog::hideHistory() {
  if (!userRoot_) throw scheduler::SchedulerError(scheduler::SchedulerError::Kind::accountUnavailable);
  const kit::Instant now = clock_.now();
  char number[64];
  const auto [end, error] = std::to_chars(number, number + sizeof number, now.since2001());
  if (error != std::errc()) throw kit::FileError(kit::FileErrorCode::ioFailed, *userRoot_ / kHiddenBeforeFile, "encode");
  kit::AtomicFile::write(*userRoot_ / kHiddenBeforeFile, std::string_view(number, end - number), files_);
  return now;
}

kit::Instant loadHistoryHiddenBefore(const fs::path& userRoot, kit::FileSystem& files) {
  try {
    const auto text = kit::readFileIfPresent(userRoot / kHiddenBeforeFile, kHiddenBeforeCap, files);
    if (!text) return kDistantPast;
    const auto value = kit::json::parse(*text);
    if (!value.isNumber()) return kDistantPast;
    const auto& digits = value.numberText();
    double seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(seconds)) return kDistantPast;
    return kit::Instant::fromSince2001(seconds);
  } catch (const std::exception&) {
    return kDistantPast;
  }
}

}  // namespace orv::executor
