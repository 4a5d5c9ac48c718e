#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "distribution/LedgerManualProcessingError.h"
#include "distribution/LedgerTestSupport.h"
#include "distribution/SnapshotStoreHarness.h"
#include "distribution/UnifiedSchedulerLease.h"
#include "executor/ManagementLedgerFixture.h"
#include "executor/V3DistributionCenter.h"
#include "kit/DiagnosticLog.h"
#include "kit/FileError.h"
#include "strategy/V3EditableSettingsError.h"
#include "support/TempDir.h"

namespace orv::executor {

// The center's private helpers and state, for tests.
struct V3DistributionCenterTestAccess {
  static void log(std::string_view message) { V3DistributionCenter::log(message); }
  static std::string money(const char* value) { return V3DistributionCenter::money(*kit::Decimal::parse(value)); }
  static asio::awaitable<void> synchronizeManagementArchive(V3DistributionCenter& center) {
    return center.synchronizeManagementArchive();
  }
  static void setCurrentCycle(V3DistributionCenter& center, distribution::DistributionCycleID cycle, const char* total) {
    center.currentCycleID_ = cycle;
    center.frozenPlanTotal_ = V3DistributionCenter::PlanTotal{cycle, *kit::Decimal::parse(total)};
  }
  static std::optional<distribution::DistributionCycleID> currentCycle(const V3DistributionCenter& center) {
    return center.currentCycleID_;
  }
  static bool hasPlanTotal(const V3DistributionCenter& center) { return center.frozenPlanTotal_.has_value(); }
  static std::int64_t& historyRevision(V3DistributionCenter& center) {
    return center.submissionHistory_->projectionRevision_;
  }
  static asio::awaitable<void> restoreManagement(V3DistributionCenter& center) {
    return center.restoreManagement(std::nullopt);
  }
  static bool archiveInFlight(const V3DistributionCenter& center) { return center.archiveSyncInFlight_; }
  static asio::awaitable<void> writeDistributionReport(V3DistributionCenter& center,
                                                       distribution::DistributionCycleID cycle, const char* target,
                                                       const char* draw,
                                                       distribution::DistributionAllocatorOutput allocation) {
    return center.writeDistributionReport(std::move(cycle), *foundation::PeriodID::make(target),
                                          *foundation::PeriodID::make(draw), std::move(allocation));
  }
  static const std::string& progress(const V3DistributionCenter& center) { return center.progress_; }
};

namespace {

namespace ff = distribution::facts_fixtures;
using Access = V3DistributionCenterTestAccess;

unsigned centerModeOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// What the center's ports were asked and told.
struct CenterPortScript {
  std::vector<std::optional<std::string>> periods;  // answers of currentMarketPeriod, the last one repeats
  std::size_t periodCalls = 0;
  V3SealInfo seal{std::nullopt, 60, "正常"};
  int sealCalls = 0;
  int cycleChanges = 0;
  boost::asio::steady_timer* sealGate = nullptr;  // when set, sealInfo waits for it
  std::vector<V3AccountInfoSnapshot> accounts;     // what accountsProvider answers
};

V3DistributionCenterPorts centerPortsOf(std::shared_ptr<CenterPortScript> script) {
  auto ports = V3DistributionCenterPorts::disconnected();
  ports.currentMarketPeriod = [script]() -> asio::awaitable<std::optional<std::string>> {
    if (script->periods.empty()) co_return std::nullopt;
    const auto index = std::min(script->periodCalls++, script->periods.size() - 1);
    co_return script->periods[index];
  };
  ports.sealInfo = [script]() -> asio::awaitable<V3SealInfo> {
    ++script->sealCalls;
    if (script->sealGate) {
      boost::system::error_code ignored;
      co_await script->sealGate->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    co_return script->seal;
  };
  ports.onCycleChanged = [script]() -> asio::awaitable<void> {
    ++script->cycleChanges;
    co_return;
  };
  ports.accountsProvider = [script]() -> asio::awaitable<std::vector<V3AccountInfoSnapshot>> {
    co_return script->accounts;
  };
  return ports;
}

class V3DistributionCenterTest : public ::testing::Test {
 protected:
  std::filesystem::path ledgerFolder() const { return dir_.path() / "Global" / "Distribution"; }
  std::filesystem::path ledgerPath() const { return ledgerFolder() / "ledger.sqlite"; }

  std::shared_ptr<V3DistributionCenter> makeCenter(std::optional<std::filesystem::path> reports = std::nullopt) {
    V3DistributionCenter::Arguments arguments{ff::theUser(),
                                              ledgerPath(),
                                              V3AccountFactsHubPort::disconnected(h_.store),
                                              history::V3HistoryRuntimeConnection::disconnected(),
                                              V3OddsSettingsConnection::disconnected(),
                                              settings_,
                                              std::move(reports),
                                              centerPortsOf(script_),
                                              V3OddsCheckPromptPort::disconnected()};
    return V3DistributionCenter::create(h_.io.get_executor(), h_.clock, kit::FileSystem::real(), std::move(arguments));
  }
  V3DistributionCenter& center() {
    if (!center_) center_ = makeCenter();
    return *center_;
  }
  distribution::DistributionLedgerStore& ledger() { return *center().ledger(); }

  // A frozen cycle of `period` with one command for each session.
  distribution::FrozenDistributionCycleContext frozenCycle(const std::string& period,
                                                           std::vector<foundation::AccountSessionIdentity> sessions) {
    const auto context = test::ledger::sampleContext("center/" + period, period);
    std::vector<distribution::FrozenDistributionCommand> commands;
    for (const auto& session : sessions) {
      h_.run(ledger().registerAccount(session, true, false));
      commands.push_back(test::ledger::sampleCommand(context, session.accountID, session.generation,
                                                     session.sessionInstanceID, "K1"));
    }
    h_.run(ledger().createDraftCycle(context));
    h_.run(ledger().freezeCycle(context, commands, kit::Decimal::parse("100")));
    return context;
  }
  // An attempt of the session's commands of the cycle that crossed its send boundary unanswered.
  void unansweredAttempt(const foundation::ActionID& attempt, const distribution::FrozenDistributionCycleContext& context,
                         const foundation::AccountSessionIdentity& session) {
    std::vector<distribution::DistributionCommandID> ids;
    for (const auto& fact : h_.run(ledger().commandFacts(context.cycleID))) {
      if (fact.accountID == session.accountID) ids.push_back(fact.commandID);
    }
    h_.run(ledger().recordSubmissionIntent(attempt, context.cycleID, session.accountID, ids));
    ASSERT_TRUE(h_.run(ledger().markSendBoundary(attempt)));
    h_.run(ledger().armBoundaryAssistanceFallback(attempt));
    // The platform says success but returns no receipt: the attempt waits for a person.
    h_.run(ledger().stageResponse(attempt, distribution::LedgerResponseKind::success, context.targetPeriod,
                                  std::nullopt, {}));
    ASSERT_EQ(h_.run(ledger().classifyResponse(attempt)), distribution::LedgerAttemptState::pendingManual);
  }

  test::TempDir dir_;
  ff::SnapshotStoreHarness h_;
  std::shared_ptr<V3DistributionSettingsStore> settings_ =
      std::make_shared<V3DistributionSettingsStore>(h_.io.get_executor(), dir_.path() / "Users");
  std::shared_ptr<CenterPortScript> script_ = std::make_shared<CenterPortScript>();
  std::shared_ptr<V3DistributionCenter> center_;
  const foundation::AccountSessionIdentity a_ = ff::sessionOf(ff::accountA(), 1);
  const foundation::AccountSessionIdentity b_ = ff::sessionOf(ff::accountB(), 1);
};

// Captures the program's log lines and the center's sink for one test.
class CenterLogCapture {
 public:
  CenterLogCapture() : level_(kit::DiagnosticLogSwitch::current()) {
    kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
    previous_ = kit::replaceLogOutput({[this](std::string_view line) { lines.emplace_back(line); },
                                       [] { return kit::Instant::fromSecondsSince1970(0); }});
    V3DistributionCenter::setLogSink([this](std::string_view message) { sunk.emplace_back(message); });
  }
  ~CenterLogCapture() {
    kit::replaceLogOutput(previous_);
    kit::DiagnosticLogSwitch::setCurrent(level_);
    V3DistributionCenter::setLogSink(nullptr);
  }
  std::vector<std::string> lines;
  std::vector<std::string> sunk;

 private:
  kit::DiagnosticLogLevel level_;
  kit::DiagnosticLogOutput previous_;
};

// ---- Construction

TEST_F(V3DistributionCenterTest, ConstructionMakesTheLedgerFolderPrivateAndPutsReportsBesideTheLedger) {
  center();
  EXPECT_TRUE(std::filesystem::exists(ledgerPath()));
  EXPECT_EQ(centerModeOf(dir_.path() / "Global"), 0700u);
  EXPECT_EQ(centerModeOf(ledgerFolder()), 0700u);
  EXPECT_EQ(center().reportDirectory(), ledgerFolder() / "exports" / "分销记录");
  EXPECT_EQ(centerModeOf(center().reportDirectory()), 0700u);
  EXPECT_EQ(center().userID(), ff::theUser());
  EXPECT_FALSE(center().assignedPlansOnly());
  EXPECT_TRUE(center().speechEnabled());
  EXPECT_EQ(Access::progress(center()), "未分销");

  // A report folder given is kept as given.
  center_.reset();
  auto other = makeCenter(dir_.path() / "reports");
  EXPECT_EQ(other->reportDirectory(), dir_.path() / "reports");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "reports"));
}

TEST_F(V3DistributionCenterTest, AnOpenLockFolderRefusesTheCenter) {
  std::filesystem::create_directories(ledgerFolder());
  const auto lockFolder = ledgerFolder() / std::string(distribution::UserSchedulerLeaseFactory::rootName);
  std::filesystem::create_directory(lockFolder);
  std::filesystem::permissions(lockFolder, std::filesystem::perms(0770));

  EXPECT_THROW(makeCenter(), distribution::UserSchedulerLeaseError);

  // The refused center let its ledger go: once the lock folder is private a center opens it again.
  std::filesystem::permissions(lockFolder, std::filesystem::perms(0700));
  EXPECT_NO_THROW(makeCenter());
}

TEST_F(V3DistributionCenterTest, ALedgerFolderThatCannotBeMadeFailsConstruction) {
  std::filesystem::create_directories(dir_.path() / "Global");
  { std::ofstream(ledgerFolder()) << "a file where the folder belongs"; }
  EXPECT_THROW(makeCenter(), kit::FileError);
}

// ---- Queries

TEST_F(V3DistributionCenterTest, AFreshCenterIsStoppedClosableAndSubmitsNothing) {
  EXPECT_EQ(h_.run(center().progressText()), "已停止");
  EXPECT_TRUE(h_.run(center().canClose()));
  EXPECT_FALSE(h_.run(center().isSubmitting(a_.accountID)));
  h_.run(center().resumeRefresh(a_.accountID));

  h_.run(center().scheduler()->start());
  EXPECT_EQ(h_.run(center().progressText()), "未分销");
  h_.run(center().scheduler()->stop());
  EXPECT_EQ(h_.run(center().progressText()), "已停止");
}

TEST(V3DistributionCenterHelpersTest, MoneyHasTwoDecimalsRoundedHalfAwayFromZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12.00"},  {"0.5", "0.50"}, {"3.456", "3.46"}, {"2.005", "2.01"},   {"-1.5", "-1.50"},
      {"0", "0.00"},    {"100", "100.00"}, {"0.1", "0.10"}, {"1.005", "1.01"},  {"-0.125", "-0.13"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Access::money(value), text) << value;
}

TEST(V3DistributionCenterHelpersTest, ALogLineGoesToTheLogWithItsTagAndTheMessageAloneToTheSink) {
  CenterLogCapture capture;
  Access::log("x");
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0], "1970-01-01T00:00:00.000Z [v3-dispatch] x\n");
  EXPECT_EQ(capture.sunk, std::vector<std::string>{"x"});
}

