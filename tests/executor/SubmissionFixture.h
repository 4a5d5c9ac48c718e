#pragma once

// A distribution center over a real ledger file, the real scheduler and snapshot store, on a
// single-threaded io_context and a virtual clock, with scripted ports: the account list, the seal
// information, the market period, the odds reader, the odds decision and the betting page, which
// records every request it gets. Cycles are frozen in the ledger and handed to the scheduler as the
// distribution cycle would.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/BrowserErrors.h"
#include "distribution/LedgerTestSupport.h"
#include "distribution/SnapshotStoreHarness.h"
#include "distribution/UnifiedDistributionScheduler.h"
#include "distribution/UnifiedSchedulerFixtures.h"
#include "executor/V3DistributionCenter.h"
#include "support/TempDir.h"

namespace orv::executor {

struct V3DistributionCenterSubmissionTestAccess {
  static void setCurrentCycle(V3DistributionCenter& c, std::optional<distribution::DistributionCycleID> cycle) {
    c.currentCycleID_ = std::move(cycle);
  }
  static void setPlanName(V3DistributionCenter& c, std::string name) { c.remotePlanName_ = std::move(name); }
  static void setProgress(V3DistributionCenter& c, std::string text) { c.progress_ = std::move(text); }
  static const std::string& progress(const V3DistributionCenter& c) { return c.progress_; }
  static V3OddsCheckState& odds(V3DistributionCenter& c) { return *c.oddsCheck_; }
  static std::size_t bookkeeping(const V3DistributionCenter& c) {
    return c.submissionTasks_.size() + c.submissionAccounts_.size() + c.submissionCycles_.size();
  }
  static std::size_t tasks(const V3DistributionCenter& c) { return c.submissionTasks_.size(); }
  static void retain(V3DistributionCenter& c, const distribution::DistributionCycleID& cycle) { c.retainReportCycle(cycle); }
  static const std::vector<distribution::DistributionCycleID>& reportOrder(const V3DistributionCenter& c) {
    return c.reportCycleOrder_;
  }
  static bool hasLines(const V3DistributionCenter& c, const distribution::DistributionCycleID& cycle) {
    return c.submissionReportLines_.contains(cycle);
  }
  static void putLines(V3DistributionCenter& c, const distribution::DistributionCycleID& cycle) {
    c.submissionReportLines_[cycle];
  }
  static asio::awaitable<void> restoreManagement(V3DistributionCenter& c) { return c.restoreManagement(std::nullopt); }
};

namespace submission_fixture {

namespace ff = distribution::facts_fixtures;
using distribution::DistributionCycleID;
using distribution::FrozenDistributionCommand;
using distribution::PreparedUnifiedDistributionCycle;
using foundation::AccountID;
using platform::V3PlatformSubmissionRequest;
using platform::V3PlatformSubmissionResult;

// What the betting page does with one request.
struct PageAnswer {
  enum class Kind { exact, otherPeriod, duplicateOrder, zeroOdds, refuse, http502, timeout, notInvoked, urlError };
  PageAnswer(Kind k = Kind::exact, std::string m = {}, bool observed = false, bool armed = true, std::string p = {})
      : kind(k), message(std::move(m)), responseObserved(observed), arm(armed), period(std::move(p)) {}
  Kind kind = Kind::exact;
  std::string message;         // of a refusal
  bool responseObserved = false;  // of a time-out
  bool arm = true;             // of notInvoked: whether the boundary was crossed first
  std::string period;          // of otherPeriod
};

struct PageRequest {
  AccountID account;
  std::string product;
  std::string period;
  std::vector<V3PlatformSubmissionRequest::Row> rows;
  std::string cacheBuster;
  int timeoutMilliseconds = 0;
};

struct PageScript {
  std::map<AccountID, std::deque<PageAnswer>> answers;  // front first; empty: exact
  std::vector<PageRequest> requests;
  std::map<AccountID, int> orders;  // order numbers count per account: N1001, N1002, …
  std::optional<std::string> receiptOdds;  // the odds every receipt item names; none: the odds sent
  double delay = 0;                        // seconds the page takes to answer, once its request left
};

inline V3PlatformSubmissionResult pageResult(const PageAnswer& answer, const V3PlatformSubmissionRequest& request,
                                             int& orders, const std::optional<std::string>& receiptOdds) {
  using Kind = PageAnswer::Kind;
  V3PlatformSubmissionResult r;
  r.sendInvoked = true;
  r.transportOK = true;
  r.status = 200;
  r.recognized = true;
  r.accepted = true;
  r.responsePeriod = request.period;
  r.reason = "accepted_receipt";
  for (const auto& row : request.rows) r.receiptItems.push_back({"N" + std::to_string(1000 + ++orders), row.odds});
  if (receiptOdds) {
    for (auto& item : r.receiptItems) item.odds = *receiptOdds;
  }
  switch (answer.kind) {
    case Kind::exact:
    case Kind::urlError:
      break;
    case Kind::otherPeriod:
      r.responsePeriod = answer.period;
      r.reason = "response_unknown";
      break;
    case Kind::duplicateOrder:
      if (r.receiptItems.size() > 1) r.receiptItems.back().oddNo = r.receiptItems.front().oddNo;
      r.reason = "response_unknown";
      break;
    case Kind::zeroOdds:
      r.receiptItems.back().odds = "0";
      r.reason = "response_unknown";
      break;
    case Kind::refuse:
      r.accepted = false;
      r.receiptItems.clear();
      r.message = answer.message;
      r.reason = "rejected";
      break;
    case Kind::http502:
      r.transportOK = false;
      r.status = 502;
      r.recognized = false;
      r.accepted = false;
      r.receiptItems.clear();
      r.reason = "transport_failed";
      break;
    case Kind::timeout:
      r.transportOK = false;
      r.status = 0;
      r.recognized = false;
      r.accepted = false;
      r.receiptItems.clear();
      r.reason = "timeout";
      r.diagnostic = V3PlatformSubmissionResult::Diagnostic("timeout", true, 1, answer.responseObserved, 20000, false, true);
      break;
    case Kind::notInvoked:
      r = V3PlatformSubmissionResult{};
      r.reason = "script_failed";
      break;
  }
  return r;
}

inline asio::awaitable<V3PlatformSubmissionResult> scriptedPage(std::shared_ptr<PageScript> script, kit::Clock* clock,
                                                                AccountID account, V3PlatformSubmissionRequest request,
                                                                V3DistributionCenterPorts::BoundaryCallback arm,
                                                                V3DistributionCenterPorts::BoundaryCallback started) {
  script->requests.push_back(
      {account, request.product, request.period, request.rows, request.cacheBuster, request.timeoutMilliseconds});
  PageAnswer answer;
  if (auto& queue = script->answers[account]; !queue.empty()) {
    answer = queue.front();
    queue.pop_front();
  }
  if (answer.kind == PageAnswer::Kind::urlError) {
    throw browser::WebViewScriptError(browser::WebViewScriptError::Domain::urlLoading, -1001);
  }
  if (answer.kind != PageAnswer::Kind::notInvoked || answer.arm) {
    co_await arm(clock->now());
    co_await started(clock->now());
  }
  if (script->delay > 0) co_await clock->sleepFor(kit::durationFromSeconds(script->delay));
  co_return pageResult(answer, request, script->orders[account], script->receiptOdds);
}

// What the center's ports were asked and answer.
struct PortScript {
  std::vector<V3AccountInfoSnapshot> accounts;
  V3SealInfo seal;
  int sealCalls = 0;
  std::optional<std::string> marketPeriod;
  // Odds by account and item key; a missing account makes the reader fail.
  std::map<AccountID, std::map<std::string, std::string>> odds;
  std::vector<AccountID> oddsReads;
  // Decisions in asking order, each given after `decisionDelay` seconds; when none is left the prompt
  // is never answered.
  std::deque<V3OddsCheckOutcome> decisions;
  double decisionDelay = 0;
  std::vector<V3OddsCheckPrompt> prompts;
  std::vector<AccountID> disabled;
  bool disableFails = false;
  std::set<kit::Uuid> cancelled;
  int cycleChanges = 0;
  std::vector<distribution::DistributionRuntimeState> runStates;
};

inline asio::awaitable<V3OddsCheckOutcome> scriptedDecision(std::shared_ptr<PortScript> script, kit::VirtualClock* clock,
                                                            V3OddsCheckPrompt prompt) {
  script->prompts.push_back(prompt);
  if (script->decisionDelay > 0) co_await clock->sleepFor(kit::durationFromSeconds(script->decisionDelay));
  if (script->decisions.empty()) {
    // Never answered: waits far beyond any seal.
    co_await clock->sleepFor(std::chrono::hours(24 * 365));
  }
  auto outcome = script->decisions.front();
  script->decisions.pop_front();
  co_return outcome;
}

class SubmissionFixture : public ::testing::Test {
 protected:
  using Access = V3DistributionCenterSubmissionTestAccess;
  using SchedulerAccess = distribution::UnifiedDistributionSchedulerTestAccess;

