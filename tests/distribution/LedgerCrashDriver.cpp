// The ledger's crash driver: runs the crash scenario on a ledger file and ends itself with SIGKILL
// when the ledger reaches the named point for the n-th time, as a power cut would.
//
//   orv_distribution_ledger_crash_driver <ledger file> <point> <n>
//
// Exit 0: the scenario ran to its end without reaching the point; 2: wrong arguments; 3: a failure.

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LedgerCrashScenario.h"
#include "distribution/LedgerCrashPoint.h"

namespace {

std::string killPoint;
std::atomic<int> killAfter{0};

void killAt(std::string_view point) {
  if (point == killPoint && --killAfter == 0) ::raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;
  namespace crash = test::ledger::crash;
  if (argc != 4) {
    std::fputs("usage: orv_distribution_ledger_crash_driver <ledger file> <point> <n>\n", stderr);
    return 2;
  }
  killPoint = argv[2];
  killAfter = std::atoi(argv[3]);
  distribution::LedgerCrashPoint::install(&killAt);
  try {
    boost::asio::io_context io;
    auto store = distribution::DistributionLedgerStore::openNow(io.get_executor(), argv[1], crash::user());
    const auto context = crash::context();
    test::ledger::run(io, store->createDraftCycle(context));
    std::vector<distribution::FrozenDistributionCommand> all;
    for (const char name : {'A', 'B', 'C'}) {
      test::ledger::run(io, store->registerAccount(crash::account(name), true, false));
      for (auto& command : crash::commands(name)) all.push_back(command);
    }
    test::ledger::run(io, store->freezeCycle(context, all, kit::Decimal(1800)));
    std::vector<distribution::DistributionCommandID> ids;
    for (const auto& command : crash::commands('A')) ids.push_back(command.commandID);
    test::ledger::run(io, store->recordSubmissionIntent(crash::attempt(), context.cycleID,
                                                        crash::account('A').accountID, ids));
    if (!test::ledger::run(io, store->markSendBoundary(crash::attempt()))) return 3;
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crash driver: %s\n", error.what());
    return 3;
  }
}
