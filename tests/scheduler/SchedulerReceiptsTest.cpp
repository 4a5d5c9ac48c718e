#include "SchedulerCommandPathFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerReceiptsTest = SchedulerCommandPathFixture;
using SchedulerIntakeTest = SchedulerCommandPathFixture;
using SchedulerManualTest = SchedulerCommandPathFixture;
using Kind = SchedulerError::Kind;
namespace State = SchedulerBatchState;

// ---- Receipt flushing ----

TEST_F(SchedulerReceiptsTest, AnEmbeddedReceiptNamesTheGroupTheNodeAndItsReceiptRow) {
  start(true);
  const auto batch = freezeA({cmdCommand("c-1", kSmodelA, "orvane20", "5", "1.95", "node-7")});
  model->ledger()->finish(batch.id, std::string(State::notSent), "未发送");
  model->ledger()->finish(batch.id, std::string(State::abandoned), "人工选择本期放弃");
  run(model->flushReceipts("U"));
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].group, "U");
  EXPECT_EQ(receipts[0].role, "scheduler");
  EXPECT_EQ(receipts[0].node, "node-7");
  EXPECT_EQ(receipts[0].id, -model->ledger()->receiptSequence(batch.id));
  EXPECT_EQ(receipts[0].data.at("state"), hub::JSONValue("abandoned"));
  EXPECT_FALSE(stored(batch.id).receiptPending);
  // Nothing pending: one empty pass.
  run(model->flushReceipts("U"));
  EXPECT_EQ(receipts.size(), 1u);
}

// Two finishes under one clock reading: the receipt row tells the newer one apart, so it stays
// pending and leaves in the next pass.
TEST_F(SchedulerReceiptsTest, AReceiptFinishedAgainUnderTheSameClockReadingStaysPending) {
  start(true);
  const auto batch = freezeA();
  model->ledger()->finish(batch.id, std::string(State::notSent), "第一次");
  bool again = true;
  onReceipt = [&](const hub::HubMessage&) {
    if (!again) return;
    again = false;
    model->ledger()->finish(batch.id, std::string(State::abandoned), "第二次");  // the clock has not moved
  };
  run(model->flushReceipts("U"));
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_EQ(receipts[0].data.at("message"), hub::JSONValue("第一次"));
  EXPECT_EQ(receipts[1].data.at("message"), hub::JSONValue("第二次"));
  EXPECT_FALSE(stored(batch.id).receiptPending);
}

// A receipt the receiver keeps refusing keeps its mark without holding back the group's others.
TEST_F(SchedulerReceiptsTest, ARefusedReceiptDoesNotHoldBackTheOthers) {
  start(true);
  const auto refused = freezeA();
  const auto other = freezeA();
  model->ledger()->finish(refused.id, std::string(State::notSent), "x");
  model->ledger()->finish(other.id, std::string(State::notSent), "y");
  model->localReceipt = [&](hub::HubMessage message) -> asio::awaitable<void> {
    if (message.id == -model->ledger()->receiptSequence(refused.id)) throw kit::Error("journal", "拒收");
    receipts.push_back(message);
    co_return;
  };
  run(model->flushReceipts("U"));
  EXPECT_EQ(receipts.size(), 1u);
  EXPECT_TRUE(stored(refused.id).receiptPending);
  EXPECT_FALSE(stored(other.id).receiptPending);

  // No hook: the marks stay; a group of its own is left alone.
  model->ledger()->finish(other.id, std::string(State::abandoned), "z");
  model->localReceipt = nullptr;
  run(model->flushReceipts("U"));
  EXPECT_TRUE(stored(other.id).receiptPending);
}

TEST_F(SchedulerReceiptsTest, OverTheHubAGroupWithoutAClientKeepsItsReceipts) {
  start(false);
  const auto batch = freezeA();
  model->ledger()->finish(batch.id, std::string(State::notSent), "x");
  run(model->flushReceipts("U"));
  EXPECT_TRUE(stored(batch.id).receiptPending);
  EXPECT_TRUE(hub.sent.empty());
  model->clients().emplace("U", hubClient("U"));
  run(model->flushReceipts("U"));
  ASSERT_EQ(hub.sent.size(), 1u);
  EXPECT_EQ(hub.sent[0].type, "receipt");
  EXPECT_FALSE(stored(batch.id).receiptPending);
}

// ---- Command intake ----

