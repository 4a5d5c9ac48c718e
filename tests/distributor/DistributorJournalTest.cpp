#include "distributor/DistributorJournal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <tuple>

#include "JournalFixtures.h"
#include "distributor/DistributorWireError.h"
#include "kit/Json.h"
#include "kit/Sqlite.h"
#include "kit/Text.h"
#include "kit/Uuid.h"
#include "kit/VirtualClock.h"
#include "support/TempDir.h"

namespace orv::distributor {
namespace {

namespace journalFx = test::journal;
namespace JournalState = DistributorCycleState;

// 2001-01-01T00:00:10Z.
constexpr kit::Instant kJournalStart = kit::Instant::fromSince2001(10);

unsigned journalMode(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Runs `action` and gives the text of the DistributorWireError it throws ("" when it throws none).
std::string journalRefusal(const std::function<void()>& action) {
  try {
    action();
  } catch (const DistributorWireError& error) {
    return error.kind() == DistributorWireError::Kind::invalid ? error.detail() : std::string(error.code());
  }
  return "";
}

class DistributorJournalTest : public ::testing::Test {
 protected:
  std::filesystem::path file(std::string_view folder = "Orvane28SplitDistributor") const {
    return dir_.path() / "root" / folder / "distributor.sqlite";
  }
  DistributorJournal& journal() {
    if (!journal_) journal_.emplace(file(), clock_);
    return *journal_;
  }
  void reopen() {
    journal_.reset();
    journal_.emplace(file(), clock_);
  }
  // A second connection on the journal's file.
  kit::sqlite::Database raw() { return kit::sqlite::Database::open(file()); }
  std::string rawText(kit::sqlite::Sql sql, std::string_view bind = {}) {
    auto db = raw();
    auto statement = db.prepare(sql);
    if (statement.parameterCount() > 0) statement.bindText(1, bind);
    std::string out;
    while (statement.step()) {
      if (!out.empty()) out += "|";
      const auto type = statement.columnType(0);
      out += type == kit::sqlite::ColumnType::null      ? std::string("NULL")
             : type == kit::sqlite::ColumnType::integer ? std::to_string(statement.columnInt64(0))
                                                        : statement.columnText(0);
    }
    return out;
  }

  DistributorCycleRecord accepted(const std::string& plan = "plan-1", const std::string& group = "g1",
                                  const std::string& period = "1001") {
    auto cycle = journal().accept(group, plan, period);
    EXPECT_TRUE(cycle);
    return *cycle;
  }
  // A cycle frozen with commands of node "s1" for accounts "acc-a" (c1, c2) and "acc-b" (c3), and of
  // node "s2" for "acc-c" (c4).
  DistributorCycleRecord frozen(const std::string& plan = "plan-1") {
    auto cycle = accepted(plan);
    journal().freeze(cycle.id, commandsOf(cycle), {{"acc-a", "A 号"}, {"acc-b", "B 号"}});
    return *journal().cycle(cycle.id);
  }
  static hub::HubMessage commandsOf(const DistributorCycleRecord& cycle) {
    return journalFx::commandsMessage(
        cycle, {{"c1", "s1", "ACC-A"}, {"c2", "s1", "acc-a"}, {"c3", "s1", "acc-b"}, {"c4", "s2", "acc-c"}});
  }
  // Drives a new cycle of `plan` into `state` with the journal's own operations.
  DistributorCycleRecord cycleIn(std::string_view state, const std::string& plan = "plan-1") {
    auto cycle = accepted(plan);
    auto& j = journal();
    if (state == JournalState::prepared || state == JournalState::sendStarted ||
        state == JournalState::sent || state == JournalState::deliveryUnknown) {
      j.freeze(cycle.id, commandsOf(cycle), {});
      if (state != JournalState::prepared) j.markSending(cycle.id);
      if (state == JournalState::sent) j.finishSending(cycle.id, true);
      if (state == JournalState::deliveryUnknown) j.finishSending(cycle.id, false);
    } else if (state == JournalState::notSent) {
      j.skip(cycle.id, "无可发送");
    } else if (state == JournalState::runtimeWaiting) {
      j.stageRuntime(cycle.id, journalFx::planMessage(cycle.group, cycle.period, cycle.planID), true);
    } else if (state == JournalState::runtimeProcessing || state == JournalState::runtimeProcessed ||
               state == JournalState::runtimeInterrupted) {
      j.beginRuntime(cycle.id);
      if (state == JournalState::runtimeProcessed) j.finishRuntime(cycle.id, "已完成");
      if (state == JournalState::runtimeInterrupted) j.recover();
    }
    auto stored = *j.cycle(cycle.id);
    EXPECT_EQ(stored.state, state);
    return stored;
  }

  test::TempDir dir_;
  kit::VirtualClock clock_{kJournalStart};
  std::optional<DistributorJournal> journal_;
};

const std::string_view kJournalStates[] = {JournalState::received,         JournalState::prepared,
                                           JournalState::sendStarted,      JournalState::sent,
                                           JournalState::deliveryUnknown,  JournalState::notSent,
                                           JournalState::runtimeWaiting,   JournalState::runtimeProcessing,
                                           JournalState::runtimeProcessed, JournalState::runtimeInterrupted};

// ---- Storage and records ------------------------------------------------------------------------------

TEST_F(DistributorJournalTest, ANewPathGetsPrivateFolderFileTablesAndIndexesAndReopeningKeepsRows) {
  const auto cycle = accepted();
  EXPECT_EQ(journalMode(file().parent_path()), 0700u);
  EXPECT_EQ(journalMode(file().parent_path().parent_path()), 0700u);
  EXPECT_EQ(journalMode(file()), 0600u);
  EXPECT_EQ(rawText("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
            "cycles|cycles_recovery|cycles_runtime|receipts|receipts_cycle|result_outbox");
  EXPECT_EQ(rawText("PRAGMA journal_mode"), "wal");

  reopen();
  reopen();
  ASSERT_EQ(journal().cycles().size(), 1u);
  EXPECT_EQ(journal().cycles().front(), cycle);
  EXPECT_EQ(journal().cycle("g1", "plan-1"), cycle);
  EXPECT_FALSE(journal().cycle("g1", "plan-2"));
  EXPECT_FALSE(journal().cycle("g2", "plan-1"));
  EXPECT_FALSE(journal().cycle("NO-SUCH-ID"));
}

TEST_F(DistributorJournalTest, BodiesAreCompactJsonWithDatesInSecondsSince2001) {
  const auto cycle = accepted();
  EXPECT_EQ(cycle.id.size(), 36u);
  EXPECT_EQ(kit::Uuid::parse(cycle.id)->upperString(), cycle.id);
  const std::string body = rawText("SELECT body FROM cycles WHERE id=?", cycle.id);
  EXPECT_EQ(body.find('\n'), std::string::npos);
  const auto json = kit::json::parse(body);
  EXPECT_EQ(json.at("createdAt").numberText(), "10");
  EXPECT_EQ(json.at("updatedAt").numberText(), "10");
  EXPECT_EQ(json.at("state").asString(), "received");
  EXPECT_EQ(json.at("note").asString(), "等待额度");
  for (const char* absent : {"commands", "runtimePlan", "planReceiptState", "accountNames"}) {
    EXPECT_EQ(json.find(absent), nullptr) << absent;
  }

  // A full record reads back equal, fractions of a second included.
  clock_.setWallTime(kit::Instant::fromSince2001(123456.75));
  journal().freeze(cycle.id, commandsOf(cycle), {{"acc-a", "甲"}});
  journal().beginPlanReceipt(cycle.id);
  const auto full = *journal().cycle(cycle.id);
  EXPECT_EQ(decodeCycleBody(encodeCycleBody(full)), full);
  EXPECT_EQ(
      kit::json::parse(rawText("SELECT body FROM cycles WHERE id=?", cycle.id)).at("updatedAt").numberText(),
      "123456.75");
}

TEST_F(DistributorJournalTest, StoredBodiesDecodeStrictly) {
  const auto cycle = accepted();
  const auto good = kit::json::parse(rawText("SELECT body FROM cycles WHERE id=?", cycle.id));
  const auto store = [&](const kit::json::Value& body) {
    auto db = raw();
    db.prepare("UPDATE cycles SET body=?1 WHERE id=?2")
        .bindText(1, kit::json::write(body))
        .bindText(2, cycle.id)
        .run();
  };
  auto withNulls = good;
  withNulls.set("commands", nullptr);
  withNulls.set("planReceiptState", nullptr);
  withNulls.set("unknownMember", "kept aside");
  store(withNulls);
  const auto read = journal().cycle(cycle.id);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->commands);
  EXPECT_FALSE(read->planReceiptState);

  struct Case {
    const char* what;
    std::function<void(kit::json::Value&)> change;
  } cases[] = {
      {"no note", [](kit::json::Value& v) { v.erase("note"); }},
      {"createdAt as date text", [](kit::json::Value& v) { v.set("createdAt", "2001-01-01T00:00:10Z"); }},
      {"state as number", [](kit::json::Value& v) { v.set("state", 3); }},
      {"no period", [](kit::json::Value& v) { v.erase("period"); }},
  };
  for (const auto& c : cases) {
    auto body = good;
    c.change(body);
    store(body);
    EXPECT_THROW(journal().cycle(cycle.id), kit::json::Error) << c.what;
    EXPECT_THROW(journal().cycles(), kit::json::Error) << c.what;
  }
  {
    auto db = raw();
    db.prepare("UPDATE cycles SET body='\"a JSON text\"' WHERE id=?1").bindText(1, cycle.id).run();
  }
  EXPECT_THROW(journal().cycle("g1", "plan-1"), kit::json::Error);
  EXPECT_EQ(rawText("SELECT count(*) FROM cycles"), "1");  // nothing skipped or repaired
}

TEST_F(DistributorJournalTest, ReadsComeNewestFirstAndWaitingCyclesOldestFirstPerGroup) {
  const auto a = accepted("a");
  const auto b = accepted("b");
  const auto other = accepted("x", "g2");
  const auto c = accepted("c");
  for (const auto& cycle : {c, a, other}) {  // staged out of acceptance order
    journal().stageRuntime(cycle.id, journalFx::planMessage(cycle.group, cycle.period, cycle.planID), true);
  }
  std::vector<std::string> ids;
  for (const auto& cycle : journal().cycles()) ids.push_back(cycle.planID);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "x", "b", "a"}));
  ids.clear();
  for (const auto& cycle : journal().waitingCycles("g1")) ids.push_back(cycle.planID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(journal().waitingCycles("g2").size(), 1u);
  EXPECT_TRUE(journal().waitingCycles("g3").empty());
}

TEST_F(DistributorJournalTest, TheStateQueriesUseTheirExpressionIndexes) {
  accepted();
  auto db = raw();
  const auto plan = [&](kit::sqlite::Sql sql) {
    auto statement = db.prepare(sql);
    std::string details;
    while (statement.step()) details += statement.columnText(3) + ";";
    return details;
  };
  EXPECT_NE(plan("EXPLAIN QUERY PLAN SELECT body FROM cycles WHERE group_id=? AND "
                 "json_extract(body,'$.state')='runtime_waiting' ORDER BY rowid")
                .find("USING INDEX cycles_runtime"),
            std::string::npos);
  EXPECT_NE(plan("EXPLAIN QUERY PLAN SELECT body FROM cycles WHERE json_extract(body,'$.state') IN "
                 "('received','prepared','runtime_processing','send_started')")
                .find("USING INDEX cycles_recovery"),
            std::string::npos);
  EXPECT_NE(plan("EXPLAIN QUERY PLAN SELECT body FROM receipts WHERE cycle_id=? ORDER BY rowid")
                .find("receipts_cycle"),
            std::string::npos);
  EXPECT_NE(plan("EXPLAIN QUERY PLAN SELECT body FROM receipts WHERE cycle_id IN "
                 "(SELECT id FROM cycles ORDER BY rowid DESC LIMIT ?1) ORDER BY rowid")
                .find("receipts_cycle"),
            std::string::npos);
}

TEST_F(DistributorJournalTest, AWriteWhileAnotherConnectionHoldsTheLockFailsAfterTheBusyTimeOutInRealTime) {
  const auto cycle = accepted();
  auto db = raw();
  kit::sqlite::Transaction holder(db, kit::sqlite::Transaction::Mode::immediate);
  const auto started = std::chrono::steady_clock::now();
  try {
    journal().skip(cycle.id, "停止");
    ADD_FAILURE() << "the write went through a held lock";
  } catch (const DistributorWireError& error) {
    EXPECT_EQ(error, DistributorWireError::invalid("journal write"));
    EXPECT_EQ(error.errorDescription(), "消息字段无效：journal write");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  holder.rollback();
  EXPECT_EQ(journal().cycle(cycle.id)->state, JournalState::received);  // the connection stays usable
  journal().skip(cycle.id, "停止");
  EXPECT_EQ(journal().cycle(cycle.id)->state, JournalState::notSent);
}

TEST_F(DistributorJournalTest, AFileThatIsNoDatabaseFailsToOpenAndStaysAsItWas) {
  std::filesystem::create_directories(file().parent_path());
  const std::string text(200, 'x');
  { std::ofstream(file()) << text; }
  try {
    DistributorJournal j(file(), clock_);
    ADD_FAILURE() << "a file that is no database was opened";
  } catch (const kit::Error& error) {
    // Named by its file, not as a field of a hub message.
    EXPECT_EQ(error.message(), "distributor.sqlite 已损坏或不是数据库文件，未打开，文件保持原样");
  }
  std::ifstream in(file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// ---- The cycle state machine --------------------------------------------------------------------------

TEST_F(DistributorJournalTest, AcceptStoresOneCyclePerPlanOfAGroup) {
  clock_.setWallTime(kit::Instant::fromSince2001(500.25));
  const auto first = journal().accept("g1", "plan-1", "1001");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state, JournalState::received);
  EXPECT_EQ(first->note, "等待额度");
  EXPECT_EQ(first->createdAt, first->updatedAt);
  EXPECT_EQ(first->createdAt, kit::Instant::fromSince2001(500.25));
  EXPECT_FALSE(journal().accept("g1", "plan-1", "1001"));
  EXPECT_FALSE(journal().accept("g1", "plan-1", "1002"));
  EXPECT_EQ(journal().cycles().size(), 1u);
  EXPECT_EQ(journal().cycle(first->id)->period, "1001");

  EXPECT_TRUE(journal().accept("g2", "plan-1", "1001"));
  EXPECT_EQ(journal().cycles().size(), 2u);
  for (const auto& [group, plan, period] :
       {std::tuple{"", "p", "1001"}, {"g1", "", "1001"}, {"g1", "p", ""}}) {
    EXPECT_EQ(journalRefusal([&] { journal().accept(group, plan, period); }), "plan identity");
  }
  EXPECT_EQ(journal().cycles().size(), 2u);
  EXPECT_TRUE(journal().accept("g1", "p", " "));
}

// Every operation against every state: the state it reaches with its note, or its refusal, or a
// quiet nothing; the plan-receipt state is never touched.
TEST_F(DistributorJournalTest, EveryOperationFollowsTheTransitionTableFromEveryState) {
  struct Operation {
    const char* name;
    std::set<std::string_view> from;
    std::string_view to;
    std::string note;
    std::string refusal;  // "" when the operation returns quietly
    std::function<void(DistributorJournal&, const DistributorCycleRecord&)> run;
  };
  const Operation operations[] = {
      {"freeze",
       {JournalState::received},
       JournalState::prepared,
       "已冻结，尚未发送",
       "freeze",
       [](DistributorJournal& j, const DistributorCycleRecord& c) { j.freeze(c.id, commandsOf(c), {}); }},
      {"markSending",
       {JournalState::prepared},
       JournalState::sendStarted,
       "已进入发送边界",
       "send already started",
       [](DistributorJournal& j, const DistributorCycleRecord& c) {
         const auto message = j.markSending(c.id);
         EXPECT_EQ(message, c.commands.value());
       }},
      {"finishSending ok",
       {JournalState::sendStarted},
       JournalState::sent,
       "命令已写入连接，等待调度机回执",
       "send state",
       [](DistributorJournal& j, const DistributorCycleRecord& c) { j.finishSending(c.id, true); }},
      {"finishSending failed",
       {JournalState::sendStarted},
       JournalState::deliveryUnknown,
       "连接发送结果不明，不自动重发",
       "send state",
       [](DistributorJournal& j, const DistributorCycleRecord& c) { j.finishSending(c.id, false); }},
      {"skip",
       {JournalState::received, JournalState::prepared},
       JournalState::notSent,
       "期号已变",
       "",
       [](DistributorJournal& j, const DistributorCycleRecord& c) { j.skip(c.id, "期号已变"); }},
      {"stageRuntime",
       {JournalState::received},
       JournalState::runtimeWaiting,
       "计划已收到，等待开始后检查有效期",
       "runtime plan",
       [](DistributorJournal& j, const DistributorCycleRecord& c) {
         j.stageRuntime(c.id, journalFx::planMessage(c.group, c.period, c.planID), false);
       }},
      {"expireWaiting",
       {JournalState::runtimeWaiting},
       JournalState::notSent,
       "计划已过期",
       "",
       [](DistributorJournal& j, const DistributorCycleRecord& c) {
         EXPECT_EQ(j.expireWaiting(c.id, "计划已过期"), c.state == JournalState::runtimeWaiting);
       }},
      {"beginRuntime",
       {JournalState::received, JournalState::runtimeWaiting},
       JournalState::runtimeProcessing,
       "已交给执行核心，结果以管理中心为准",
       "runtime state",
       [](DistributorJournal& j, const DistributorCycleRecord& c) { j.beginRuntime(c.id); }},
      {"finishRuntime",
       {JournalState::runtimeProcessing},
       JournalState::runtimeProcessed,
       "执行核心已完成",
       "",
       [](DistributorJournal& j, const DistributorCycleRecord& c) {
         j.finishRuntime(c.id, "执行核心已完成");
       }},
  };
  int row = 0;
  for (const auto& op : operations) {
    for (const auto state : kJournalStates) {
      SCOPED_TRACE(std::string(op.name) + " from " + std::string(state));
      journal_.reset();
      journal_.emplace(dir_.path() / "table" / std::to_string(++row) / "distributor.sqlite", clock_);
      clock_.setWallTime(kit::Instant::fromSince2001(100));
      auto cycle = cycleIn(state);
      ASSERT_TRUE(journal().beginPlanReceipt(cycle.id));
      journal().finishPlanReceipt(cycle.id, false);
      cycle = *journal().cycle(cycle.id);
      clock_.setWallTime(kit::Instant::fromSince2001(200));

      const std::string refusal = journalRefusal([&] { op.run(journal(), cycle); });
      const auto after = *journal().cycle(cycle.id);
      EXPECT_EQ(after.planReceiptState, "failed");
      if (op.from.contains(state)) {
        EXPECT_EQ(refusal, "");
        EXPECT_EQ(after.state, op.to);
        EXPECT_EQ(after.note, op.note);
        EXPECT_EQ(after.updatedAt, kit::Instant::fromSince2001(200));
        EXPECT_EQ(after.createdAt, cycle.createdAt);
        EXPECT_EQ(after.id, cycle.id);
        EXPECT_EQ(after.period, cycle.period);
      } else {
        EXPECT_EQ(refusal, op.refusal);
        EXPECT_EQ(after, cycle);
      }
    }
  }
  // An unknown cycle: the same refusals, or nothing.
  for (const auto& op : operations) {
    DistributorCycleRecord ghost = cycleIn(JournalState::received, "ghost-" + std::string(op.name));
    ghost.id = "00000000-0000-4000-8000-000000000000";
    ghost.commands = commandsOf(ghost);
    EXPECT_EQ(journalRefusal([&] { op.run(journal(), ghost); }), op.refusal) << op.name;
  }
}

TEST_F(DistributorJournalTest, FreezeAndStageRuntimeCheckTheirMessages) {
  const auto cycle = accepted();
  const auto other = accepted("plan-2");
  const auto good = commandsOf(cycle);
  const std::vector<std::pair<const char*, std::function<void(hub::HubMessage&)>>> freezeCases = {
      {"empty commands", [](hub::HubMessage& m) { m.data["commands"] = hub::JSONValue::Array{}; }},
      {"commands not an array", [](hub::HubMessage& m) { m.data["commands"] = "c1"; }},
      {"no commands", [](hub::HubMessage& m) { m.data.erase("commands"); }},
      {"another cycle", [&](hub::HubMessage& m) { m.data["cycle_id"] = other.id; }},
      {"cycle id in lower case",
       [&](hub::HubMessage& m) { m.data["cycle_id"] = kit::text::asciiLower(cycle.id); }},
      {"another plan", [](hub::HubMessage& m) { m.data["plan_id"] = "plan-2"; }},
      {"no period", [](hub::HubMessage& m) { m.period.reset(); }},
      {"another period", [](hub::HubMessage& m) { m.period = "1002"; }},
      {"another type", [](hub::HubMessage& m) { m.type = "plan"; }},
  };
  for (const auto& [what, change] : freezeCases) {
    auto message = good;
    change(message);
    EXPECT_EQ(journalRefusal([&] { journal().freeze(cycle.id, message, {}); }), "freeze") << what;
    EXPECT_EQ(journal().cycle(cycle.id)->state, JournalState::received) << what;
  }
  const auto plan = journalFx::planMessage(cycle.group, cycle.period, cycle.planID);
  const std::vector<std::pair<const char*, std::function<void(hub::HubMessage&)>>> stageCases = {
      {"another group", [](hub::HubMessage& m) { m.group = "g2"; }},
      {"no group", [](hub::HubMessage& m) { m.group.reset(); }},
      {"another plan", [](hub::HubMessage& m) { m.data["plan_id"] = "plan-2"; }},
      {"plan id with a blank", [](hub::HubMessage& m) { m.data["plan_id"] = "plan-1 "; }},
      {"no period", [](hub::HubMessage& m) { m.period.reset(); }},
      {"another type", [](hub::HubMessage& m) { m.type = "commands"; }},
  };
  for (const auto& [what, change] : stageCases) {
    auto message = plan;
    change(message);
    EXPECT_EQ(journalRefusal([&] { journal().stageRuntime(cycle.id, message, true); }), "runtime plan")
        << what;
    EXPECT_EQ(journal().cycle(cycle.id)->state, JournalState::received) << what;
  }
  journal().stageRuntime(cycle.id, plan, true);
  EXPECT_EQ(journal().cycle(cycle.id)->runtimePlan, plan);  // stored whole
}

TEST_F(DistributorJournalTest, TheFrozenMessageIsSentOnce) {
  const auto cycle = frozen();
  EXPECT_EQ(cycle.accountNames, (std::map<std::string, std::string>{{"acc-a", "A 号"}, {"acc-b", "B 号"}}));
  EXPECT_EQ(journal().markSending(cycle.id), commandsOf(cycle));
  EXPECT_EQ(journalRefusal([&] { journal().markSending(cycle.id); }), "send already started");
  journal().finishSending(cycle.id, true);
  EXPECT_EQ(journalRefusal([&] { journal().finishSending(cycle.id, false); }), "send state");
  EXPECT_EQ(journal().cycle(cycle.id)->state, JournalState::sent);
}

TEST_F(DistributorJournalTest, StagingReplacesTheGroupsOlderWaitingPlansUnlessTheyArePreserved) {
  const auto stage = [&](const DistributorCycleRecord& c, bool preserve) {
    journal().stageRuntime(c.id, journalFx::planMessage(c.group, c.period, c.planID), preserve);
  };
  const auto a = accepted("a");
  const auto b = accepted("b");
  const auto other = accepted("x", "g2");
  stage(a, false);
  stage(b, true);
  stage(other, false);
  EXPECT_EQ(journal().waitingCycles("g1").size(), 2u);
  const auto c = accepted("c");
  stage(c, true);
  EXPECT_EQ(journal().waitingCycles("g1").size(), 3u);

  const auto d = accepted("d");
  stage(d, false);
  for (const auto& replaced : {a, b, c}) {
    const auto after = *journal().cycle(replaced.id);
    EXPECT_EQ(after.state, JournalState::notSent);
    EXPECT_EQ(after.note, "已有更新计划，旧计划未执行");
    EXPECT_FALSE(after.runtimePlan);
  }
  ASSERT_EQ(journal().waitingCycles("g1").size(), 1u);
  EXPECT_EQ(journal().waitingCycles("g1").front().id, d.id);
  EXPECT_EQ(journal().cycle(other.id)->state, JournalState::runtimeWaiting);

  EXPECT_TRUE(journal().expireWaiting(d.id, "计划已过期"));
  EXPECT_TRUE(journal().cycle(d.id)->runtimePlan);  // an expired plan keeps its message
  EXPECT_FALSE(journal().expireWaiting(d.id, "计划已过期"));
}

TEST_F(DistributorJournalTest, RecoverySettlesInterruptedCyclesWithoutSendingAndLeavesTheRest) {
  std::map<std::string, std::string> idOf;
  for (const auto state : kJournalStates) {
    if (state == JournalState::runtimeInterrupted) continue;  // made by recovery itself, below
    const auto cycle = cycleIn(state, "plan-" + std::string(state));
    ASSERT_TRUE(journal().beginPlanReceipt(cycle.id));
    idOf[std::string(state)] = cycle.id;
  }
  const auto before = journal().cycles();
  clock_.setWallTime(kit::Instant::fromSince2001(900));
  reopen();
  journal().recover();

  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"received", {"not_sent", "上次运行中断，未发送且不自动补发"}},
      {"prepared", {"not_sent", "上次运行中断，未发送且不自动补发"}},
      {"send_started", {"delivery_unknown", "上次运行在发送期间中断，不自动重发"}},
      {"runtime_processing", {"runtime_interrupted", "执行期间中断，请查看管理中心账本，不自动重发"}},
  };
  for (const auto& old : before) {
    SCOPED_TRACE(old.state);
    const auto now = *journal().cycle(old.id);
    EXPECT_EQ(now.planReceiptState, "sending");
    if (const auto found = expected.find(old.state); found != expected.end()) {
      EXPECT_EQ(now.state, found->second.first);
      EXPECT_EQ(now.note, found->second.second);
      EXPECT_EQ(now.updatedAt, kit::Instant::fromSince2001(900));
      auto same = now;
      same.state = old.state;
      same.note = old.note;
      same.updatedAt = old.updatedAt;
      EXPECT_EQ(same, old);  // no other field changes
    } else {
      EXPECT_EQ(now, old);  // runtime_waiting among them
    }
  }
  EXPECT_EQ(journalRefusal([&] { journal().markSending(idOf["send_started"]); }), "send already started");
  EXPECT_EQ(journal().waitingCycles("g1").size(), 1u);

  const auto settled = journal().cycles();
  clock_.setWallTime(kit::Instant::fromSince2001(950));
  journal().recover();
  EXPECT_EQ(journal().cycles(), settled);
}

// ---- The plan-receipt outbox --------------------------------------------------------------------------

TEST_F(DistributorJournalTest, APlanReceiptIsQueuedOnceAndHandedOutUntilAcknowledged) {
  const auto receipt = journalFx::planReceiptMessage("plan-1", "1001");
  EXPECT_FALSE(journal().enqueueResult(receipt, "g1", "plan-1"));  // no cycle
  EXPECT_EQ(rawText("SELECT count(*) FROM result_outbox"), "0");

  const auto cycle = cycleIn(JournalState::sent);
  clock_.setWallTime(kit::Instant::fromSince2001(300));
  EXPECT_TRUE(journal().enqueueResult(receipt, "g1", "plan-1"));
  auto other = receipt;
  other.data["state"] = "changed";
  EXPECT_FALSE(journal().enqueueResult(other, "g1", "plan-1"));
  const auto marked = *journal().cycle(cycle.id);
  EXPECT_EQ(marked.planReceiptState, "sending");
  EXPECT_EQ(marked.updatedAt, cycle.updatedAt);
  EXPECT_EQ(marked.state, JournalState::sent);

  const auto first = journal().pendingResults("g1");
  ASSERT_EQ(first.size(), 1u);
  const auto receiptID = first.front().data.at("receipt_id").string();
  ASSERT_TRUE(receiptID);
  EXPECT_EQ(kit::Uuid::parse(*receiptID)->upperString(), *receiptID);
  auto withoutID = first.front();
  withoutID.data.erase("receipt_id");
  EXPECT_EQ(withoutID, receipt);
  reopen();
  EXPECT_EQ(journal().pendingResults("g1"), first);  // the same receipt_id, again and again
  EXPECT_TRUE(journal().pendingResults("g2").empty());

  EXPECT_FALSE(journal().acknowledgeResult(*receiptID, "g2"));
  EXPECT_FALSE(journal().acknowledgeResult("00000000-0000-4000-8000-000000000000", "g1"));
  EXPECT_EQ(journal().pendingResults("g1").size(), 1u);
  EXPECT_EQ(journal().acknowledgeResult(*receiptID, "g1"), "plan-1");
  EXPECT_FALSE(journal().acknowledgeResult(*receiptID, "g1"));
  EXPECT_TRUE(journal().pendingResults("g1").empty());
  EXPECT_EQ(journal().cycle(cycle.id)->planReceiptState, "sent");
  EXPECT_EQ(journal().cycle(cycle.id)->updatedAt, cycle.updatedAt);
  EXPECT_FALSE(journal().enqueueResult(receipt, "g1", "plan-1"));  // "sent" is final
  EXPECT_EQ(rawText("SELECT count(*) FROM result_outbox"), "0");
}

TEST_F(DistributorJournalTest, PlanReceiptStatesMoveAsTheirTableSays) {
  const auto cycle = accepted();
  EXPECT_TRUE(journal().beginPlanReceipt(cycle.id));
  EXPECT_FALSE(journal().beginPlanReceipt(cycle.id));
  EXPECT_FALSE(journal().beginPlanReceipt("NO-SUCH-ID"));
  journal().finishPlanReceipt(cycle.id, false);
  EXPECT_EQ(journal().cycle(cycle.id)->planReceiptState, "failed");
  journal().finishPlanReceipt(cycle.id, true);  // not "sending": nothing
  EXPECT_EQ(journal().cycle(cycle.id)->planReceiptState, "failed");
  EXPECT_FALSE(journal().beginPlanReceipt(cycle.id));

  // "failed" and "sending" without a row are queued; an acknowledgement ends either as "sent".
  EXPECT_TRUE(journal().enqueueResult(journalFx::planReceiptMessage("plan-1", "1001"), "g1", "plan-1"));
  EXPECT_EQ(journal().cycle(cycle.id)->planReceiptState, "sending");
  const auto second = accepted("plan-2");
  ASSERT_TRUE(journal().beginPlanReceipt(second.id));
  EXPECT_TRUE(journal().enqueueResult(journalFx::planReceiptMessage("plan-2", "1001"), "g1", "plan-2"));
  const auto pending = journal().pendingResults("g1");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].data.at("plan_id").string(), "plan-1");
  EXPECT_EQ(journal().acknowledgeResult(*pending[1].data.at("receipt_id").string(), "g1"), "plan-2");
  EXPECT_EQ(journal().cycle(second.id)->planReceiptState, "sent");
  journal().finishPlanReceipt(second.id, false);
  EXPECT_EQ(journal().cycle(second.id)->planReceiptState, "sent");
}