  void SetUp() override {
    ports_->seal = V3SealInfo{clock().now().plus(65.4), 60, "正常"};
    ports_->marketPeriod = "3301";
    ports_->accounts = {accountInfo(a_.accountID, "甲"), accountInfo(b_.accountID, "乙")};
  }
  void TearDown() override {
    if (!center_) return;
    auto ledger = center_->ledger();
    // Releasing the center cancels what still waits (a prompt nobody answers); let it unwind.
    center_.reset();
    clock().runUntilIdle();
    h_.run(ledger->shutdown());
  }

  static V3AccountInfoSnapshot accountInfo(const AccountID& account, std::string name) {
    V3AccountInfoSnapshot info;
    info.id = account.rawValue();
    info.name = std::move(name);
    return info;
  }

  kit::VirtualClock& clock() { return h_.clock; }
  std::filesystem::path ledgerPath() const { return dir_.path() / "Global" / "Distribution" / "ledger.sqlite"; }
  std::filesystem::path reportDirectory() const { return dir_.path() / "reports"; }

  V3DistributionCenterPorts ports() {
    auto ports = V3DistributionCenterPorts::disconnected();
    auto script = ports_;
    auto page = page_;
    kit::VirtualClock* clock = &h_.clock;
    ports.accountsProvider = [script]() -> asio::awaitable<std::vector<V3AccountInfoSnapshot>> { co_return script->accounts; };
    ports.sealInfo = [script]() -> asio::awaitable<V3SealInfo> {
      ++script->sealCalls;
      co_return script->seal;
    };
    ports.currentMarketPeriod = [script]() -> asio::awaitable<std::optional<std::string>> { co_return script->marketPeriod; };
    ports.oddsReader = [script](AccountID account, foundation::ProductID, std::string,
                                std::vector<std::string>) -> asio::awaitable<std::map<std::string, std::string>> {
      script->oddsReads.push_back(account);
      const auto it = script->odds.find(account);
      if (it == script->odds.end()) throw kit::Error("oddsUnreadable", "赔率页面打不开");
      co_return it->second;
    };
    ports.oddsDecision = [script, clock](V3OddsCheckPrompt prompt) { return scriptedDecision(script, clock, std::move(prompt)); };
    ports.disableAccount = [script](AccountID account) -> asio::awaitable<void> {
      if (script->disableFails) throw kit::Error("disableFailed");
      script->disabled.push_back(account);
      co_return;
    };
    ports.platformSubmitter = [page, clock](AccountID account, V3PlatformSubmissionRequest request,
                                            V3DistributionCenterPorts::BoundaryCallback arm,
                                            V3DistributionCenterPorts::BoundaryCallback started) {
      return scriptedPage(page, clock, std::move(account), std::move(request), std::move(arm), std::move(started));
    };
    ports.onCycleChanged = [script]() -> asio::awaitable<void> {
      ++script->cycleChanges;
      co_return;
    };
    return ports;
  }

