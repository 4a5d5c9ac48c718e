// The distributor node without a hub: construction over its data folder, the plan receipts it
// queues, the plan display, the records and their summaries, the account controls file.
#include "distributor/NodeFixture.h"

#include <sys/stat.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <fstream>
#include <future>
#include <sstream>

#include "distributor/DistributorWireError.h"

namespace orv::distributor::nodetest {
namespace {

std::string nodeUnitFileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void nodeUnitWrite(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class NodeUnitTest : public NodeFixture {
 protected:
  std::filesystem::path folder() const { return dir.path() / DistributorModel::kFolderName; }

  // A plan of the node's group taken into the journal.
  hub::HubMessage accepted(const std::string& planID, hub::JSONObject extra = {}) {
    hub::HubMessage plan("plan", std::string("1000"), std::move(extra));
    plan.data["plan_id"] = planID;
    plan.group = kNodeGroup;
    EXPECT_TRUE(node->journal().accept(kNodeGroup, planID, "1000"));
    return plan;
  }
  std::vector<hub::HubMessage> queued() {
    std::vector<hub::HubMessage> out;
    for (auto& row : node->journal().pendingResults(kNodeGroup, 0)) out.push_back(row.message);
    return out;
  }
};

TEST_F(NodeUnitTest, ConstructionReadsItsFilesAndWritesNone) {
  node = std::make_unique<DistributorModel>(options());
  EXPECT_FALSE(std::filesystem::exists(folder() / "configuration.json"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "distributor.sqlite"));
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(node->accountControlIDs().empty());
  run(node->shutdown());
  node.reset();

  // A corrupt account-controls file: an empty map, the file left as it is.
  nodeUnitWrite(folder() / "account-controls.json", "[1,2");
  node = std::make_unique<DistributorModel>(options());
  EXPECT_TRUE(node->accountControlIDs().empty());
  EXPECT_EQ(nodeUnitFileText(folder() / "account-controls.json"), "[1,2");
  node->setAccountControlIDs({{"ACC-1", "ctl-1"}});
  EXPECT_EQ(kit::json::parse(nodeUnitFileText(folder() / "account-controls.json")).at("ACC-1").asString(), "ctl-1");
  ASSERT_EQ(::stat((folder() / "account-controls.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto written = std::filesystem::last_write_time(folder() / "account-controls.json");
  std::filesystem::remove(folder() / "account-controls.json");
  node->setAccountControlIDs({{"ACC-1", "ctl-1"}});
  EXPECT_FALSE(std::filesystem::exists(folder() / "account-controls.json")) << "an equal map writes nothing";
  (void)written;
  run(node->shutdown());
  node.reset();

  // A member a newer program keeps beside the control IDs: the map is still read, the member survives
  // the next write, and an account no longer held goes.
  nodeUnitWrite(folder() / "account-controls.json", R"({"ACC-1":"ctl-1","ACC-2":"ctl-9","formatVersion":{"v":2}})");
  node = std::make_unique<DistributorModel>(options());
  EXPECT_EQ(node->accountControlIDs().size(), 2u);
  node->setAccountControlIDs({{"ACC-1", "ctl-2"}});
  const auto kept = kit::json::parse(nodeUnitFileText(folder() / "account-controls.json"));
  EXPECT_EQ(kept.at("ACC-1").asString(), "ctl-2");
  EXPECT_EQ(kept.find("ACC-2"), nullptr);
  EXPECT_EQ(kept.at("formatVersion"), kit::json::parse(R"({"v":2})"));
  run(node->shutdown());
  node.reset();

  // A configuration file that does not decode fails the construction and stays as it is.
  nodeUnitWrite(folder() / "configuration.json", R"({"host":)");
  EXPECT_ANY_THROW(DistributorModel{options()});
  EXPECT_EQ(nodeUnitFileText(folder() / "configuration.json"), R"({"host":)");
}

TEST_F(NodeUnitTest, ABindingWithAnEmptyPasswordMakesNoClient) {
  make(true, 1);
  auto c = node->configuration.get();
  c.token = "configured";
  run(node->saveConfiguration(c, false, false));
  node->sessionBinding = DistributorSessionBinding{"alice", ""};
  run(node->connect(false));
  EXPECT_FALSE(node->hasClient());
  EXPECT_EQ(node->connectionText.get(), "未连接");
  EXPECT_FALSE(node->canStart());
  // The token stays out of the document (the binding's login holds it).
  EXPECT_EQ(kit::json::parse(nodeUnitFileText(folder() / "configuration.json")).at("token").asString(), "");
  EXPECT_EQ(node->configuration->token, "configured");
}

TEST_F(NodeUnitTest, PlanReceiptsClampTheirCountsAndKeepTheFirstOutcome) {
  make(true, 1);
  struct Case {
    std::int64_t ok, total;
    const char* state;
    const char* okText;
    const char* totalText;
    const char* message;
  };
  const Case cases[] = {
      {3, 3, "submitted", "3", "3", ""},       {2, 5, "partial", "2", "5", "why"},
      {0, 5, "failed", "0", "5", "why"},      {7, 5, "submitted", "5", "5", ""},
      {-1, -1, "failed", "0", "0", "why"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto plan = accepted("p" + std::to_string(n++));
    run(node->sendPlanReceipt(plan, c.ok, c.total, "why"));
    const auto receipt = queued().back();
    EXPECT_EQ(receipt.type, "plan_receipt");
    EXPECT_EQ(receipt.period, std::optional<std::string>("1000"));
    EXPECT_EQ(receipt.data.at("state"), hub::JSONValue(c.state)) << c.ok << "/" << c.total;
    EXPECT_EQ(receipt.data.at("accounts_ok"), hub::JSONValue(c.okText));
    EXPECT_EQ(receipt.data.at("accounts_total"), hub::JSONValue(c.totalText));
    EXPECT_EQ(receipt.data.at("message"), hub::JSONValue(c.message));
    EXPECT_EQ(receipt.data.at("strategy_id"), hub::JSONValue(""));
  }

  const auto numbered = accepted("numbered", {{"strategy_id", 12}});
  run(node->sendPlanReceipt(numbered, 1, 1, ""));
  EXPECT_EQ(queued().back().data.at("strategy_id"), hub::JSONValue(12));

  // A failure reported after a success is not queued; a plan of another group takes none.
  const auto before = queued().size();
  run(node->sendPlanReceipt(numbered, 0, 1, "later failure"));
  EXPECT_EQ(queued().size(), before);
  EXPECT_EQ(queued().back().data.at("state"), hub::JSONValue("submitted"));
  auto foreign = accepted("foreign");
  foreign.group = "bob";
  run(node->sendPlanReceipt(foreign, 0, 1, ""));
  EXPECT_EQ(queued().size(), before);
  EXPECT_EQ(node->journal().cycle(kNodeGroup, "numbered")->planReceiptState, std::optional<std::string>("sending"));
}

TEST_F(NodeUnitTest, TheRecordsSummariseEachCyclesReceipts) {
  make(true, 1);
  const auto command = [](const std::string& id) { return hub::JSONValue::object({{"command_id", id}}); };
  const auto frozen = [&](const std::string& id, int commands) {
    DistributorCycleRecord record;
    record.id = id;
    record.group = kNodeGroup;
    hub::JSONValue::Array list;
    for (int i = 0; i < commands; ++i) list.push_back(command(id + "-c" + std::to_string(i)));
    record.commands = hub::HubMessage("commands", std::string("1000"), {{"commands", hub::JSONValue(list)}});
    record.accountNames = std::map<std::string, std::string>{{"abcdef00-0000-0000-0000-00000000000a", "alpha"}};
    return record;
  };
  const auto receipt = [&](const std::string& cycle, const std::string& state, std::vector<std::string> ids) {
    hub::JSONValue::Array items;
    for (const auto& id : ids) items.push_back(command(id));
    return hub::HubMessage("receipt", std::string("1000"),
                           {{"cycle_id", cycle}, {"state", state}, {"items", hub::JSONValue(items)}});
  };
  DistributorCycleRecord unfrozen;
  unfrozen.id = "plain";
  node->cycles = std::vector<DistributorCycleRecord>{frozen("six", 6), frozen("four", 4), frozen("none", 0), unfrozen};
  node->receipts = std::vector<hub::HubMessage>{
      receipt("six", "receipt_success", {"six-c0", "six-c1"}), receipt("six", "pending_manual", {"six-c2"}),
      receipt("six", "manual_success", {"six-c2"}), receipt("six", "explicit_failure", {"six-c3"}),
      receipt("four", "receipt_success", {"six-c4"}), receipt("other", "not_sent", {"four-c0"})};
  EXPECT_EQ(node->receiptSummary("six"), "成功 3 · 失败 1 · 待回执 2");
  EXPECT_EQ(node->receiptSummary("four"), "成功 1 · 待回执 3");
  EXPECT_EQ(node->receiptSummary("none"), "");
  EXPECT_EQ(node->receiptSummary("plain"), "—");
  EXPECT_EQ(node->receiptSummary("missing"), "—");
  EXPECT_EQ(node->accountName("six", "ABCDEF00-0000-0000-0000-00000000000A"), "alpha");
  EXPECT_EQ(node->accountName("plain", "ABCDEF00-0000-0000-0000-00000000000A"), "0000000A");
  EXPECT_EQ(node->accountName("six", "abc"), "abc");
}

TEST_F(NodeUnitTest, RefreshesDuringOneReadLeadToExactlyOneMoreRead) {
  boost::asio::thread_pool pool(1);
  auto o = options();
  o.blockingPool = pool.get_executor();
  node = std::make_unique<DistributorModel>(o);
  ASSERT_TRUE(pump([&] { return !node->refreshRunning(); }));
  const auto reads = node->refreshReads();
  // The pool's one thread is held, so the read stays in flight while the requests come.
  std::promise<void> gate;
  boost::asio::post(pool, [held = gate.get_future().share()] { held.wait(); });
  node->refresh();
  ASSERT_TRUE(pump([&] { return node->refreshReads() == reads + 1; }));
  for (int i = 0; i < 10; ++i) node->refresh();
  settle();
  EXPECT_EQ(node->refreshReads(), reads + 1);
  gate.set_value();
  ASSERT_TRUE(pump([&] { return !node->refreshRunning(); }));
  EXPECT_EQ(node->refreshReads(), reads + 2);
  run(node->shutdown());
  node.reset();
  pool.join();
}

TEST_F(NodeUnitTest, APlanIsShownWithItsStrategyAndItems) {
  make(true, 1);
  ASSERT_TRUE(node->journal().accept(kNodeGroup, "shown", "1000"));
  hub::HubMessage plan("plan", std::string("1000"),
                       {{"plan_id", "shown"}, {"source", "hub_aggregate"}, {"account_id", "A"}});
  plan.group = kNodeGroup;
  node->journal().stageRuntime(node->journal().cycle(kNodeGroup, "shown")->id, plan, true);
  node->refresh();
  ASSERT_TRUE(pump([&] { return node->receivedPlanID().has_value(); }));
  EXPECT_EQ(node->receivedPlanContent.get(), "第 1000 期 ｜ 无明细");
  EXPECT_EQ(node->currentStrategyName.get(), "未命名策略");
  EXPECT_EQ(node->receivedPlanPeriod(), std::optional<std::string>("1000"));
  EXPECT_FALSE(node->planReceiptStatus->has_value());
  EXPECT_EQ(node->cycles->size(), 1u);
}

TEST_F(NodeUnitTest, TheStatusPayloadFollowsRunningAndAttention) {
  const auto stopped = DistributorModel::statusPayload(false, true, "x");
  EXPECT_EQ(stopped.at("state"), hub::JSONValue("stopped"));
  EXPECT_EQ(stopped.at("attention"), hub::JSONValue(true));
  EXPECT_EQ(DistributorModel::statusPayload(true, true, "x").at("state"), hub::JSONValue("needs_attention"));
  EXPECT_EQ(DistributorModel::statusPayload(true, false, "x").at("state"), hub::JSONValue("running"));
  const auto trace = DistributorModel::callTrace();
  EXPECT_LE(std::count(trace.begin(), trace.end(), '|'), 11);
}

}  // namespace
}  // namespace orv::distributor::nodetest
