// The distribution center's submission crash driver: a center of user U over a ledger under <data dir>,
// ended with SIGKILL when the center, the ledger or the fake page reaches the named point for the
// n-th time.
//
//   orv_executor_submission_crash_driver <data dir> submit <point> <n>
//   orv_executor_submission_crash_driver <data dir> recover
//   orv_executor_submission_crash_driver <data dir> distribute <point> <n>
//   orv_executor_submission_crash_driver <data dir> recover-distributed
//
// submit: recovery at start-up, start, the cycle of 3301 frozen for A (two commands) and B (one), handed
// to the center's submitPlatform and its plan receipt summary awaited. With the point
// "precheck_abandoned" the odds are checked before the write and B's lower odds are answered "停止本期";
// otherwise A's page answers with every receipt and B's times out. Every request that reaches a page
// is appended to "<data dir>/platform.log" and synced before the page answers.
//
// recover: a new center on the same folder recovers, restores the cycle in management and writes
// "<data dir>/management.txt" (one line per account section: the account's UUID and its row count),
// "<data dir>/summary.txt" (ok and total of the plan receipt summary) and "<data dir>/retry.txt" (what a
// person's retry of B through retryWritePort answers once the seal has passed).
//
// distribute: A and B logged in through a real facts hub, the center in the assigned-plans mode, A's hub
// plan of 3301 (大 10, 小 5) received after the draw of 3300 just made, with a submission delay of 60 s:
// the cycle is frozen and the center waits for the submit time ("submit_time_wait").
//
// recover-distributed: a new center on the same folder recovers, restores the cycle in management,
// starts and runs for a while on its own; then writes "<data dir>/cycle.txt" (the UUID of the cycle in
// management), "<data dir>/management.txt" (per section: the account's UUID and every row's status)
// and "<data dir>/summary.txt" (ok and total of the plan receipt summary).
//
// Exit 0: the run ended without reaching the point; 2: wrong arguments; 3: a failure.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SubmissionCrashScenario.h"
#include "distribution/AccountFactsFixtures.h"
#include "distribution/LedgerCrashPoint.h"
#include "distribution/LedgerTestSupport.h"
#include "executor/V3AccountFactsHub.h"
#include "executor/V3DistributionCenter.h"
#include "kit/AsyncTestSupport.h"
#include "strategy/StrategyPlayCatalog.h"
#include "kit/Clock.h"

namespace orv::distribution {

struct UnifiedDistributionSchedulerTestAccess {
  static void adopt(UnifiedDistributionScheduler& s, const PreparedUnifiedDistributionCycle& cycle) {
    s.frozenCycles_.insert_or_assign(cycle.context.cycleID, cycle);
    s.phase_ = UnifiedSchedulerPhase::frozen(cycle.context.targetPeriod);
    s.prepared_ = cycle;
  }
};

}  // namespace orv::distribution

namespace orv::executor {

struct V3DistributionCenterSubmissionTestAccess {
  static void setCurrentCycle(V3DistributionCenter& c, distribution::DistributionCycleID cycle) {
    c.currentCycleID_ = std::move(cycle);
  }
  static asio::awaitable<void> restoreManagement(V3DistributionCenter& c) { return c.restoreManagement(std::nullopt); }
  static std::optional<distribution::DistributionCycleID> currentCycle(V3DistributionCenter& c) {
    return c.currentCycleID_;
  }
};

}  // namespace orv::executor