TEST_F(DistributorJournalTest, AResendHandsOutTheHundredOldestReceiptsWithTheirIds) {
  journal();
  {
    auto db = raw();
    kit::sqlite::Transaction transaction(db);
    for (int i = 0; i < 150; ++i) {
      DistributorCycleRecord record{.id = kit::Uuid::random().upperString(),
                                    .group = "g1",
                                    .planID = "plan-" + std::to_string(i),
                                    .period = "1001",
                                    .state = "sent",
                                    .commands = std::nullopt,
                                    .runtimePlan = std::nullopt,
                                    .planReceiptState = std::nullopt,
                                    .accountNames = std::nullopt,
                                    .note = "n",
                                    .createdAt = kJournalStart,
                                    .updatedAt = kJournalStart};
      db.prepare("INSERT INTO cycles VALUES (?1,?2,?3,?4)")
          .bindText(1, record.id)
          .bindText(2, record.group)
          .bindText(3, record.planID)
          .bindText(4, encodeCycleBody(record))
          .run();
    }
    transaction.commit();
  }
  for (int i = 0; i < 150; ++i) {
    const std::string plan = "plan-" + std::to_string(i);
    ASSERT_TRUE(journal().enqueueResult(journalFx::planReceiptMessage(plan, "1001"), "g1", plan));
  }
  const auto pending = journal().pendingResults("g1");
  ASSERT_EQ(pending.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    const auto& message = pending[static_cast<std::size_t>(i)];
    EXPECT_EQ(message.data.at("plan_id").string(), "plan-" + std::to_string(i));
    const std::string plan = "plan-" + std::to_string(i);
    EXPECT_EQ(message.data.at("receipt_id").string(),
              rawText("SELECT receipt_id FROM result_outbox WHERE plan_id=?", plan));
  }
  EXPECT_EQ(
      rawText("SELECT count(*) FROM result_outbox WHERE json_extract(body,'$.data.receipt_id') IS NOT NULL"),
      "0");
  for (const auto& message : pending)
    ASSERT_TRUE(journal().acknowledgeResult(*message.data.at("receipt_id").string(), "g1"));
  const auto rest = journal().pendingResults("g1");
  ASSERT_EQ(rest.size(), 50u);
  EXPECT_EQ(rest.front().data.at("plan_id").string(), "plan-100");
}

