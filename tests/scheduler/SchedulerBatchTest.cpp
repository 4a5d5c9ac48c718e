#include "scheduler/SchedulerBatch.h"

#include <gtest/gtest.h>

#include "scheduler/SchedulerError.h"

namespace orv::scheduler {
namespace {

const kit::Instant kBatchTestNow = kit::Instant::fromSince2001(819'000'000.125);

SchedulerCommand batchCommand(std::string id, std::string play = "sum.5", std::string key = "5") {
  return SchedulerCommand{std::move(id), "调度器", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "orvane20",
                          std::move(play), std::move(key), "10", "10", "A", "1.95", "0.5"};
}

SchedulerBatch batchSample() {
  return SchedulerBatch::create("U", "3300001", "cycle-1", "plan-1", {batchCommand("C1"), batchCommand("C2")},
                                kBatchTestNow);
}

bool batchRefused(std::string group, std::string period, std::string cycle, std::string plan,
                  std::vector<SchedulerCommand> commands) {
  try {
    SchedulerBatch::create(std::move(group), std::move(period), std::move(cycle), std::move(plan),
                           std::move(commands), kBatchTestNow);
    return false;
  } catch (const SchedulerError& error) {
    return error.kind() == SchedulerError::Kind::invalidCommand;
  }
}

TEST(SchedulerBatch, CreationStartsFrozenWithTheFirstCommandsAccount) {
  const SchedulerBatch batch = batchSample();
  EXPECT_EQ(batch.id.size(), 36u);
  EXPECT_TRUE(kit::Uuid::parse(batch.id));
  EXPECT_EQ(batch.id, kit::Uuid::parse(batch.id)->upperString());
  EXPECT_EQ(batch.accountID, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(batch.state, "frozen");
  EXPECT_EQ(batch.message, "等待提交");
  EXPECT_FALSE(batch.crossedBoundary);
  EXPECT_FALSE(batch.receiptPending);
  EXPECT_TRUE(batch.receiptItems.empty());
  EXPECT_TRUE(batch.lockedOdds.empty());
  EXPECT_EQ(batch.createdAt, 819'000'000.125);
  EXPECT_EQ(batch.updatedAt, batch.createdAt);
  EXPECT_NE(batchSample().id, batch.id);
}

TEST(SchedulerBatch, CreationRefusesMixedIncompleteOrBadInput) {
  auto otherAccount = batchCommand("C2");
  otherAccount.account_id = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";  // same UUID, other text
  auto otherProduct = batchCommand("C2");
  otherProduct.product = "orvane_disk";
  auto invalid = batchCommand("C2");
  invalid.odds = "0";
  EXPECT_TRUE(batchRefused("U", "1", "c", "p", {batchCommand("C1"), otherAccount}));
  EXPECT_TRUE(batchRefused("U", "1", "c", "p", {batchCommand("C1"), otherProduct}));
  EXPECT_TRUE(batchRefused("U", "1", "c", "p", {batchCommand("C1"), batchCommand("C1")}));
  EXPECT_TRUE(batchRefused("U", "1", "c", "p", {batchCommand("C1"), invalid}));
  EXPECT_TRUE(batchRefused("U", "1", "c", "p", {}));
  EXPECT_TRUE(batchRefused("U", "1", "", "p", {batchCommand("C1")}));
  EXPECT_TRUE(batchRefused("U", "1", "c", "", {batchCommand("C1")}));
  for (const char* period : {"", "1234567890123456789", "12a", " 12", "１"}) {
    EXPECT_TRUE(batchRefused("U", period, "c", "p", {batchCommand("C1")})) << period;
  }
  for (const char* period : {"0", "123456789012345678"}) {
    EXPECT_FALSE(batchRefused("U", period, "c", "p", {batchCommand("C1")})) << period;
  }
  EXPECT_FALSE(batchRefused("", "1", "c", "p", {batchCommand("C1")}));
}

TEST(SchedulerBatch, ReceiptHasOneItemPerCommandInCommandOrder) {
  SchedulerBatch batch = batchSample();
  batch.state = "pending_manual";
  batch.message = "请求已进入发送边界，等待平台回执";
  auto receipt = batch.receipt();
  EXPECT_EQ(receipt.type, "receipt");
  EXPECT_EQ(receipt.period, "3300001");
  EXPECT_EQ(receipt.v, 1);
  EXPECT_FALSE(receipt.group || receipt.role || receipt.node || receipt.id || receipt.ts);
  EXPECT_EQ(receipt.data.size(), 5u);
  EXPECT_EQ(receipt.data["cycle_id"], hub::JSONValue("cycle-1"));
  EXPECT_EQ(receipt.data["account_id"], hub::JSONValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  EXPECT_EQ(receipt.data["state"], hub::JSONValue("pending_manual"));
  EXPECT_EQ(receipt.data["message"], hub::JSONValue("请求已进入发送边界，等待平台回执"));
  EXPECT_EQ(receipt.data["items"], hub::JSONValue(hub::JSONValue::Array{
                                       hub::JSONValue::object({{"command_id", "C1"}}),
                                       hub::JSONValue::object({{"command_id", "C2"}})}));

  // The first matching item wins; a number matches by its digits; strays and non-objects are left out.
  SchedulerBatch numbered = SchedulerBatch::create("U", "1", "c", "p", {batchCommand("7"), batchCommand("C2")},
                                                   kBatchTestNow);
  const auto first = hub::JSONValue::object({{"command_id", "C2"}, {"odd_no", "N1"}, {"actual_odds", "1.9"}});
  numbered.receiptItems = {hub::JSONValue("C2"),
                           hub::JSONValue::object({{"command_id", "C9"}, {"odd_no", "N0"}}),
                           first,
                           hub::JSONValue::object({{"command_id", "C2"}, {"odd_no", "N2"}}),
                           hub::JSONValue::object({{"command_id", 7}, {"odd_no", "N7"}})};
  const auto items = numbered.receipt().data["items"];
  EXPECT_EQ(items, hub::JSONValue(hub::JSONValue::Array{
                       hub::JSONValue::object({{"command_id", 7}, {"odd_no", "N7"}}), first}));
}

TEST(SchedulerBatch, MayRetryOnlyUncrossedRefusals) {
  const struct {
    const char* state;
    bool crossed;
    bool mayRetry;
  } cases[] = {{"not_sent", false, true},          {"explicit_failure", false, true},
               {"explicit_failure", true, false},  {"not_sent", true, false},
               {"pending_manual", false, false},   {"pending_manual", true, false},
               {"frozen", false, false},           {"receipt_success", false, false},
               {"abandoned", false, false}};
  for (const auto& c : cases) {
    SchedulerBatch batch = batchSample();
    batch.state = c.state;
    batch.crossedBoundary = c.crossed;
    EXPECT_EQ(batch.mayRetry(), c.mayRetry) << c.state << " " << c.crossed;
  }
}

TEST(SchedulerBatch, JsonKeepsEveryMemberAndRequiresAllFifteen) {
  SchedulerBatch batch = batchSample();
  batch.lockedOdds = {{"C1", "1.95"}, {"C2", "2"}};
  batch.receiptItems = {hub::JSONValue::object({{"command_id", "C1"}, {"odd_no", "X"}})};
  batch.updatedAt = 819'000'000.1 + 0.2;  // a double without a short decimal form
  const auto json = toJson(batch);
  EXPECT_EQ(json.size(), 15u);
  EXPECT_TRUE(json.at("createdAt").isNumber());
  const auto text = kit::json::write(json);
  EXPECT_EQ(kit::json::decodeText<SchedulerBatch>(text), batch);

  for (const auto& [key, _] : json.asObject()) {
    auto without = json;
    without.erase(key);
    EXPECT_THROW(kit::json::decode<SchedulerBatch>(without), kit::json::Error) << key;
  }
  auto wrongType = json;
  wrongType.set("crossedBoundary", "false");
  EXPECT_THROW(kit::json::decode<SchedulerBatch>(wrongType), kit::json::Error);
  auto textDate = json;
  textDate.set("updatedAt", "819000000");
  EXPECT_THROW(kit::json::decode<SchedulerBatch>(textDate), kit::json::Error);
  auto numericOdds = json;
  numericOdds.at("lockedOdds");
  numericOdds.find("lockedOdds")->set("C1", kit::json::Value::number("1.95"));
  EXPECT_THROW(kit::json::decode<SchedulerBatch>(numericOdds), kit::json::Error);
  auto extra = json;
  extra.set("note", "ignored");
  EXPECT_EQ(kit::json::decode<SchedulerBatch>(extra), batch);
}

}  // namespace
}  // namespace orv::scheduler