namespace {

using namespace orv;
namespace sc = test::submission_crash;
using executor::V3DistributionCenter;
using platform::V3PlatformSubmissionRequest;
using platform::V3PlatformSubmissionResult;

std::string killPoint;
std::atomic<int> killAfter{0};
std::string logPath;

void killAt(std::string_view point) {
  if (point == killPoint && --killAfter == 0) ::raise(SIGKILL);
}

template <class T>
T run(asio::io_context& io, asio::awaitable<T> op) {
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
  if (!outcome->done) throw std::logic_error("not finished");
  if (outcome->error) std::rethrow_exception(outcome->error);
}

// Runs the io_context until `op` ends: the center's own tasks never let it run out of work.
template <class T>
T runUntilDone(asio::io_context& io, asio::awaitable<T> op) {
  if constexpr (std::is_void_v<T>) {
    auto outcome = test::spawn(io.get_executor(), std::move(op));
    io.restart();
    while (!outcome->done) io.run_one();
    if (outcome->error) std::rethrow_exception(outcome->error);
  } else {
    auto outcome = test::spawn(io.get_executor(), distribution::detail::resultInOptional(std::move(op)));
    io.restart();
    while (!outcome->done) io.run_one();
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(**outcome->value);
  }
}

foundation::AccountSessionIdentity session(char name, std::uint64_t generation) {
  return {sc::user(), sc::account(name), generation,
          foundation::SessionInstanceID(sc::SI::uuid("submission-crash/session/" + std::string(1, name) + "/" +
                                                     std::to_string(generation)))};
}

void logRequest(const std::string& line) {
  const std::string text = line + "\n";
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
    std::abort();
  }
  ::close(fd);
}

// A's page answers with every receipt, B's times out once its request left.
asio::awaitable<V3PlatformSubmissionResult> fakePage(foundation::AccountID account, V3PlatformSubmissionRequest request,
                                                     executor::V3DistributionCenterPorts::BoundaryCallback arm,
                                                     executor::V3DistributionCenterPorts::BoundaryCallback started) {
  killAt(sc::kPreflightAllowed);
  co_await arm(kit::SystemClock::instance().now());
  killAt(sc::kBoundaryCrossed);
  co_await started(kit::SystemClock::instance().now());
  logRequest(request.cacheBuster);
  killAt(sc::kPlatformSent);
  V3PlatformSubmissionResult r;
  r.sendInvoked = true;
  if (account != sc::account('A')) {
    r.reason = "timeout";
    co_return r;
  }
  r.transportOK = true;
  r.status = 200;
  r.recognized = true;
  r.accepted = true;
  r.responsePeriod = request.period;
  r.reason = "accepted_receipt";
  int n = 0;
  for (const auto& row : request.rows) r.receiptItems.push_back({"NO" + std::to_string(++n), row.odds});
  co_return r;
}

struct Process {
  asio::io_context io;
  kit::Clock& clock = kit::SystemClock::instance();
  std::shared_ptr<executor::V3AccountFactsHub> hub;  // only when distributing
  std::shared_ptr<distribution::AccountStateSnapshotStore> store;
  std::shared_ptr<executor::V3DistributionSettingsStore> settings;
  std::shared_ptr<V3DistributionCenter> center;
  executor::V3SealInfo seal;
};

// What every account's page reads: both products with every catalog play.
foundation::AccountPlatformFacts pageFacts(kit::Instant observedAt) {
  namespace ff = distribution::facts_fixtures;
  foundation::AccountPlatformFacts facts{"m01", "credit", ff::amount("1000"), ff::amount("0"), {}, observedAt,
                                         std::nullopt, std::nullopt};
  for (const char* productName : {"orvane20", "orvane_disk"}) {
    foundation::AccountProductFacts product{ff::product(productName), ff::amount("50000"), {}};
    for (const auto& entry : strategy::StrategyPlayCatalog::all()) {
      product.plays.push_back(foundation::AccountPlayFacts{entry.playID, ff::amount("5000"), ff::amount("20000"),
                                                           ff::amount("1.98"), ff::amount("0")});
    }
    facts.products.emplace(product.productID, std::move(product));
  }
  return facts;
}

executor::V3AccountFactsReader pageReader(kit::Clock& clock) {
  return [&clock]() -> asio::awaitable<foundation::AccountPlatformFacts> { co_return pageFacts(clock.now()); };
}

