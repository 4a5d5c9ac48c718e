#include "scheduler/SchedulerLedger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kit/VirtualClock.h"
#include "scheduler/SchedulerError.h"
#include "support/TempDir.h"

namespace orv::scheduler {
namespace {

const kit::Instant kLedgerStart = kit::Instant::fromSince2001(819'000'000.5);

SchedulerCommand ledgerCommand(std::string id, std::string account = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F") {
  return SchedulerCommand{std::move(id), "调度器", std::move(account), "orvane20", "sum.5", "5", "10", "10", "A",
                          "1.95", "0.5"};
}

SchedulerBatch ledgerBatch(std::vector<std::string> ids, kit::Instant now = kLedgerStart) {
  std::vector<SchedulerCommand> commands;
  for (auto& id : ids) commands.push_back(ledgerCommand(std::move(id)));
  return SchedulerBatch::create("U", "3300001", "cycle-1", "plan-1", std::move(commands), now);
}

std::optional<SchedulerError::Kind> ledgerErrorOf(auto&& call) {
  try {
    call();
    return std::nullopt;
  } catch (const SchedulerError& error) {
    return error.kind();
  }
}

class SchedulerLedgerTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "Users" / "U1" / "scheduler.sqlite"; }
  SchedulerLedger open() { return SchedulerLedger(file(), clock_); }

  // One number of a query on a second connection.
  std::int64_t count(kit::sqlite::Sql sql) {
    auto db = kit::sqlite::Database::open(file());
    auto statement = db.prepare(sql);
    statement.step();
    return statement.columnInt64(0);
  }
  std::vector<std::string> receiptBodies(const std::string& batchID) {
    auto db = kit::sqlite::Database::open(file());
    auto statement = db.prepare("SELECT body FROM receipt_items WHERE batch_id=? ORDER BY id");
    statement.bindText(1, batchID);
    std::vector<std::string> out;
    while (statement.step()) out.push_back(statement.columnText(0));
    return out;
  }

  test::TempDir dir_;
  kit::VirtualClock clock_{kLedgerStart};
};

TEST_F(SchedulerLedgerTest, OpeningMakesAPrivateFolderFileAndSixTablesAndKeepsRows) {
  {
    SchedulerLedger ledger = open();
    EXPECT_TRUE(ledger.freeze(ledgerBatch({"C1"})));
  }
  struct stat info {};
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('frozen_commands', "
                  "'submission_attempts', 'receipt_items', 'manual_actions', 'quota_requests', 'preferences')"),
            6);
  auto db = kit::sqlite::Database::open(file());
  EXPECT_EQ(db.journalMode(), "wal");

  SchedulerLedger reopened = open();
  EXPECT_EQ(reopened.batches().size(), 1u);
  EXPECT_TRUE(reopened.contains("C1"));
}