// ---- Scheduler receipts -------------------------------------------------------------------------------

TEST_F(DistributorJournalTest, AReceiptIsStoredOnlyForTheCommandsSentToItsNodeAndAccount) {
  const auto cycle = frozen();
  const auto good = journalFx::receiptMessage(cycle, "s1", "acc-a", {"c1", "c2"}, 41);
  using Change = std::function<void(hub::HubMessage&)>;
  const auto items = [](std::vector<hub::JSONValue> list) {
    return hub::JSONValue(hub::JSONValue::Array(list));
  };
  const struct {
    const char* what;
    Change change;
    std::string node;  // the node the caller names
    std::string refusal;
  } cases[] = {
      {"the account in other letter case", [](hub::HubMessage& m) { m.data["account_id"] = "AcC-A"; }, "s1",
       ""},
      {"fewer commands than were sent",
       [&](hub::HubMessage& m) {
         m.data["items"] = items({hub::JSONValue::object({{"command_id", "c2"}})});
       },
       "s1", ""},
      {"another node than the envelope's", {}, "s2", "wrongSource"},
      {"no envelope node", [](hub::HubMessage& m) { m.node.reset(); }, "s1", "wrongSource"},
      {"another role", [](hub::HubMessage& m) { m.role = "distributor"; }, "s1", "wrongSource"},
      {"another type", [](hub::HubMessage& m) { m.type = "status"; }, "s1", "wrongSource"},
      {"no id", [](hub::HubMessage& m) { m.id.reset(); }, "s1", "wrongSource"},
      {"no group", [](hub::HubMessage& m) { m.group.reset(); }, "s1", "wrongSource"},
      {"another group", [](hub::HubMessage& m) { m.group = "g2"; }, "s1", "wrongSource"},
      {"another period", [](hub::HubMessage& m) { m.period = "1002"; }, "s1", "wrongSource"},
      {"no period", [](hub::HubMessage& m) { m.period.reset(); }, "s1", "wrongSource"},
      {"no cycle id", [](hub::HubMessage& m) { m.data.erase("cycle_id"); }, "s1", "wrongSource"},
      {"an unknown cycle", [](hub::HubMessage& m) { m.data["cycle_id"] = "NO-SUCH-CYCLE"; }, "s1",
       "wrongSource"},
      {"no account", [](hub::HubMessage& m) { m.data.erase("account_id"); }, "s1", "wrongSource"},
      {"an account without commands", [](hub::HubMessage& m) { m.data["account_id"] = "acc-z"; }, "s1",
       "wrongSource"},
      {"the account's commands went to another node",
       [](hub::HubMessage& m) { m.data["account_id"] = "acc-c"; }, "s1", "wrongSource"},
      {"another account's command",
       [&](hub::HubMessage& m) {
         m.data["items"] = items({hub::JSONValue::object({{"command_id", "c3"}})});
       },
       "s1", "wrongSource"},
      {"another node's command",
       [&](hub::HubMessage& m) {
         m.data["items"] = items({hub::JSONValue::object({{"command_id", "c4"}})});
       },
       "s1", "wrongSource"},
      {"one command twice",
       [&](hub::HubMessage& m) {
         m.data["items"] = items({hub::JSONValue::object({{"command_id", "c1"}}),
                                  hub::JSONValue::object({{"command_id", "c1"}})});
       },
       "s1", "wrongSource"},
      {"an item without a command id",
       [&](hub::HubMessage& m) {
         m.data["items"] = items(
             {hub::JSONValue::object({{"command_id", "c1"}}), hub::JSONValue::object({{"odd_no", "1"}})});
       },
       "s1", "wrongSource"},
      {"state frozen", [](hub::HubMessage& m) { m.data["state"] = "frozen"; }, "s1", "receipt state/items"},
      {"state submitting", [](hub::HubMessage& m) { m.data["state"] = "submitting"; }, "s1",
       "receipt state/items"},
      {"no state", [](hub::HubMessage& m) { m.data.erase("state"); }, "s1", "receipt state/items"},
      {"empty items", [&](hub::HubMessage& m) { m.data["items"] = items({}); }, "s1", "receipt state/items"},
      {"no items", [](hub::HubMessage& m) { m.data.erase("items"); }, "s1", "receipt state/items"},
      {"items not an array", [](hub::HubMessage& m) { m.data["items"] = "c1"; }, "s1", "receipt state/items"},
  };
  std::int64_t id = 100;
  for (const auto& c : cases) {
    auto message = good;
    if (c.change) c.change(message);
    message.id = message.id ? std::optional(++id) : std::nullopt;
    const auto before = rawText("SELECT count(*) FROM receipts");
    EXPECT_EQ(journalRefusal([&] { journal().appendReceipt(message, c.node); }), c.refusal) << c.what;
    const auto after = rawText("SELECT count(*) FROM receipts");
    EXPECT_EQ(std::stoi(after) - std::stoi(before), c.refusal.empty() ? 1 : 0) << c.what;
  }
  for (const char* state :
       {"receipt_success", "explicit_failure", "pending_manual", "not_sent", "abandoned", "manual_success"}) {
    auto message = good;
    message.data["state"] = state;
    message.id = ++id;
    EXPECT_NO_THROW(journal().appendReceipt(message, "s1")) << state;
  }
  try {
    journal().appendReceipt(journalFx::receiptMessage(cycle, "s1", "acc-a", {"c3"}, 9), "s1");
  } catch (const DistributorWireError& error) {
    EXPECT_EQ(error.errorDescription(), "消息不属于当前主体、期号或已配对的程序。");
  }
}