// ---- Period change archive and manual processing clock

TEST_F(V3DistributionCenterTest, WithoutAReadyClockTheArchiveDoesNothingAndManualCommandsAreRefused) {
  CenterLogCapture capture;
  const std::vector<std::vector<std::optional<std::string>>> clocks = {
      {},                                            // no market period
      {std::string("  ")},                           // not a period
      {std::string("3312346"), std::string("3312347")},  // the period changed while the seal was asked
  };
  for (const auto& periods : clocks) {
    script_->periods = periods;
    script_->periodCalls = 0;
    h_.run(Access::synchronizeManagementArchive(center()));
    script_->periodCalls = 0;
    try {
      h_.run(center().synchronizeManualProcessingClock());
      ADD_FAILURE() << "the manual processing clock did not fail";
    } catch (const distribution::LedgerManualProcessingError& e) {
      EXPECT_EQ(e, distribution::LedgerManualProcessingError::clockUnavailable());
      EXPECT_EQ(e.message(), "开奖时钟尚未就绪，请稍后再试。");
    }
  }
  EXPECT_EQ(script_->cycleChanges, 0);
  EXPECT_TRUE(capture.sunk.empty());
  EXPECT_FALSE(Access::archiveInFlight(center()));
}

TEST_F(V3DistributionCenterTest, ThePeriodChangeArchivesTheCurrentCycleAndTellsTheWindowsOnce) {
  const auto cycle = frozenCycle("3312345", {a_, b_});
  Access::setCurrentCycle(center(), cycle.cycleID, "100");
  Access::historyRevision(center()) = 5;

  // Still the period of the cycle: nothing archived, nothing to tell.
  script_->periods = {std::string("3312345")};
  h_.run(Access::synchronizeManagementArchive(center()));
  EXPECT_EQ(Access::currentCycle(center()), cycle.cycleID);
  EXPECT_EQ(script_->cycleChanges, 0);
  EXPECT_EQ(Access::historyRevision(center()), 5);

  script_->periods = {std::string("3312346")};
  h_.run(Access::synchronizeManagementArchive(center()));
  EXPECT_FALSE(Access::currentCycle(center()));
  EXPECT_FALSE(Access::hasPlanTotal(center()));
  EXPECT_EQ(script_->cycleChanges, 1);
  EXPECT_EQ(Access::historyRevision(center()), -1);
  EXPECT_TRUE(h_.run(ledger().isSubmissionHistoryArchived(cycle.cycleID)));

  // Nothing changed since: no notice, the revision stays.
  Access::historyRevision(center()) = 7;
  h_.run(Access::synchronizeManagementArchive(center()));
  EXPECT_EQ(script_->cycleChanges, 1);
  EXPECT_EQ(Access::historyRevision(center()), 7);
}