TEST_F(SchedulerLedgerTest, PreferencesAreOneRowWithoutTokens) {
  SchedulerLedger ledger = open();
  EXPECT_EQ(ledger.preferences(), SchedulerPreferences());
  SchedulerPreferences p;
  p.groups.push_back(SchedulerGroup{.id = "U", .host = "hub", .token = "tok-secret"});
  p.cursors["U"] = 7;
  ledger.save(p);
  p.cursors["U"] = 8;
  ledger.save(p);
  EXPECT_EQ(count("SELECT count(*) FROM preferences"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM preferences WHERE instr(body, 'tok-secret') > 0"), 0);
  const auto read = ledger.preferences();
  EXPECT_EQ(read.cursors.at("U"), 8);
  EXPECT_EQ(read.groups.at(0).token, "");

  // A newer program's member beside ours survives a save; a member of ours that is now absent goes.
  {
    auto db = kit::sqlite::Database::open(file());
    auto statement = db.prepare("SELECT body FROM preferences WHERE id='settings'");
    statement.step();
    auto document = kit::json::parse(statement.columnText(0));
    document.set("newerSetting", kit::json::Value("kept"));
    document.set("presets", kit::json::Value("not ours any more"));
    auto update = db.prepare("UPDATE preferences SET body = ?");
    update.bindText(1, kit::json::write(document));
    update.run();
  }
  p.cursors["U"] = 9;
  ledger.save(p);
  {
    auto db = kit::sqlite::Database::open(file());
    auto statement = db.prepare("SELECT body FROM preferences WHERE id='settings'");
    statement.step();
    const auto document = kit::json::parse(statement.columnText(0));
    EXPECT_EQ(document.at("newerSetting").asString(), "kept");
    EXPECT_EQ(document.find("presets"), nullptr);
  }
  EXPECT_EQ(ledger.preferences().cursors.at("U"), 9);

  // A stored document without "cursors" fails the read with the JSON error.
  auto db = kit::sqlite::Database::open(file());
  db.exec("UPDATE preferences SET body = '{\"groups\":[],\"assignments\":{},\"manuallyLoggedOut\":[]}'");
  EXPECT_THROW(ledger.preferences(), kit::json::Error);
}

TEST_F(SchedulerLedgerTest, QuotaRequestsAreAcceptedOncePerGroup) {
  SchedulerLedger ledger = open();
  EXPECT_TRUE(ledger.acceptQuotaRequest("U", "R1"));
  EXPECT_FALSE(ledger.acceptQuotaRequest("U", "R1"));
  EXPECT_TRUE(ledger.acceptQuotaRequest("V", "R1"));
  EXPECT_EQ(count("SELECT count(*) FROM quota_requests"), 2);
}

TEST_F(SchedulerLedgerTest, FreezeStoresABatchWithItsCommandsOnceOnly) {
  SchedulerLedger ledger = open();
  const auto first = ledgerBatch({"C1", "C2"});
  EXPECT_TRUE(ledger.freeze(first));
  EXPECT_EQ(count("SELECT count(*) FROM frozen_commands"), 2);
  EXPECT_EQ(ledger.batch(first.id), first);
  EXPECT_TRUE(ledger.contains("C2"));
  EXPECT_FALSE(ledger.contains("C3"));

  const auto overlapping = ledgerBatch({"C3", "C2"});
  EXPECT_FALSE(ledger.freeze(overlapping));
  EXPECT_FALSE(ledger.contains("C3"));
  EXPECT_EQ(ledger.batch(overlapping.id), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM frozen_commands"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM submission_attempts"), 1);
  // The connection is usable after the refusal (no transaction left open).
  EXPECT_TRUE(ledger.freeze(ledgerBatch({"C3"})));
}

TEST_F(SchedulerLedgerTest, BatchesListTheLastWrittenFirst) {
  SchedulerLedger ledger = open();
  const auto a = ledgerBatch({"A1"});
  const auto b = ledgerBatch({"B1"});
  const auto c = ledgerBatch({"C1"});
  for (const auto& batch : {a, b, c}) ASSERT_TRUE(ledger.freeze(batch));
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& batch : ledger.batches()) out.push_back(batch.id);
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{c.id, b.id, a.id}));
  auto cleared = a;
  cleared.receiptPending = false;
  ledger.save(cleared);
  EXPECT_EQ(ids(), (std::vector<std::string>{a.id, c.id, b.id}));
  ledger.finish(b.id, "not_sent", "x");
  EXPECT_EQ(ids(), (std::vector<std::string>{b.id, a.id, c.id}));
}

TEST_F(SchedulerLedgerTest, ArmMarksTheBoundaryOnceAndQueuesNoReceipt) {
  SchedulerLedger ledger = open();
  const auto batch = ledgerBatch({"C1"});
  ASSERT_TRUE(ledger.freeze(batch));
  clock_.setWallTime(kLedgerStart.plus(12.25));
  ledger.arm(batch.id);
  const auto armed = *ledger.batch(batch.id);
  EXPECT_TRUE(armed.crossedBoundary);
  EXPECT_EQ(armed.state, "pending_manual");
  EXPECT_EQ(armed.message, "请求已进入发送边界，等待平台回执");
  EXPECT_FALSE(armed.receiptPending);
  EXPECT_EQ(armed.updatedAt, kLedgerStart.plus(12.25).since2001());
  EXPECT_EQ(armed.createdAt, batch.createdAt);
  EXPECT_EQ(ledger.receiptSequence(batch.id), 0);

  EXPECT_EQ(ledgerErrorOf([&] { ledger.arm(batch.id); }), SchedulerError::Kind::alreadySent);
  EXPECT_EQ(ledgerErrorOf([&] { ledger.arm("NO-SUCH-BATCH"); }), SchedulerError::Kind::alreadySent);
  EXPECT_EQ(ledger.batch(batch.id), armed);
}