TEST_F(DistributorJournalTest, AReceiptNeedsAFrozenCycleAndIsStoredOnceInArrivalOrder) {
  const auto runtime = cycleIn(JournalState::runtimeProcessing, "runtime");
  EXPECT_EQ(journalRefusal([&] {
              journal().appendReceipt(journalFx::receiptMessage(runtime, "s1", "acc-a", {"c1"}, 1), "s1");
            }),
            "wrongSource");
  // A receipt for a cycle that is not frozen yet is refused, and accepted once it is.
  const auto cycle = accepted();
  EXPECT_EQ(journalRefusal([&] {
              journal().appendReceipt(journalFx::receiptMessage(cycle, "s1", "acc-a", {"c1"}, 0), "s1");
            }),
            "wrongSource");
  journal().freeze(cycle.id, commandsOf(cycle), {});
  const auto first = journalFx::receiptMessage(cycle, "s1", "acc-a", {"c1"}, -5);
  const auto second = journalFx::receiptMessage(cycle, "s2", "acc-c", {"c4"}, 3);
  journal().appendReceipt(first, "s1");
  journal().appendReceipt(second, "s2");
  auto repeat = first;
  repeat.data["message"] = "delivered again";
  journal().appendReceipt(repeat, "s1");
  EXPECT_EQ(journal().receipts(cycle.id), (std::vector<hub::HubMessage>{first, second}));
  EXPECT_EQ(rawText("SELECT group_id || '/' || message_id FROM receipts ORDER BY rowid"), "g1/-5|g1/3");
  EXPECT_TRUE(journal().receipts(runtime.id).empty());
  EXPECT_EQ(journal().cycle(cycle.id)->state, JournalState::prepared);  // the cycle itself is not changed
}