TEST_F(V3DistributionCenterTest, ALedgerFailureLeavesOneLineAndTheStateAsItWas) {
  const auto cycle = frozenCycle("3312345", {a_});
  Access::setCurrentCycle(center(), cycle.cycleID, "100");
  h_.run(ledger().shutdown());
  script_->periods = {std::string("3312346")};
  CenterLogCapture capture;
  h_.run(Access::synchronizeManagementArchive(center()));
  ASSERT_EQ(capture.sunk.size(), 1u);
  EXPECT_EQ(capture.sunk[0].rfind("换期归档未完成，保留原记录：", 0), 0u) << capture.sunk[0];
  EXPECT_EQ(Access::currentCycle(center()), cycle.cycleID);
  EXPECT_EQ(script_->cycleChanges, 0);
  EXPECT_FALSE(Access::archiveInFlight(center()));
  // The next run starts normally (and fails the same way).
  h_.run(Access::synchronizeManagementArchive(center()));
  EXPECT_EQ(capture.sunk.size(), 2u);
  // The assistance questions never fail.
  EXPECT_TRUE(h_.run(center().manualAssistanceAccountIDs()).empty());
  EXPECT_TRUE(h_.run(center().manualAssistanceKeys()).empty());
}

TEST_F(V3DistributionCenterTest, ASecondArchiveRunWhileTheFirstWaitsReturnsAtOnce) {
  boost::asio::steady_timer gate(h_.io, std::chrono::steady_clock::time_point::max());
  script_->sealGate = &gate;
  script_->periods = {std::string("3312346")};
  auto& c = center();
  bool firstDone = false, secondDone = false;
  boost::asio::co_spawn(h_.io, Access::synchronizeManagementArchive(c), [&](std::exception_ptr) { firstDone = true; });
  h_.io.poll();
  ASSERT_EQ(script_->sealCalls, 1);
  boost::asio::co_spawn(h_.io, Access::synchronizeManagementArchive(c), [&](std::exception_ptr) { secondDone = true; });
  h_.io.poll();
  EXPECT_TRUE(secondDone);
  EXPECT_FALSE(firstDone);
  EXPECT_EQ(script_->sealCalls, 1);
  script_->sealGate = nullptr;
  gate.cancel();
  h_.io.run();
  EXPECT_TRUE(firstDone);
  EXPECT_FALSE(Access::archiveInFlight(c));
}