TEST_F(SchedulerLedgerTest, FinishRecordsTheOutcomeAndOneReceiptRowEachTime) {
  SchedulerLedger ledger = open();
  const auto batch = ledgerBatch({"C1", "C2"});
  ASSERT_TRUE(ledger.freeze(batch));
  EXPECT_EQ(ledgerErrorOf([&] { ledger.finish("NO-SUCH-BATCH", "not_sent", "x"); }), SchedulerError::Kind::storage);
  EXPECT_EQ(count("SELECT count(*) FROM receipt_items"), 0);

  const std::vector<hub::JSONValue> items{
      hub::JSONValue::object({{"command_id", "C2"}, {"odd_no", "N2"}, {"actual_odds", "1.95"}})};
  ledger.finish(batch.id, "receipt_success", "成功", items);
  auto done = *ledger.batch(batch.id);
  EXPECT_EQ(done.state, "receipt_success");
  EXPECT_EQ(done.receiptItems, items);
  EXPECT_TRUE(done.receiptPending);
  const auto firstSequence = ledger.receiptSequence(batch.id);
  EXPECT_GT(firstSequence, 0);
  ledger.finish(batch.id, "abandoned", "人工选择本期放弃");
  EXPECT_TRUE(ledger.batch(batch.id)->receiptItems.empty());
  EXPECT_GT(ledger.receiptSequence(batch.id), firstSequence);

  const auto bodies = receiptBodies(batch.id);
  ASSERT_EQ(bodies.size(), 2u);
  const auto receipt = hub::HubMessage::fromLine(bodies[0]);
  EXPECT_EQ(receipt.type, "receipt");
  EXPECT_EQ(receipt.data.at("state"), hub::JSONValue("receipt_success"));
  EXPECT_EQ(receipt.data.at("items").array()->at(1), items[0]);
  EXPECT_EQ(ledger.receiptSequence("OTHER"), 0);
}

TEST_F(SchedulerLedgerTest, ManualActionsRecordTheActionAndTheUtcSecond) {
  SchedulerLedger ledger = open();
  clock_.setWallTime(kit::Instant::fromSecondsSince1970(1'797'000'000.75));
  ledger.manual("B1", "abandon");
  auto db = kit::sqlite::Database::open(file());
  auto statement = db.prepare("SELECT batch_id, body FROM manual_actions");
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.columnText(0), "B1");
  const auto body = kit::json::parse(statement.columnText(1));
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body.at("action").asString(), "abandon");
  EXPECT_EQ(body.at("at").asString(), "2026-12-11T14:40:00Z");
}

TEST_F(SchedulerLedgerTest, RecoverSettlesOnlyUnfinishedBatches) {
  SchedulerLedger ledger = open();
  const auto frozen = ledgerBatch({"F1"});
  const auto armed = ledgerBatch({"A1"});
  const auto sent = ledgerBatch({"S1"});
  const auto refused = ledgerBatch({"R1"});
  auto submitting = ledgerBatch({"G1"});
  for (const auto& batch : {frozen, armed, sent, refused, submitting}) ASSERT_TRUE(ledger.freeze(batch));
  submitting.state = "submitting";
  ledger.save(submitting);
  ledger.arm(armed.id);
  ledger.arm(sent.id);
  ledger.finish(sent.id, "receipt_success", "ok", {hub::JSONValue::object({{"command_id", "S1"}, {"odd_no", "1"}})});
  ledger.finish(refused.id, "not_sent", "账号未启用或本期不属于此主体");
  const auto sentBefore = *ledger.batch(sent.id);
  const auto refusedBefore = *ledger.batch(refused.id);

  ledger.recover();
  const auto f = *ledger.batch(frozen.id);
  EXPECT_EQ(f.state, "not_sent");
  EXPECT_EQ(f.message, "上次运行中断且尚未发送，未自动重发");
  EXPECT_TRUE(f.receiptPending);
  const auto a = *ledger.batch(armed.id);
  EXPECT_EQ(a.state, "pending_manual");
  EXPECT_EQ(a.message, "上次运行已进入发送边界，重启后请核对平台");
  EXPECT_TRUE(a.crossedBoundary);
  EXPECT_TRUE(a.receiptPending);
  EXPECT_EQ(ledger.batch(submitting.id)->state, "not_sent");
  EXPECT_EQ(ledger.batch(sent.id), sentBefore);
  EXPECT_EQ(ledger.batch(refused.id), refusedBefore);
  EXPECT_EQ(receiptBodies(frozen.id).size(), 1u);
  EXPECT_EQ(receiptBodies(armed.id).size(), 1u);

  // A second activation finds nothing left to settle.
  const auto rows = count("SELECT count(*) FROM receipt_items");
  ledger.recover();
  EXPECT_EQ(count("SELECT count(*) FROM receipt_items"), rows);
  EXPECT_EQ(ledger.batch(armed.id), a);
}

