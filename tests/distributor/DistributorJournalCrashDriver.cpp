// The distributor journal's crash driver: plays the send road of two plans on a journal file and ends
// itself with SIGKILL when it reaches the named point for the n-th time, as a power cut would.
//
//   orv_distributor_journal_crash_driver <journal file> <point> <n> <send log>
//
// The road, as a node runs it: recovery on start; then for "plan-A" and "plan-B" (group "g1", period
// "1001"), unless the journal knows the plan already: accept, freeze, markSending, the send (logged to
// the send log and synced, as the connection write), finishSending (A written, B's write failed), and
// for A its plan receipt queued. Then every queued plan receipt is acknowledged, as the hub would.
// Points: the driver's own after each step ("accepted", "frozen", "send_marked", "send_written",
// "send_finished", "result_enqueued", "result_acknowledged") and the journal's inside its two-table
// writes ("result_enqueue_written", "result_acknowledge_written").
//
// Exit 0: the road ran to its end without reaching the point; 2: wrong arguments; 3: a failure.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "JournalFixtures.h"
#include "distributor/DistributorJournal.h"

namespace {

using namespace orv;
using distributor::DistributorJournal;

std::string killPoint;
std::atomic<int> killAfter{0};

void killAt(std::string_view point) {
  if (point == killPoint && --killAfter == 0) ::raise(SIGKILL);
}

void logSend(const char* log, const std::string& plan) {
  const std::string line = plan + "\n";
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
      ::fsync(fd) != 0) {
    std::abort();
  }
  ::close(fd);
}

int runRoad(const char* file, const char* log) {
  DistributorJournal journal(file);
  journal.recover();
  for (const std::string plan : {"plan-A", "plan-B"}) {
    const auto cycle = journal.accept("g1", plan, "1001");
    if (!cycle) continue;  // seen before: never carried out again
    killAt("accepted");
    journal.freeze(
        cycle->id,
        test::journal::commandsMessage(*cycle, {{plan + "-1", "s1", "acc-a"}, {plan + "-2", "s1", "acc-b"}}),
        {{"acc-a", "甲"}, {"acc-b", "乙"}});
    killAt("frozen");
    journal.markSending(cycle->id);
    killAt("send_marked");
    logSend(log, plan);
    killAt("send_written");
    journal.finishSending(cycle->id, plan == "plan-A");
    killAt("send_finished");
    if (plan == "plan-A") {
      journal.enqueueResult(test::journal::planReceiptMessage(plan, "1001"), "g1", plan);
      killAt("result_enqueued");
    }
  }
  for (const auto& message : journal.pendingResults("g1")) {
    journal.acknowledgeResult(message.data.at("receipt_id").string().value(), "g1");
    killAt("result_acknowledged");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: orv_distributor_journal_crash_driver <journal file> <point> <n> <send log>\n", stderr);
    return 2;
  }
  killPoint = argv[2];
  killAfter = std::atoi(argv[3]);
  distributor::DistributorJournalCrashPoint::install(&killAt);
  try {
    return runRoad(argv[1], argv[4]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "journal crash driver: %s\n", error.what());
    return 3;
  }
}
