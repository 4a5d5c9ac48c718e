// The unified scheduler's crash driver: a scheduler of user U over a ledger under <data dir>, ended
// with SIGKILL when the ledger (or the fake port) reaches the named point for the n-th time.
//
//   orv_distribution_scheduler_crash_driver <data dir> <point> <n>
//
// Each run: recovery at start-up, start, the frozen cycle of 3301 (prepared and frozen, or taken back
// from the ledger when an earlier run froze it), and the submission of A and B under their fixed
// attempt identities. A's port answers with every receipt, B's with an unknown outcome; then a person
// retries all of B's commands under a fixed new identity through a port that answers. Every send is
// appended to "<data dir>/platform.log" and synced before the port answers. At the end the driver
// writes "<data dir>/paused.txt": the accounts whose snapshot shows a pause.
//
// Exit 0: the run ended without reaching the point; 2: wrong arguments; 3: a failure.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SchedulerCrashScenario.h"
#include "distribution/LedgerCrashPoint.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "kit/AsyncTestSupport.h"
#include "kit/Clock.h"

namespace orv::distribution {

// Takes back into the scheduler a cycle that an earlier process froze, as the distribution cycle
// would hold it.
struct UnifiedDistributionSchedulerTestAccess {
  static void adopt(UnifiedDistributionScheduler& s, PreparedUnifiedDistributionCycle cycle) {
    s.frozenCycles_.insert_or_assign(cycle.context.cycleID, cycle);
    s.phase_ = UnifiedSchedulerPhase::frozen(cycle.context.targetPeriod);
    s.prepared_ = std::move(cycle);
  }
  static FrozenDistributionCommand frozenCommand(const LedgerCommandFact& fact) {
    return UnifiedDistributionScheduler::frozenCommand(fact);
  }
};

}  // namespace orv::distribution

namespace {

using namespace orv;
namespace sc = test::scheduler_crash;
using distribution::UnifiedDistributionScheduler;
using WriteResult = foundation::AccountPlatformWriteResult;

std::string killPoint;
std::atomic<int> killAfter{0};
std::string logPath;

void killAt(std::string_view point) {
  if (point == killPoint && --killAfter == 0) ::raise(SIGKILL);
}

template <class T>
T run(asio::io_context& io, kit::Clock& clock, asio::awaitable<T> op) {
  auto outcome = test::spawn(io.get_executor(), distribution::detail::resultInOptional(std::move(op)));
  io.restart();
  io.run();
  if (!outcome->done) throw std::logic_error("not finished");
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(**outcome->value);
}
void runVoid(asio::io_context& io, asio::awaitable<void> op) {
  auto outcome = test::spawn(io.get_executor(), std::move(op));
  io.restart();
  io.run();
  if (outcome->error) std::rethrow_exception(outcome->error);
}

foundation::PeriodID period(std::string_view text) { return *foundation::PeriodID::make(text); }
foundation::ProductID product(std::string_view text) { return *foundation::ProductID::make(text); }
foundation::PlayID play(std::string_view text) { return *foundation::PlayID::make(text); }
foundation::DecimalAmount amount(std::string_view text) { return foundation::DecimalAmount(*kit::Decimal::parse(text)); }

foundation::AccountSessionIdentity session(char name) {
  return {sc::user(), sc::account(name), 1,
          foundation::SessionInstanceID(sc::SI::uuid("scheduler-crash/session/" + std::string(1, name)))};
}

std::map<foundation::ProductID, std::set<foundation::PlayID>> plays() {
  return {{product("orvane20"), {play("sum.13"), play("big")}}, {product("orvane_disk"), {play("sum.13"), play("big")}}};
}

foundation::AccountPlatformFacts facts(kit::Instant observedAt) {
  foundation::AccountPlatformFacts facts{"m01", "credit", amount("100"), amount("0"), {}, observedAt, std::nullopt,
                                         std::nullopt};
  for (const char* p : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts productFacts{product(p), amount("50000"), {}};
    for (const char* name : {"sum.13", "big"}) {
      productFacts.plays.push_back({play(name), amount("500"), amount("2000"), amount("9.8"), amount("0")});
    }
    facts.products.emplace(product(p), std::move(productFacts));
  }
  return facts;
}

void logSend(const foundation::ActionID& attempt) {
  const std::string line = attempt.rawValue().lowerString() + "\n";
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0) {
    std::abort();
  }
  ::close(fd);
}

