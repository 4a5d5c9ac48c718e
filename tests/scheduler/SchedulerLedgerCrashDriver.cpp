// The scheduler ledger's crash driver: plays the crash scenario on a ledger file and ends itself with
// SIGKILL when the ledger reaches the named point for the n-th time, as a power cut would.
//
//   orv_scheduler_ledger_crash_driver <ledger file> <platform log> <point> <n>
//
// Exit 0: the scenario ran to its end without reaching the point; 2: wrong arguments; 3: a failure.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SchedulerLedgerCrashScenario.h"
#include "kit/Clock.h"

namespace {

std::string killPoint;
std::atomic<int> killAfter{0};

void killAt(std::string_view point) {
  if (point == killPoint && --killAfter == 0) ::raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;
  if (argc != 5) {
    std::fputs("usage: orv_scheduler_ledger_crash_driver <ledger file> <platform log> <point> <n>\n", stderr);
    return 2;
  }
  killPoint = argv[3];
  killAfter = std::atoi(argv[4]);
  scheduler::SchedulerLedger::CrashPoint::install(&killAt);
  try {
    scheduler::SchedulerLedger ledger(argv[1], kit::SystemClock::instance());
    scheduler::crash_scenario::run(ledger, argv[2]);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crash driver: %s\n", error.what());
    return 3;
  }
}