TEST_F(SchedulerIntakeTest, CommandsBecomeOneBatchPerAccountAndProductRunInProductOrder) {
  start(true);
  const auto message = cmdMessage({cmdCommand("c-2", kSmodelA, "orvane_disk", "6"), cmdCommand("c-1", kSmodelA, "orvane20", "5"),
                                   cmdCommand("c-3", kSmodelB, "orvane20", "7"),
                                   cmdCommand("c-4", kSmodelA, "orvane20", "8", "2", "other-node")});
  run(model->submitLocal(message, "local-executor"));
  EXPECT_EQ(requests, (std::vector<std::string>{"orvane20 3300001 5=10@1.95", "orvane_disk 3300001 6=10@1.95"}));
  EXPECT_FALSE(model->ledger()->contains("c-4"));
  const auto batches = model->ledger()->batches();
  ASSERT_EQ(batches.size(), 3u);
  for (const auto& batch : batches) {
    if (batch.commands[0].account_id == kSmodelB.rawValue().upperString()) {
      EXPECT_EQ(batch.state, State::notSent);
      EXPECT_EQ(batch.message, "账号未启用或本期不属于此主体");
    } else {
      EXPECT_EQ(batch.state, State::receiptSuccess);
    }
    EXPECT_FALSE(batch.receiptPending);
  }
  EXPECT_EQ(receipts.size(), 3u);

  // The same message again freezes and runs nothing.
  run(model->submitLocal(message, "local-executor"));
  EXPECT_EQ(model->ledger()->batches().size(), 3u);
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(SchedulerIntakeTest, AMessageThatBreaksARuleFreezesNothing) {
  start(true);
  auto repeated = cmdMessage({cmdCommand("c-1", kSmodelA), cmdCommand("c-1", kSmodelA, "orvane_disk")});
  EXPECT_EQ(kindOf([&] { run(model->submitLocal(repeated, "local-executor")); }), Kind::invalidCommand);
  auto fromStrategy = cmdMessage({cmdCommand("c-2", kSmodelA)});
  fromStrategy.role = "strategy";
  EXPECT_EQ(kindOf([&] { run(model->submitLocal(fromStrategy, "local-executor")); }), Kind::invalidCommand);
  auto noGroup = cmdMessage({cmdCommand("c-3", kSmodelA)});
  noGroup.group.reset();
  EXPECT_EQ(kindOf([&] { run(model->submitLocal(noGroup, "local-executor")); }), Kind::invalidCommand);
  auto badEntry = cmdMessage({});
  badEntry.data["commands"] = hub::JSONValue(hub::JSONValue::Array{hub::JSONValue::object({{"node", "local-executor"}})});
  EXPECT_THROW(run(model->submitLocal(badEntry, "local-executor")), std::exception);
  EXPECT_EQ(kindOf([&] { run(model->acceptCommands(cmdMessage({cmdCommand("c-4", kSmodelA)}), "U", "local-executor",
                                                   kit::Uuid::random())); }),
            Kind::invalidCommand);
  model->embedded = false;
  EXPECT_EQ(kindOf([&] { run(model->submitLocal(cmdMessage({cmdCommand("c-5", kSmodelA)}), "local-executor")); }),
            Kind::invalidCommand);
  EXPECT_TRUE(model->ledger()->batches().empty());
  EXPECT_TRUE(requests.empty());
}

// ---- Manual actions ----

TEST_F(SchedulerManualTest, EachActionIsAllowedOnlyFromItsStates) {
  start(true);
  struct Case {
    std::string_view from;
    bool crossed;
    const char* action;
    std::optional<Kind> refused;
    std::string_view to;
  };
  const Case cases[] = {
      {State::frozen, false, "success", Kind::alreadySent, State::frozen},
      {State::frozen, false, "retry", Kind::alreadySent, State::frozen},
      {State::frozen, false, "abandon", std::nullopt, State::abandoned},
      {State::pendingManual, true, "success", std::nullopt, State::manualSuccess},
      {State::pendingManual, true, "retry", Kind::alreadySent, State::pendingManual},
      {State::explicitFailure, true, "retry", Kind::alreadySent, State::explicitFailure},
      {State::notSent, false, "retry", std::nullopt, State::receiptSuccess},
      {State::notSent, false, "success", std::nullopt, State::manualSuccess},
      {State::receiptSuccess, true, "abandon", Kind::alreadySent, State::receiptSuccess},
      {State::manualSuccess, true, "success", Kind::alreadySent, State::manualSuccess},
      {State::abandoned, false, "abandon", std::nullopt, State::abandoned},
      {State::notSent, false, "verify", std::nullopt, State::notSent},
      {State::notSent, false, "delete", Kind::invalidCommand, State::notSent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.action);
    const auto batch = freezeA();
    if (c.crossed) model->ledger()->arm(batch.id);
    if (c.from != State::frozen) model->ledger()->finish(batch.id, std::string(c.from), "之前");
    const auto receiptsBefore = receipts.size();
    if (c.refused) {
      EXPECT_EQ(kindOf([&] { run(model->manual(batch.id, c.action)); }), *c.refused);
    } else {
      run(model->manual(batch.id, c.action));
      EXPECT_GT(receipts.size(), receiptsBefore);
    }
    EXPECT_EQ(stored(batch.id).state, c.to);
  }
  EXPECT_EQ(verifications, 1);
}

TEST_F(SchedulerManualTest, ARunningAccountIsBusyAndAFailedVerificationKeepsItsRecord) {
  start(true);
  const auto batch = freezeA();
  model->runningAccounts.insert(kSmodelA.rawValue().lowerString());
  EXPECT_EQ(kindOf([&] { run(model->manual(batch.id, "abandon")); }), Kind::busy);
  model->runningAccounts.clear();
  verificationFails = true;
  EXPECT_THROW(run(model->manual(batch.id, "verify")), kit::Error);
  EXPECT_EQ(stored(batch.id).state, State::frozen);
  EXPECT_EQ(kindOf([&] { run(model->manual("nope", "verify")); }), Kind::accountUnavailable);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