// ---- History ------------------------------------------------------------------------------------------

TEST_F(DistributorJournalTest, TheHistoryReadsTheNewestCyclesAndTheirReceipts) {
  EXPECT_EQ(journalRefusal([&] { DistributorJournal::presentation(file()); }), "history read");
  EXPECT_FALSE(std::filesystem::exists(file()));

  const auto older = frozen("older");
  const auto newer = frozen("newer");
  const auto olderReceipt = journalFx::receiptMessage(older, "s1", "acc-a", {"c1"}, 1);
  const auto newerFirst = journalFx::receiptMessage(newer, "s1", "acc-b", {"c3"}, 2);
  const auto newerSecond = journalFx::receiptMessage(newer, "s1", "acc-a", {"c1", "c2"}, 3);
  journal().appendReceipt(newerFirst, "s1");
  journal().appendReceipt(olderReceipt, "s1");
  journal().appendReceipt(newerSecond, "s1");

  const auto one = DistributorJournal::presentation(file(), 0);
  ASSERT_EQ(one.cycles.size(), 1u);
  EXPECT_EQ(one.cycles.front(), *journal().cycle(newer.id));
  EXPECT_EQ(one.receipts, (std::vector<hub::HubMessage>{newerFirst, newerSecond}));
  EXPECT_EQ(DistributorJournal::presentation(file(), -3).cycles.size(), 1u);

  const auto all = DistributorJournal::presentation(file());
  ASSERT_EQ(all.cycles.size(), 2u);
  EXPECT_EQ(all.cycles[0].id, newer.id);
  EXPECT_EQ(all.cycles[1].id, older.id);
  EXPECT_EQ(all.receipts, (std::vector<hub::HubMessage>{newerFirst, olderReceipt, newerSecond}));

  journal_.reset();  // the writer gone, its side files cleaned up
  EXPECT_EQ(DistributorJournal::presentation(file()).cycles.size(), 2u);
}