void build(Process& p, const std::filesystem::path& dataDir, bool preCheck, bool withHub = false) {
  if (withHub) {
    p.hub = executor::V3AccountFactsHub::create(p.io.get_executor(), sc::user(), p.clock);
    p.store = p.hub->store();
  } else {
    p.store = distribution::AccountStateSnapshotStore::create(p.io.get_executor(), sc::user(),
                                                              distribution::facts_fixtures::contract(), {300, 5},
                                                              distribution::AccountRuntimeClock(p.clock));
  }
  p.settings = std::make_shared<executor::V3DistributionSettingsStore>(p.io.get_executor(), dataDir / "Users");
  if (preCheck) {
    executor::DistributionSettingsValues values;
    values.oddsCheckText = "提交前核对";
    const auto file = p.settings->url(sc::user().rawValue());
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << executor::encodeDistributionSettingsDocument(sc::user().rawValue(), values);
  }
  auto ports = executor::V3DistributionCenterPorts::disconnected();
  auto seal = &p.seal;
  ports.accountsProvider = []() -> asio::awaitable<std::vector<executor::V3AccountInfoSnapshot>> {
    std::vector<executor::V3AccountInfoSnapshot> accounts(2);
    accounts[0].id = sc::account('A').rawValue();
    accounts[0].name = "甲";
    accounts[1].id = sc::account('B').rawValue();
    accounts[1].name = "乙";
    for (auto& account : accounts) account.share = "10";
    co_return accounts;
  };
  ports.sessionReader = [clock = &p.clock](foundation::AccountID) { return pageReader(*clock); };
  ports.submissionDelay = []() -> asio::awaitable<std::int64_t> { co_return 60000; };
  ports.sealInfo = [seal]() -> asio::awaitable<executor::V3SealInfo> { co_return *seal; };
  ports.currentMarketPeriod = []() -> asio::awaitable<std::optional<std::string>> { co_return std::string(sc::kPeriod); };
  ports.oddsReader = [](foundation::AccountID account, foundation::ProductID, std::string,
                        std::vector<std::string> keys) -> asio::awaitable<std::map<std::string, std::string>> {
    std::map<std::string, std::string> odds;
    for (const auto& key : keys) odds[key] = account == sc::account('B') ? "1.90" : "1.98";
    co_return odds;
  };
  ports.oddsDecision = [](executor::V3OddsCheckPrompt) -> asio::awaitable<executor::V3OddsCheckOutcome> {
    co_return executor::V3OddsCheckOutcome{executor::V3OddsCheckPrompt::Decision::stopPeriod, {}, false};
  };
  ports.platformSubmitter = [](foundation::AccountID account, V3PlatformSubmissionRequest request,
                               executor::V3DistributionCenterPorts::BoundaryCallback arm,
                               executor::V3DistributionCenterPorts::BoundaryCallback started) {
    return fakePage(std::move(account), std::move(request), std::move(arm), std::move(started));
  };
  ports.onCycleChanged = []() -> asio::awaitable<void> { co_return; };
  V3DistributionCenter::Arguments arguments{sc::user(),
                                            dataDir / "Global" / "Distribution" / "ledger.sqlite",
                                            withHub ? p.hub->port() : executor::V3AccountFactsHubPort::disconnected(p.store),
                                            history::V3HistoryRuntimeConnection::disconnected(),
                                            executor::V3OddsSettingsConnection::disconnected(),
                                            p.settings,
                                            dataDir / "reports",
                                            std::move(ports),
                                            executor::V3OddsCheckPromptPort::disconnected()};
  p.center = V3DistributionCenter::create(p.io.get_executor(), p.clock, kit::FileSystem::real(), std::move(arguments));
}

distribution::FrozenDistributionCommand command(const distribution::FrozenDistributionCycleContext& context, char name,
                                                std::string itemKey, std::string_view play, const char* amount) {
  const auto s = session(name, 1);
  auto c = test::ledger::sampleCommand(context, s.accountID, s.generation, s.sessionInstanceID, std::move(itemKey), play);
  c.finalVirtual = test::ledger::dec(amount);
  c.frozenOdds = test::ledger::dec("1.98");
  return c;
}