TEST_F(V3DistributionCenterTest, TheManualProcessingWindowClosesAtTheLocalSeal) {
  frozenCycle("3312346", {a_});
  const auto now = h_.now();
  struct Case {
    const char* name;
    std::optional<double> openInSeconds;
    std::int64_t sealSeconds;
    std::optional<distribution::LedgerManualProcessingError> refusal;
  };
  const Case cases[] = {
      // The window is kept without a closing instant, which the ledger cannot judge.
      {"no scheduled draw", std::nullopt, 60, distribution::LedgerManualProcessingError::clockUnavailable()},
      {"the seal is still ahead", 90, 60, std::nullopt},
      {"the seal has passed", 30, 60, distribution::LedgerManualProcessingError::closed()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_->periods = {std::string("3312346")};
    script_->seal = V3SealInfo{c.openInSeconds ? std::optional(now.plus(*c.openInSeconds)) : std::nullopt,
                               c.sealSeconds, "正常"};
    h_.run(center().synchronizeManualProcessingClock());
    try {
      h_.run(ledger().requireManualProcessingOpen(ff::period("3312346"), now));
      EXPECT_FALSE(c.refusal);
    } catch (const distribution::LedgerManualProcessingError& e) {
      EXPECT_EQ(std::optional(e), c.refusal);
    }
  }
}

TEST_F(V3DistributionCenterTest, TheManualClockForgetsAnArchivedCurrentCycleOnlyWhenTheWindowChanged) {
  const auto cycle = frozenCycle("3312345", {a_});
  Access::setCurrentCycle(center(), cycle.cycleID, "100");
  script_->periods = {std::string("3312345")};
  h_.run(center().synchronizeManualProcessingClock());
  EXPECT_EQ(Access::currentCycle(center()), cycle.cycleID);
  EXPECT_EQ(script_->cycleChanges, 0);

  // The archive (of the market clock) ran for the new period, then the manual clock expires the old one.
  script_->periods = {std::string("3312346")};
  h_.run(ledger().archiveSubmissionHistory(ff::period("3312346")));
  h_.run(center().synchronizeManualProcessingClock());
  EXPECT_FALSE(Access::currentCycle(center()));
  EXPECT_EQ(script_->cycleChanges, 1);
  EXPECT_EQ(Access::historyRevision(center()), -1);
}

TEST_F(V3DistributionCenterTest, AssistanceKeysNameEachAccountsUnresolvedAttempts) {
  EXPECT_TRUE(h_.run(center().manualAssistanceKeys()).empty());
  const auto cycle = frozenCycle("3312345", {a_, b_});
  const auto attempt = ff::actionNumber(1);
  unansweredAttempt(attempt, cycle, a_);

  EXPECT_EQ(h_.run(center().manualAssistanceAccountIDs()), std::set<foundation::AccountID>{a_.accountID});
  const auto keys = h_.run(center().manualAssistanceKeys());
  ASSERT_EQ(keys.size(), 1u) << "an account without tasks has no key";
  EXPECT_EQ(keys.at(a_.accountID), attempt.rawValue().upperString() + "|3312345");
}


// ---- Period reports

// One allocated cell of `period` for one account, whose command's final virtual amount is `virtualAmount`.
distribution::DistributionAllocatorOutput centerReportAllocation(const char* period, const foundation::AccountID& account,
                                                                 const char* virtualAmount) {
  const auto target = *foundation::PeriodID::make(period);
  const auto amount = [](const char* text) { return foundation::DecimalAmount(*kit::Decimal::parse(text)); };
  const std::string digest(32, 'c');
  distribution::DistributionCommandDraft command{distribution::DistributionCommandID(kit::Uuid::random()),
                                                 target,
                                                 foundation::StrategyID(kit::Uuid::random()),
                                                 foundation::StrategyInstanceID(kit::Uuid::random()),
                                                 *distribution::DistributionPlanIdentity::make(digest),
                                                 *distribution::DistributionReplaySeedDigest::make(digest),
                                                 "big",
                                                 account,
                                                 1,
                                                 foundation::SessionInstanceID(kit::Uuid::random()),
                                                 *foundation::ProductID::make("orvane20"),
                                                 *foundation::PlayID::make("big"),
                                                 amount("50"),
                                                 amount("50"),
                                                 amount("50"),
                                                 amount("1"),
                                                 0,
                                                 distribution::DistributionInputAmountMode::actual,
                                                 amount("50"),
                                                 amount(virtualAmount),
                                                 distribution::DistributionVirtualRoundingRule::roundUp,
                                                 "A",
                                                 amount("1.98"),
                                                 amount("0.019")};
  distribution::DistributionAllocatedCell cell{"big", *foundation::PlayID::make("big"), amount("50"), amount("50"), {},
                                               {{account, 100, amount("50")}}, {command}};
  return distribution::DistributionAllocatorOutput{target,       foundation::StrategyID(kit::Uuid::random()),
                                                   foundation::StrategyInstanceID(kit::Uuid::random()),
                                                   std::nullopt, std::nullopt, {cell}};
}

std::string centerFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(V3DistributionCenterTest, ThePeriodFileHoldsEveryAccountsCycleOfThePeriodInFreezeOrder) {
  V3AccountInfoSnapshot jia, yi;
  jia.id = a_.accountID.rawValue();
  jia.name = "甲号";
  jia.share = "1";
  yi.id = b_.accountID.rawValue();
  yi.name = "乙号";
  yi.share = "0.5";
  yi.enabled = false;
  script_->accounts = {jia, yi};
  h_.login(a_);
  center().setAssignedPlansOnly(true);
  const auto& writer = *center().reportWriter();
  const auto periodFile = center().reportDirectory() / "分销-3312345.txt";
  const std::vector<V3DistributionReportWriter::AccountLine> lines{
      {jia.id, "甲号", "1", true, "在线"}, {yi.id, "乙号", "0.5", false, "未登录"}};
  const std::string settings = reportSettingsText(DistributionSettingsValues{});
  const auto expected = [&](const distribution::DistributionAllocatorOutput& allocation) {
    return writer.periodText(*foundation::PeriodID::make("3312345"), *foundation::PeriodID::make("3312344"),
                             allocation, settings, lines, "中转站计划");
  };

  // 甲号's cycle is frozen first, then 乙号's: the file keeps both, in that order.
  const distribution::DistributionCycleID first(kit::Uuid::random()), second(kit::Uuid::random());
  const auto jiaShare = centerReportAllocation("3312345", a_.accountID, "61");
  const auto yiShare = centerReportAllocation("3312345", b_.accountID, "41");
  h_.run(Access::writeDistributionReport(center(), first, "3312345", "3312344", jiaShare));
  EXPECT_EQ(centerFileBytes(periodFile), expected(jiaShare));
  h_.run(Access::writeDistributionReport(center(), second, "3312345", "3312344", yiShare));
  EXPECT_EQ(centerFileBytes(periodFile), expected(jiaShare) + "\n" + expected(yiShare));
  EXPECT_EQ(centerModeOf(periodFile), 0600u);

  // The accounts file is written with each report, from the account list and the hub's states.
  const auto accountsFile = centerFileBytes(center().reportDirectory() / "账号设定.txt");
  EXPECT_NE(accountsFile.find("\n甲号         股比 1    启用  在线"), std::string::npos) << accountsFile;
  EXPECT_NE(accountsFile.find("\n乙号         股比 0.5  停用  未登录"), std::string::npos) << accountsFile;

  // A cycle of the next period has a file of its own; the same cycle written again keeps its place.
  const auto nextShare = centerReportAllocation("3312346", a_.accountID, "70");
  h_.run(Access::writeDistributionReport(center(), distribution::DistributionCycleID(kit::Uuid::random()), "3312346",
                                         "3312345", nextShare));
  EXPECT_EQ(centerFileBytes(center().reportDirectory() / "分销-3312346.txt").find("分销记录  目标期 3312346"), 0u);
  const auto jiaAgain = centerReportAllocation("3312345", a_.accountID, "62");
  h_.run(Access::writeDistributionReport(center(), first, "3312345", "3312344", jiaAgain));
  EXPECT_EQ(centerFileBytes(periodFile), expected(jiaAgain) + "\n" + expected(yiShare));
}

// ---- The management centre and the history over a ledger written before the center was made

struct CenterOverManagementLedger : ManagementLedgerFixture {
  kit::VirtualClock clock{io};
  // The hub's store, on the fixture's own io_context: the archive synchronisation asks it for the
  // sessions of the accounts that wait for a person (a store on another io_context, which nothing runs,
  // would leave that call, and the test, waiting for ever).
  std::shared_ptr<distribution::AccountStateSnapshotStore> facts = distribution::AccountStateSnapshotStore::create(
      io.get_executor(), foundation::UserID(distribution::DistributionStableIdentity::uuid("management/user")),
      ff::contract(), {300, 5}, distribution::AccountRuntimeClock(clock));
  std::shared_ptr<V3DistributionSettingsStore> settings =
      std::make_shared<V3DistributionSettingsStore>(io.get_executor(), dir.path() / "Users");
  std::shared_ptr<CenterPortScript> script = std::make_shared<CenterPortScript>();

  // The fixture's own ledger is closed first: the center opens the file anew.
  std::shared_ptr<V3DistributionCenter> makeCenter() {
    if (ledger) {
      run(ledger->shutdown());
      ledger.reset();
    }
    auto ports = centerPortsOf(script);
    ports.accountsProvider = [names = names]() -> asio::awaitable<std::vector<V3AccountInfoSnapshot>> {
      std::vector<V3AccountInfoSnapshot> accounts;
      for (const auto& [account, name] : names) {
        V3AccountInfoSnapshot info;
        info.id = account.rawValue();
        info.name = name;
        accounts.push_back(std::move(info));
      }
      co_return accounts;
    };
    V3DistributionCenter::Arguments arguments{
        foundation::UserID(distribution::DistributionStableIdentity::uuid("management/user")),
        dir.path() / "ledger.sqlite",
        V3AccountFactsHubPort::disconnected(facts),
        history::V3HistoryRuntimeConnection::disconnected(),
        V3OddsSettingsConnection::disconnected(),
        settings,
        std::nullopt,
        std::move(ports),
        V3OddsCheckPromptPort::disconnected()};
    return V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(), std::move(arguments));
  }
  static const DistributionManagementAccountSnapshot& sectionNamed(const ManagementPresentation& shown,
                                                                   const std::string& name) {
    const auto found = std::find_if(shown.accounts.begin(), shown.accounts.end(),
                                    [&](const auto& section) { return section.accountName == name; });
    if (found == shown.accounts.end()) throw std::runtime_error("no section " + name);
    return *found;
  }
};