// The history read's own connection runs beside the writer: neither fails the other, and every read
// sees whole two-table changes.
TEST_F(DistributorJournalTest, TheHistoryReadsWhileTheWriterCommits) {
  journal();
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<bool> stopped{false};
  std::string failure;
  std::thread reader([&] {
    try {
      while (!done) {
        const auto seen = DistributorJournal::presentation(file(), 50);
        for (std::size_t i = 1; i < seen.cycles.size(); ++i) {
          if (seen.cycles[i - 1].planID <= seen.cycles[i].planID) throw std::runtime_error("order");
        }
        ++reads;
      }
    } catch (const std::exception& error) {
      failure = error.what();
    }
    stopped = true;
  });
  for (int i = 0; i < 120; ++i) {
    char plan[16];
    std::snprintf(plan, sizeof plan, "p%04d", i);
    const auto cycle = cycleIn(JournalState::sent, plan);
    ASSERT_TRUE(journal().enqueueResult(journalFx::planReceiptMessage(plan, "1001"), "g1", plan));
    journal().appendReceipt(journalFx::receiptMessage(cycle, "s1", "acc-a", {"c1"}, i), "s1");
    if (i % 10 == 0) journal_.reset();  // the writer's connection closes and reopens too
  }
  while (reads < 3 && !stopped) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(DistributorJournal::presentation(file()).cycles.size(), 120u);
}

TEST_F(DistributorJournalTest, TheHistoryReadRunsOnTheBlockingPool) {
  frozen();
  boost::asio::io_context io;
  boost::asio::thread_pool pool(1);
  std::optional<DistributorJournalPresentation> result;
  asio::co_spawn(io, DistributorJournal::presentationOn(pool.get_executor(), file()),
                 [&](std::exception_ptr error, DistributorJournalPresentation value) {
                   EXPECT_FALSE(error);
                   result = std::move(value);
                 });
  io.run();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->cycles.size(), 1u);
}

}  // namespace
}  // namespace orv::distributor
