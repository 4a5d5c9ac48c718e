// The ledger's crash driver: runs the crash scenario on a ledger file and ends itself with SIGKILL
// when the ledger reaches the named point for the n-th time, as a power cut would.
//
//   orv_distribution_ledger_crash_driver <ledger file> <point> <n>
//   orv_distribution_ledger_crash_driver <ledger file> <point> <n> <platform log>
//
// With a platform log it plays the scheduler's send path over the outcomes scenario: recovery on boot
// first, then every submission of the scenario with its fixed attempt identifier. An attempt that the
// ledger already holds is never sent again. The fake platform port appends the attempt identifier to
// the log and syncs it before it answers.
//
// Exit 0: the scenario ran to its end without reaching the point; 2: wrong arguments; 3: a failure.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

using namespace orv;
namespace crash = test::ledger::crash;
using distribution::DistributionCommandID;
using distribution::DistributionLedgerStore;

void logSend(const char* log, const foundation::ActionID& attempt) {
  const std::string line = DistributionLedgerStore::id(attempt) + "\n";
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0) {
    std::abort();
  }
  ::close(fd);
}

std::vector<DistributionCommandID> idsOf(char name) {
  std::vector<DistributionCommandID> ids;
  for (const auto& command : crash::commands(name)) ids.push_back(command.commandID);
  return ids;
}

// The send of one attempt whose intent is recorded: boundary, arming, the platform write, staging and
// classification. A boundary this call did not cross is never sent.
void sendRecorded(boost::asio::io_context& io, DistributionLedgerStore& store, const char* log,
                  const foundation::ActionID& attempt, const std::vector<DistributionCommandID>& ids, bool answered) {
  if (!test::ledger::run(io, store.markSendBoundary(attempt))) return;
  test::ledger::run(io, store.armBoundaryAssistanceFallback(attempt));
  logSend(log, attempt);
  killAt(crash::platformSent);
  std::vector<distribution::LedgerReceiptItem> receipts;
  if (answered) {
    int n = 0;
    for (const auto& command : ids) {
      receipts.push_back({command, DistributionLedgerStore::id(attempt).substr(0, 8) + "-" + std::to_string(++n),
                          test::ledger::dec("1.95")});
    }
  }
  test::ledger::run(io, store.stageResponse(attempt,
                                            answered ? distribution::LedgerResponseKind::success
                                                     : distribution::LedgerResponseKind::timeout,
                                            answered ? std::optional(crash::context().targetPeriod) : std::nullopt,
                                            std::nullopt, receipts));
  test::ledger::run(io, store.classifyResponse(attempt));
}

// A first submission of an account's commands, unless the ledger holds the attempt already.
void submit(boost::asio::io_context& io, DistributionLedgerStore& store, const char* log, char name, bool answered,
            bool pageFails) {
  const auto attempt = crash::attemptOf(name);
  const auto ids = idsOf(name);
  const auto context = crash::context();
  if (test::ledger::run(io, store.submissionAttemptIfPresent(attempt, context.cycleID, crash::account(name).accountID,
                                                             ids))) {
    return;
  }
  test::ledger::run(io, store.recordSubmissionIntent(attempt, context.cycleID, crash::account(name).accountID, ids));
  if (pageFails) {
    test::ledger::run(io, store.finalizeBeforeSendFailure(attempt, "page_unavailable"));
    return;
  }
  sendRecorded(io, store, log, attempt, ids, answered);
}

int runOutcomes(const char* file, const char* log) {
  boost::asio::io_context io;
  auto store = DistributionLedgerStore::openNow(io.get_executor(), file, crash::user());
  test::ledger::run(io, store->recoverOnBoot());
  const auto context = crash::context();
  if (!test::ledger::run(io, store->hasFrozenCycle(context.targetPeriod))) {
    if (!test::ledger::run(io, store->cycleState(context.strategyInstanceID, context.targetPeriod))) {
      test::ledger::run(io, store->createDraftCycle(context));
    }
    std::vector<distribution::FrozenDistributionCommand> all;
    for (const char name : {'A', 'B', 'C'}) {
      test::ledger::run(io, store->registerAccount(crash::account(name), true, false));
      for (auto& command : crash::commands(name)) all.push_back(command);
    }
    test::ledger::run(io, store->freezeCycle(context, all, std::nullopt));
  }
  submit(io, *store, log, 'A', true, false);
  submit(io, *store, log, 'B', false, false);
  submit(io, *store, log, 'C', true, true);
  // A person retries B's commands; the retry goes out like a first attempt.
  try {
    const auto ids = idsOf('B');
    test::ledger::run(io, store->beginRetry(distribution::LedgerRetryRequest{
                              crash::retryDecision(), crash::retryAttempt(), crash::attemptOf('B'),
                              crash::account('B').accountID, context.cycleID, context.targetPeriod, ids, std::nullopt}));
    test::ledger::run(io, store->validatePreparedRetry(crash::retryAttempt(), crash::attemptOf('B'), context.cycleID,
                                                       crash::account('B').accountID, ids));
    sendRecorded(io, *store, log, crash::retryAttempt(), ids, true);
  } catch (const distribution::DistributionLedgerError&) {
    // B is no longer open to this decision, or the prepared retry has moved on: nothing is sent.
  } catch (const distribution::LedgerManualProcessingError&) {
  }
  test::ledger::run(io, store->synchronizeManualProcessingWindow(*foundation::PeriodID::make("1002"), std::nullopt));
  test::ledger::run(io, store->shutdown());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;
  namespace crash = test::ledger::crash;
  if (argc != 4 && argc != 5) {
    std::fputs("usage: orv_distribution_ledger_crash_driver <ledger file> <point> <n> [<platform log>]\n", stderr);
    return 2;
  }
  killPoint = argv[2];
  killAfter = std::atoi(argv[3]);
  distribution::LedgerCrashPoint::install(&killAt);
  if (argc == 5) {
    try {
      return runOutcomes(argv[1], argv[4]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "crash driver: %s\n", error.what());
      return 3;
    }
  }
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