TEST_F(CenterOverManagementLedger, ARestartedCenterShowsTheCycleUntilThePeriodChangesThenTheHistoryHasIt) {
  submitAll();
  const auto center = makeCenter();
  EXPECT_TRUE(run(center->managementAccounts()).empty());
  EXPECT_FALSE(run(center->managementPresentation()).totals);

  run(Access::restoreManagement(*center));
  EXPECT_EQ(Access::currentCycle(*center), context.cycleID);
  EXPECT_TRUE(Access::hasPlanTotal(*center));
  EXPECT_EQ(run(center->managementAccounts()).size(), 2u);
  const auto shown = run(center->managementPresentation());
  ASSERT_EQ(shown.accounts.size(), 2u);
  const auto& jiaSection = sectionNamed(shown, "甲号");
  EXPECT_EQ(jiaSection.submissionStatusText, "回执成功");
  EXPECT_EQ(jiaSection.verificationStatusText, "回执齐全 2/2");
  EXPECT_FALSE(jiaSection.requiresManualAssistance);
  const auto& yiSection = sectionNamed(shown, "乙号");
  EXPECT_EQ(yiSection.submissionStatusText, "待人工确认");
  EXPECT_TRUE(yiSection.requiresManualAssistance);
  ASSERT_TRUE(shown.totals);
  EXPECT_EQ(shown.totals->targetPeriod.rawValue(), "3312345");
  EXPECT_EQ(shown.totals->planAmount, std::optional(kit::Decimal(100)));

  // Still the period of the cycle: the history page syncs the archive and finds nothing.
  script->periods = {std::string("3312345")};
  run(center->loadSubmissionHistory(DistributionHistoryPageDirection::newest));
  EXPECT_TRUE(run(center->submissionHistorySnapshot()).entries.empty());
  EXPECT_EQ(run(center->managementPresentation()).accounts.size(), 2u);

  // The market moved on: the next page read archives the cycle, management empties, the page has it.
  script->periods = {std::string("3312346")};
  const auto page = run(center->submissionHistorySnapshot());
  EXPECT_FALSE(Access::currentCycle(*center));
  const auto after = run(center->managementPresentation());
  EXPECT_TRUE(after.accounts.empty());
  EXPECT_FALSE(after.totals);
  EXPECT_TRUE(run(center->managementAccounts()).empty());
  EXPECT_EQ(page.pageIndex, 1);
  ASSERT_FALSE(page.entries.empty());
  EXPECT_EQ(page.entries[0].period, "3312345");
  ASSERT_EQ(page.totals.size(), 1u);
  EXPECT_EQ(page.totals[0].targetPeriod.rawValue(), "3312345");
  EXPECT_EQ(page.totals[0].planAmount, std::optional(kit::Decimal(100)));
  EXPECT_EQ(script->cycleChanges, 1);

  // Clearing hides the archived period.
  run(center->clearSubmissionHistory());
  EXPECT_TRUE(run(center->submissionHistorySnapshot()).entries.empty());
}

