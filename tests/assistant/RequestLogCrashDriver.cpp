// The platform request log's crash driver: appends batches of 1,000 failed requests to the log below a
// data root, as the assistant would, until it is killed.
//
//   orv_assistant_request_log_crash_driver <data root> <first batch> loop
//   orv_assistant_request_log_crash_driver <data root> <first batch> once
//   orv_assistant_request_log_crash_driver <data root> <first batch> point <point> <n>
//
// loop: batch after batch, one byte on standard output after each, until SIGKILL. once: one batch, then
// exit 0. point: as loop, with every write cut to 4,096 bytes, ending itself with SIGKILL when the log
// reaches the named point for the n-th time.
//
// Batch b holds the records route "b<b>", api "/l<i>" for i = 0 … 999, in that order.
//
// Exit 0: the batch of "once" was written; 2: wrong arguments; 4: the point was not reached in 200 batches.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "assistant/PlatformRequestLog.h"

namespace {

using namespace orv;

std::string requestLogKillPoint;
std::atomic<int> requestLogKillAfter{0};

void killAtRequestLogPoint(std::string_view point) {
  if (point == requestLogKillPoint && --requestLogKillAfter == 0) ::raise(SIGKILL);
}

// Every write transfers at most 4,096 bytes, so a batch takes many writes and a crash can cut it.
class ShortWritingFileSystem : public kit::PosixFileSystem {
 public:
  std::int64_t write(int fd, const void* data, std::size_t size) override {
    return kit::PosixFileSystem::write(fd, data, std::min<std::size_t>(size, 4096));
  }
};

std::vector<assistant::PlatformRequestRecord> driverBatch(long batch) {
  std::vector<assistant::PlatformRequestRecord> records;
  records.reserve(1000);
  const kit::Instant at = kit::Instant::fromSecondsSince1970(1767323045.0 + static_cast<double>(batch));
  for (int i = 0; i < 1000; ++i) {
    records.emplace_back("acct-0000001-XYZ", "b" + std::to_string(batch), "/l" + std::to_string(i), "orvane20", at, i,
                         false, "timeout", 512);
  }
  return records;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[3];
  ShortWritingFileSystem shortWrites;
  assistant::PlatformRequestLogOptions options;
  options.dataRoot = std::filesystem::path(argv[1]);
  options.level = [] { return kit::DiagnosticLogLevel::verbose; };
  if (mode == "point") {
    if (argc != 6) return 2;
    requestLogKillPoint = argv[4];
    requestLogKillAfter = std::atoi(argv[5]);
    assistant::PlatformRequestLogCrashPoint::install(killAtRequestLogPoint);
    options.fileSystem = &shortWrites;
  } else if (mode != "loop" && mode != "once") {
    return 2;
  }
  asio::io_context io;
  assistant::PlatformRequestLog log(io.get_executor(), options);
  const long first = std::atol(argv[2]);
  for (long batch = first;; ++batch) {
    // A point that is never reached ends the run instead of looping for ever.
    if (mode == "point" && batch - first >= 200) return 4;
    asio::co_spawn(io, log.record(driverBatch(batch)), asio::detached);
    io.restart();
    io.run();
    if (mode == "once") return 0;
    const char done = 'b';
    if (::write(STDOUT_FILENO, &done, 1) != 1) return 3;
  }
}