int submit(const std::filesystem::path& dataDir) {
  Process p;
  build(p, dataDir, killPoint == "precheck_abandoned");
  p.seal = {p.clock.now().plus(120), 60, "正常"};
  auto& ledger = *p.center->ledger();
  (void)run(p.io, p.center->scheduler()->recoverAtStartup());
  runVoid(p.io, p.center->scheduler()->start());
  const auto context = test::ledger::sampleContext("submission-crash", sc::kPeriod);
  const std::vector<distribution::FrozenDistributionCommand> commands{
      command(context, 'A', "大", "big", "10"), command(context, 'A', "小", "small", "5"),
      command(context, 'B', "大", "big", "8")};
  for (const char name : {'A', 'B'}) {
    runVoid(p.io, ledger.registerAccount(session(name, 1), true, false));
    (void)run(p.io, p.store->acceptLoginSucceeded({session(name, 1), p.clock.now()}));
  }
  runVoid(p.io, ledger.createDraftCycle(context));
  runVoid(p.io, ledger.freezeCycle(context, commands, kit::Decimal::parse("23")));
  killAt(sc::kCycleFrozen);
  const distribution::PreparedUnifiedDistributionCycle cycle{
      context,
      distribution::DistributionAllocatorOutput{context.targetPeriod, context.strategyID, context.strategyInstanceID,
                                                std::nullopt, std::nullopt, {}},
      commands};
  distribution::UnifiedDistributionSchedulerTestAccess::adopt(*p.center->scheduler(), cycle);
  executor::V3DistributionCenterSubmissionTestAccess::setCurrentCycle(*p.center, context.cycleID);
  runVoid(p.io, p.center->submitPlatform(cycle, context.cycleID, *foundation::PeriodID::make("3300")));
  (void)run(p.io, p.center->planReceiptSummary(context.cycleID));
  runVoid(p.io, p.center->scheduler()->stop());
  runVoid(p.io, ledger.shutdown());
  return 0;
}

int recover(const std::filesystem::path& dataDir) {
  Process p;
  build(p, dataDir, false);
  p.seal = {p.clock.now().plus(-1), 60, "正常"};  // the seal has passed
  (void)run(p.io, p.center->scheduler()->recoverAtStartup());
  runVoid(p.io, executor::V3DistributionCenterSubmissionTestAccess::restoreManagement(*p.center));
  const auto management = run(p.io, p.center->managementPresentation());
  {
    std::ofstream out(dataDir / "management.txt");
    for (const auto& section : management.accounts) {
      out << section.id.rawValue().upperString() << " " << section.rows.size() << "\n";
    }
  }
  const auto summary = run(p.io, p.center->planReceiptSummary(sc::cycle()));
  std::ofstream(dataDir / "summary.txt") << summary.ok << " " << summary.total << "\n";

  // A person retries B after logging in again: the port is built, and its send gate refuses.
  runVoid(p.io, p.center->scheduler()->start());
  (void)run(p.io, p.store->acceptLoginSucceeded({session('B', 2), p.clock.now()}));
  const auto port = run(p.io, p.center->retryWritePort(sc::account('B'), std::nullopt));
  std::string answer = "no port";
  if (port) {
    foundation::AccountSubmissionCommand retry{
        foundation::AccountActionIdentity{foundation::ActionID(sc::SI::uuid("submission-crash/retry")), port->identity,
                                          *foundation::PeriodID::make(sc::kPeriod)},
        std::nullopt,
        {}};
    for (const auto& fact : run(p.io, p.center->ledger()->commandFacts(sc::cycle()))) {
      if (fact.accountID != sc::account('B')) continue;
      retry.items.push_back({fact.commandID.rawValue().lowerString(), fact.productID, fact.playID,
                             foundation::DecimalAmount(*kit::Decimal::parse(fact.finalVirtual.rawValue())),
                             foundation::DecimalAmount(*kit::Decimal::parse(fact.frozenOdds.rawValue()))});
    }
    const auto result = run(p.io, port->submit(retry, [](kit::Instant) -> asio::awaitable<void> { co_return; }));
    if (const auto* notSent = result.getIf<foundation::AccountPlatformWriteResult::DefinitelyNotSent>()) {
      answer = "not sent " + notSent->reasonCode;
    } else {
      answer = "sent";
    }
  }
  std::ofstream(dataDir / "retry.txt") << answer << "\n";
  runVoid(p.io, p.center->scheduler()->stop());
  runVoid(p.io, p.center->ledger()->shutdown());
  return 0;
}