  V3OddsCheckPromptPort prompts() {
    auto port = V3OddsCheckPromptPort::disconnected();
    auto script = ports_;
    port.cancelPrompts = [script](std::set<kit::Uuid> accounts) -> asio::awaitable<void> {
      script->cancelled.insert(accounts.begin(), accounts.end());
      co_return;
    };
    port.reportAccountDisableFailure = [](std::string) -> asio::awaitable<void> { co_return; };
    return port;
  }

  std::shared_ptr<V3DistributionCenter> makeCenter() {
    auto hub = V3AccountFactsHubPort::disconnected(h_.store);
    auto script = ports_;
    hub.setDistributionRunState = [script](distribution::DistributionRuntimeState state) -> asio::awaitable<void> {
      script->runStates.push_back(state);
      co_return;
    };
    V3DistributionCenter::Arguments arguments{ff::theUser(),
                                              ledgerPath(),
                                              std::move(hub),
                                              history::V3HistoryRuntimeConnection::disconnected(),
                                              V3OddsSettingsConnection::disconnected(),
                                              settings_,
                                              reportDirectory(),
                                              ports(),
                                              prompts()};
    return V3DistributionCenter::create(h_.io.get_executor(), h_.clock, kit::FileSystem::real(), std::move(arguments));
  }
  V3DistributionCenter& center() {
    if (!center_) {
      center_ = makeCenter();
      Access::setPlanName(*center_, "测试计划");
    }
    return *center_;
  }
  distribution::DistributionLedgerStore& ledger() { return *center().ledger(); }

  // Stores the odds check mode in the user's settings document before it is first read.
  void setOddsCheck(const std::string& mode) {
    DistributionSettingsValues values;
    values.oddsCheckText = mode;
    const auto file = settings_->url(ff::theUser().rawValue());
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << encodeDistributionSettingsDocument(ff::theUser().rawValue(), values);
  }

  // One command of the account's session.
  static FrozenDistributionCommand command(const distribution::FrozenDistributionCycleContext& context,
                                           const foundation::AccountSessionIdentity& session, std::string itemKey,
                                           std::string_view play, const char* virtualAmount, const char* odds,
                                           const char* product = "orvane20") {
    auto c = test::ledger::sampleCommand(context, session.accountID, session.generation, session.sessionInstanceID,
                                         std::move(itemKey), play);
    c.productID = *foundation::ProductID::make(product);
    c.finalVirtual = test::ledger::dec(virtualAmount);
    c.frozenOdds = test::ledger::dec(odds);
    return c;
  }