TEST_F(SchedulerLedgerTest, RecoveryKeepsAPendingManualOutcomeWithItsOrderNumbers) {
  // An unclear answer after the boundary: the sender recorded "pending_manual" with the platform's
  // order numbers. Activating twice must neither empty the items nor queue more receipts.
  SchedulerLedger ledger = open();
  const auto batch = ledgerBatch({"C1"});
  ASSERT_TRUE(ledger.freeze(batch));
  ledger.arm(batch.id);
  const std::vector<hub::JSONValue> items{hub::JSONValue::object({{"command_id", "C1"}, {"odd_no", "ORDER-77"}})};
  ledger.finish(batch.id, "pending_manual", "平台回执不完整，请核对平台", items);
  const auto before = *ledger.batch(batch.id);
  const auto sequence = ledger.receiptSequence(batch.id);

  for (int activation = 0; activation < 2; ++activation) {
    SchedulerLedger reopened = open();
    reopened.recover();
  }
  SchedulerLedger reopened = open();
  EXPECT_EQ(reopened.batch(batch.id), before);
  EXPECT_EQ(reopened.batch(batch.id)->receiptItems, items);
  EXPECT_EQ(reopened.receiptSequence(batch.id), sequence);
  EXPECT_EQ(receiptBodies(batch.id).size(), 1u);
}

TEST_F(SchedulerLedgerTest, AnUnreadableBodyFailsTheListAndRecovery) {
  SchedulerLedger ledger = open();
  ASSERT_TRUE(ledger.freeze(ledgerBatch({"C1"})));
  auto db = kit::sqlite::Database::open(file());
  db.exec("INSERT INTO submission_attempts VALUES ('X', '{\"id\":\"X\"}')");
  EXPECT_THROW(ledger.batches(), kit::json::Error);
  EXPECT_THROW(ledger.recover(), kit::json::Error);
  EXPECT_THROW(ledger.batch("X"), kit::json::Error);
}

TEST_F(SchedulerLedgerTest, AWriterHoldingTheLockFailsFreezeAndFinishAsStorageInRealTime) {
  SchedulerLedger ledger = open();
  const auto batch = ledgerBatch({"C1"});
  ASSERT_TRUE(ledger.freeze(batch));
  auto other = kit::sqlite::Database::open(file(), kit::sqlite::OpenOptions{.busyTimeout = std::chrono::milliseconds(0)});
  kit::sqlite::Transaction hold(other, kit::sqlite::Transaction::Mode::immediate);
  EXPECT_EQ(ledgerErrorOf([&] { ledger.freeze(ledgerBatch({"C2"})); }), SchedulerError::Kind::storage);
  EXPECT_EQ(ledgerErrorOf([&] { ledger.finish(batch.id, "not_sent", "x"); }), SchedulerError::Kind::storage);
  hold.rollback();
  // Nothing of the failed calls was written, and the ledger goes on.
  EXPECT_FALSE(ledger.contains("C2"));
  EXPECT_EQ(ledger.batch(batch.id)->state, "frozen");
  EXPECT_EQ(ledger.receiptSequence(batch.id), 0);
  ledger.arm(batch.id);
  EXPECT_TRUE(ledger.batch(batch.id)->crossedBoundary);
}

}  // namespace
}  // namespace orv::scheduler