asio::awaitable<WriteResult> fakeSubmit(bool answers, foundation::AccountSubmissionCommand command,
                                        foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
  const auto identity = command.identity;
  try {
    co_await crossed(kit::SystemClock::instance().now());
  } catch (...) {
    co_return WriteResult::DefinitelyNotSent{identity, "boundary_refused"};
  }
  logSend(identity.actionID);
  killAt(sc::kPlatformSent);
  if (!answers) co_return WriteResult::OutcomeUnknown{identity, "boundary_timed_out"};
  WriteResult::Response response{identity, true, identity.targetPeriod, {}};
  int n = 0;
  for (const auto& item : command.items) response.items.push_back({item.itemID, "NO" + std::to_string(++n), item.frozenOdds});
  co_return response;
}

int scenario(const std::filesystem::path& dataDir) {
  asio::io_context io;
  kit::Clock& clock = kit::SystemClock::instance();
  const auto folder = dataDir / "Global" / "Distribution";
  auto ledger = distribution::DistributionLedgerStore::openNow(io.get_executor(), folder / "ledger.sqlite", sc::user());
  auto store = distribution::AccountStateSnapshotStore::create(io.get_executor(), sc::user(), {plays()}, {300, 5},
                                                               distribution::AccountRuntimeClock(clock));
  std::uint64_t request = 0;
  for (const char name : {'A', 'B'}) {
    const auto identity = session(name);
    run(io, clock, store->acceptLoginSucceeded({identity, clock.now()}));
    const foundation::RequestID id(sc::SI::uuid("scheduler-crash/request/" + std::to_string(++request)));
    const foundation::AccountExecutionFactsRequirements required{plays(), {120, 5}};
    const auto target = period(sc::kPeriod);
    run(io, clock, store->beginExecutionRequest(
                       {id, identity, foundation::AccountFactsRequestKind::execution(target), required, clock.now()}));
    run(io, clock, store->completeExecutionSuccess(
                       {id, identity, foundation::AccountFactsRequestKind::execution(target), facts(clock.now())}, identity));
  }
  const strategy::StrategyDescriptor descriptor(foundation::StrategyID(sc::SI::uuid("scheduler-crash/strategy")), 1,
                                                "crash", {product("orvane20")});
  strategy::StrategyPlan plan{descriptor.strategyID(),
                              foundation::StrategyInstanceID(sc::SI::uuid("scheduler-crash/instance")),
                              period(sc::kPeriod),
                              {{"c1", product("orvane20"), play("sum.13"), amount("30"), {}},
                               {"c2", product("orvane20"), play("big"), amount("20"), {}},
                               {"c3", product("orvane20"), play("sum.13"), amount("10"), {}}}};
  distribution::StrategyPlanSource source{descriptor, [plan](strategy::DrawFact) {
                                            return [](strategy::StrategyPlan p)
                                                       -> asio::awaitable<std::optional<strategy::StrategyPlan>> {
                                              co_return p;
                                            }(plan);
                                          }};
  auto recorder = std::make_shared<distribution::BoundedUnifiedSchedulerEventRecorder>(io.get_executor());
  auto scheduler = std::make_shared<UnifiedDistributionScheduler>(
      io.get_executor(), sc::user(), source, store, ledger, distribution::UserSchedulerLeaseFactory::standard(folder),
      recorder, clock);

  (void)run(io, clock, scheduler->recoverAtStartup());
  runVoid(io, scheduler->start());
  if (run(io, clock, ledger->hasFrozenCycle(period(sc::kPeriod)))) {
    const auto fact = run(io, clock, ledger->cycleFact(sc::cycle()));
    std::vector<distribution::FrozenDistributionCommand> commands;
    for (const auto& command : run(io, clock, ledger->commandFacts(sc::cycle()))) {
      commands.push_back(distribution::UnifiedDistributionSchedulerTestAccess::frozenCommand(command));
    }
    distribution::UnifiedDistributionSchedulerTestAccess::adopt(
        *scheduler, {fact.context,
                     distribution::DistributionAllocatorOutput{fact.context.targetPeriod, fact.context.strategyID,
                                                               fact.context.strategyInstanceID, std::nullopt,
                                                               std::nullopt, {}},
                     commands});
  } else {
    std::map<foundation::AccountID, distribution::DistributionAccountAllocationSettings> accounts;
    for (const char name : {'A', 'B'}) {
      accounts.emplace(sc::account(name), distribution::DistributionAccountAllocationSettings{
                                              amount("10"), distribution::DistributionVirtualRoundingRule::halfUp,
                                              std::nullopt});
    }
    std::map<foundation::PlayID, distribution::DistributionPlayRouting> routing;
    for (const char* p : {"sum.13", "big"}) {
      routing.emplace(play(p), distribution::DistributionPlayRouting(false, {{product("orvane20"), "A"},
                                                                            {product("orvane_disk"), "A"}}));
    }
    distribution::DistributionAllocatorSettings settings(
        distribution::DistributionInputAmountMode::actual, product("orvane20"), product("orvane_disk"),
        distribution::DistributionPlayCatalogVersion::v1, accounts, routing,
        distribution::DistributionWeightingMethod::equal);
    (void)run(io, clock, scheduler->prepare({period("3300"), clock.now(), {1, 2, 3}}, settings, "seed", sc::cycle(),
                                            clock.now()));
    (void)run(io, clock, scheduler->freezePreparedCycle(std::nullopt));
  }
  UnifiedDistributionScheduler::WritePorts ports;
  UnifiedDistributionScheduler::AttemptIDs attempts;
  for (const char name : {'A', 'B'}) {
    const bool answers = name == 'A';
    ports.emplace(sc::account(name),
                  foundation::AccountPlatformWritePort{
                      session(name), [answers](foundation::AccountSubmissionCommand command,
                                               foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
                        return fakeSubmit(answers, std::move(command), std::move(crossed));
                      }});
    attempts.emplace(sc::account(name), sc::attempt(name));
  }
  (void)run(io, clock, scheduler->submitFrozenCycle(ports, attempts));
  try {
    const auto commands = run(io, clock, ledger->attemptCommandIDs(sc::attempt('B')));
    distribution::LedgerRetryRequest retry{sc::retryDecision(), sc::retryAttempt(), sc::attempt('B'),
                                           sc::account('B'),    sc::cycle(),        period(sc::kPeriod),
                                           commands,            std::nullopt};
    (void)run(io, clock, scheduler->resolveManualAction(
                             {distribution::UnifiedSchedulerManualCommand::RetryAll{retry}},
                             foundation::AccountPlatformWritePort{
                                 session('B'), [](foundation::AccountSubmissionCommand command,
                                                  foundation::AccountPlatformWritePort::BoundaryCallback crossed) {
                                   return fakeSubmit(true, std::move(command), std::move(crossed));
                                 }}));
  } catch (const std::exception&) {
    // The decision no longer fits the ledger (B settled otherwise): nothing is sent.
  }
  (void)run(io, clock, scheduler->synchronizeResolvedManualProjections());
  std::ofstream paused(dataDir / "paused.txt");
  for (const char name : {'A', 'B'}) {
    const auto snapshot = run(io, clock, store->snapshot(sc::account(name)));
    if (snapshot && snapshot->manualAssistance) paused << name << "\n";
  }
  runVoid(io, scheduler->stop());
  runVoid(io, ledger->shutdown());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: orv_distribution_scheduler_crash_driver <data dir> <point> <n>\n", stderr);
    return 2;
  }
  killPoint = argv[2];
  killAfter = std::atoi(argv[3]);
  logPath = (std::filesystem::path(argv[1]) / "platform.log").string();
  orv::distribution::LedgerCrashPoint::install(&killAt);
  try {
    return scenario(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "scheduler crash driver: %s\n", error.what());
    return 3;
  }
}