  // Only A's two commands.
  std::vector<FrozenDistributionCommand> onlyA(const distribution::FrozenDistributionCycleContext& context) {
    return {command(context, a_, "大", "big", "10", "1.98"), command(context, a_, "小", "small", "5", "1.98")};
  }
  // A (大 10@1.98, 小 5@1.98) and B (大 8@1.98) in a cycle of `period`.
  std::vector<FrozenDistributionCommand> standardCommands(const distribution::FrozenDistributionCycleContext& context) {
    return {command(context, a_, "大", "big", "10", "1.98"), command(context, a_, "小", "small", "5", "1.98"),
            command(context, b_, "大", "big", "8", "1.98")};
  }

  // Signs the sessions in, freezes the commands in the ledger, starts the scheduler with the cycle
  // frozen and makes it the center's current cycle.
  PreparedUnifiedDistributionCycle freeze(const std::string& seed, const std::string& period,
                                          std::function<std::vector<FrozenDistributionCommand>(
                                              const distribution::FrozenDistributionCycleContext&)> commandsOf = {}) {
    const auto context = test::ledger::sampleContext(seed, period);
    const auto commands = commandsOf ? commandsOf(context) : standardCommands(context);
    for (const auto* session : {&a_, &b_}) {
      if (!signedIn_.insert(session->accountID).second) continue;
      h_.run(ledger().registerAccount(*session, true, false));
      h_.run(h_.store->acceptLoginSucceeded({*session, clock().now()}));
    }
    h_.run(ledger().createDraftCycle(context));
    h_.run(ledger().freezeCycle(context, commands, kit::Decimal::parse("23")));
    if (!started_) {
      h_.run(center().scheduler()->start());
      started_ = true;
    }
    PreparedUnifiedDistributionCycle cycle{
        context,
        distribution::DistributionAllocatorOutput{context.targetPeriod, context.strategyID, context.strategyInstanceID,
                                                  std::nullopt, std::nullopt, {}},
        commands};
    SchedulerAccess::addFrozenCycle(*center().scheduler(), cycle);
    SchedulerAccess::setPhase(*center().scheduler(), distribution::UnifiedSchedulerPhase::frozen(context.targetPeriod));
    SchedulerAccess::setPrepared(*center().scheduler(), cycle);
    Access::setCurrentCycle(center(), context.cycleID);
    return cycle;
  }

  // Hands the cycle over and waits for the plan receipt summary.
  V3DistributionCenter::PlanReceiptSummary submit(const PreparedUnifiedDistributionCycle& cycle,
                                                  const char* drawPeriod = "3300") {
    h_.run(center().submitPlatform(cycle, cycle.context.cycleID, *foundation::PeriodID::make(drawPeriod)));
    return h_.run(center().planReceiptSummary(cycle.context.cycleID));
  }

  std::map<AccountID, distribution::LedgerCommandState> commandStates(const DistributionCycleID& cycle) {
    std::map<AccountID, distribution::LedgerCommandState> out;
    for (const auto& fact : h_.run(ledger().commandFacts(cycle))) out[fact.accountID] = fact.state;
    return out;
  }
  std::vector<distribution::LedgerCommandState> statesOf(const DistributionCycleID& cycle, const AccountID& account) {
    std::vector<distribution::LedgerCommandState> out;
    for (const auto& fact : h_.run(ledger().commandFacts(cycle))) {
      if (fact.accountID == account) out.push_back(fact.state);
    }
    return out;
  }
  std::string reportText(const std::string& period) {
    std::ifstream in(reportDirectory() / ("提交-" + period + ".txt"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<int> timeouts() const {
    std::vector<int> out;
    for (const auto& r : page_->requests) out.push_back(r.timeoutMilliseconds);
    return out;
  }

  test::TempDir dir_;
  ff::SnapshotStoreHarness h_;
  std::shared_ptr<V3DistributionSettingsStore> settings_ =
      std::make_shared<V3DistributionSettingsStore>(h_.io.get_executor(), dir_.path() / "Users");
  std::shared_ptr<PortScript> ports_ = std::make_shared<PortScript>();
  std::shared_ptr<PageScript> page_ = std::make_shared<PageScript>();
  std::shared_ptr<V3DistributionCenter> center_;
  std::set<AccountID> signedIn_;
  bool started_ = false;
  const foundation::AccountSessionIdentity a_ = ff::sessionOf(ff::accountA(), 1);
  const foundation::AccountSessionIdentity b_ = ff::sessionOf(ff::accountB(), 1);
};

}  // namespace submission_fixture
}  // namespace orv::executor