TEST_F(CenterOverManagementLedger, ARestoreThatCannotReadLeavesOneLineAndTheCycleAsItWas) {
  const auto center = makeCenter();
  Access::setCurrentCycle(*center, context.cycleID, "7");
  run(center->ledger()->shutdown());
  CenterLogCapture log;
  run(Access::restoreManagement(*center));
  ASSERT_EQ(log.sunk.size(), 1u);
  EXPECT_EQ(log.sunk[0].rfind("处理中记录恢复失败：", 0), 0u) << log.sunk[0];
  EXPECT_EQ(Access::currentCycle(*center), context.cycleID);
  EXPECT_TRUE(Access::hasPlanTotal(*center));
}

TEST_F(CenterOverManagementLedger, SettingsGoThroughTheStoreWithItsRevisionCheck) {
  const auto center = makeCenter();
  auto shown = run(center->settingsSnapshot());
  EXPECT_EQ(shown.revision, std::optional<std::uint64_t>(1));
  EXPECT_EQ(shown.methodText, "随机摇摆");
  EXPECT_FALSE(shown.isSaving);

  DistributionSettingsDraft draft;
  draft.expectedRevision = 1;
  draft.finalRoundingText = "向下去整";
  draft.presetOddsText = "预设赔率";
  draft.orvane20RebateText = "A盘";
  draft.orvaneDiskRebateText = "B盘";
  draft.methodText = "随机摇摆";
  draft.preparationText = "封盘准备";
  draft.oddsCheckText = "提交后核对";
  run(center->saveSettings(draft));
  shown = run(center->settingsSnapshot());
  EXPECT_EQ(shown.revision, std::optional<std::uint64_t>(2));
  EXPECT_EQ(shown.finalRoundingText, "向下去整");
  EXPECT_EQ(shown.orvaneDiskRebateText, "B盘");

  // The same form saved again is stale: the store's error reaches the caller unchanged.
  EXPECT_THROW(run(center->saveSettings(draft)), strategy::V3EditableSettingsError);
}

}  // namespace
}  // namespace orv::executor