// A's hub plan received right after the draw of 3300, frozen, then waiting 60 s for the submit time.
int distribute(const std::filesystem::path& dataDir) {
  Process p;
  build(p, dataDir, false, true);
  p.center->useAssignedPlans();
  p.seal = {p.clock.now().plus(120), 60, "正常"};
  runUntilDone(p.io, p.center->start());
  runUntilDone(p.io, p.center->scheduler()->start());
  for (const char name : {'A', 'B'}) {
    if (!runUntilDone(p.io, p.hub->accountOnline(session(name, 1), true, pageReader(p.clock)))) return 3;
  }
  namespace ff = distribution::facts_fixtures;
  strategy::StrategyPlan plan{executor::PendingPlanSource::hubStrategyID(),
                              foundation::StrategyInstanceID(sc::SI::uuid("submission-crash/instance")),
                              *foundation::PeriodID::make(sc::kPeriod),
                              {{"大", ff::product("orvane20"), ff::play("big"), ff::amount("10"), {}},
                               {"小", ff::product("orvane20"), ff::play("small"), ff::amount("5"), {}}}};
  const strategy::DrawFact draw{*foundation::PeriodID::make("3300"), p.clock.now(), {1, 2, 3}};
  const auto cycle = runUntilDone(p.io, p.center->receiveRemotePlan(plan, draw, "中转站计划", false, sc::account('A')));
  return cycle ? 0 : 3;
}

int recoverDistributed(const std::filesystem::path& dataDir) {
  Process p;
  build(p, dataDir, false, true);
  p.center->useAssignedPlans();
  p.seal = {p.clock.now().plus(300), 60, "正常"};  // still before the seal: sending would be allowed
  runUntilDone(p.io, p.center->start());
  runUntilDone(p.io, p.center->scheduler()->start());
  for (const char name : {'A', 'B'}) {
    (void)runUntilDone(p.io, p.hub->accountOnline(session(name, 2), true, pageReader(p.clock)));
  }
  // The center runs on its own for a while: its market clock steps, nothing is handed over.
  asio::steady_timer idle(p.io, std::chrono::milliseconds(2500));
  bool idled = false;
  idle.async_wait([&](boost::system::error_code) { idled = true; });
  while (!idled) p.io.run_one();

  const auto cycle = executor::V3DistributionCenterSubmissionTestAccess::currentCycle(*p.center);
  std::ofstream(dataDir / "cycle.txt") << (cycle ? cycle->rawValue().upperString() : std::string("none")) << "\n";
  const auto management = runUntilDone(p.io, p.center->managementPresentation());
  {
    std::ofstream out(dataDir / "management.txt");
    for (const auto& section : management.accounts) {
      out << section.id.rawValue().upperString();
      for (const auto& row : section.rows) out << " " << row.submissionStatusText;
      out << "\n";
    }
  }
  const auto summary = runUntilDone(p.io, p.center->planReceiptSummary(cycle));
  std::ofstream(dataDir / "summary.txt") << summary.ok << " " << summary.total << "\n";
  runUntilDone(p.io, p.center->stop());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: orv_executor_submission_crash_driver <data dir> submit|distribute <point> <n> | recover | "
               "recover-distributed\n",
               stderr);
    return 2;
  }
  const std::string mode = argv[2];
  logPath = (std::filesystem::path(argv[1]) / "platform.log").string();
  if (mode == "submit" || mode == "distribute") {
    if (argc != 5) return 2;
    killPoint = argv[3];
    killAfter = std::atoi(argv[4]);
  } else if (mode != "recover" && mode != "recover-distributed") {
    return 2;
  }
  orv::distribution::LedgerCrashPoint::install(&killAt);
  try {
    if (mode == "distribute") return distribute(argv[1]);
    if (mode == "recover-distributed") return recoverDistributed(argv[1]);
    return mode == "submit" ? submit(argv[1]) : recover(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "submission crash driver: %s\n", error.what());
    return 3;
  }
}
