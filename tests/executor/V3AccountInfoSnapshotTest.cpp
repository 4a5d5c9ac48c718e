#include "executor/V3AccountInfoSnapshot.h"

#include <gtest/gtest.h>

#include "distribution/AccountFactsFixtures.h"

namespace orv::executor {
namespace {

config::V3LocalAccountRecord infoRowRecord() {
  return config::V3LocalAccountRecord{
      .userID = distribution::facts_fixtures::theUser(),
      .accountID = foundation::AccountID(*kit::Uuid::parse("0A0B0C0D-0000-4000-8000-0000003C4D5E")),
      .displayName = "主号",
      .platformIdentifier = "orvane28",
      .userDisabled = true,
      .revision = 7,
  };
}

config::V3LocalProxyRecord infoRowProxy(kit::Uuid id, std::string name) {
  return config::V3LocalProxyRecord{
      .userID = distribution::facts_fixtures::theUser(), .proxyID = id, .displayName = std::move(name),
      .host = "10.0.0.1", .port = 1080, .credentialReference = std::nullopt, .revision = 1,
      .lifecycle = config::V3ConfiguredAccountLifecycle::active, .checkedText = std::nullopt,
      .historyDedicated = false};
}

TEST(V3AccountInfoSnapshotTest, RecordWithoutSettingsGetsTheDefaultsAndADirectConnection) {
  auto row = v3AccountInfoRow(infoRowRecord(), {});
  const auto expected = V3AccountInfoSnapshot::make(infoRowRecord().accountID.rawValue(), "主号", false, "10",
                                                    "预设赔率", "不进行核对", "直连（本地网络）", "", "", true,
                                                    "封盘准备", "", "1000", "向上去整", 7, std::nullopt);
  EXPECT_EQ(row, expected);
  EXPECT_TRUE(row.liveValues.empty());
  EXPECT_FALSE(row.facts.has_value());
  EXPECT_FALSE(row.syncFailed);
}

TEST(V3AccountInfoSnapshotTest, SettingsAreCopiedAndTheProxyNamedOrDirectWhenGone) {
  auto record = infoRowRecord();
  record.userDisabled = false;
  record.settings = config::V3LocalAccountSettings{"https://a.example/login", "alice", "2.5", false, "盘口赔率",
                                                   "提交前核对", "新期准备", "30", "500", "四舍五入"};
  const auto hk = kit::Uuid::random();
  record.proxyID = hk;
  auto row = v3AccountInfoRow(record, {infoRowProxy(kit::Uuid::random(), "东京"), infoRowProxy(hk, "香港")});
  EXPECT_EQ(row, V3AccountInfoSnapshot::make(record.accountID.rawValue(), "主号", true, "2.5", "盘口赔率",
                                             "提交前核对", "香港", "https://a.example/login", "alice", false,
                                             "新期准备", "30", "500", "四舍五入", 7, hk));

  record.proxyID = kit::Uuid::random();
  auto gone = v3AccountInfoRow(record, {infoRowProxy(hk, "香港")});
  EXPECT_EQ(gone.proxy, "直连（本地网络）");
  EXPECT_EQ(gone.proxyID, record.proxyID);
}

TEST(V3AccountInfoSnapshotTest, FactsAndSyncFailureTakePartInEquality) {
  const auto base = v3AccountInfoRow(infoRowRecord(), {});
  EXPECT_EQ(base, v3AccountInfoRow(infoRowRecord(), {}));
  auto withFacts = base;
  withFacts.facts = distribution::facts_fixtures::factsObservedAt(distribution::facts_fixtures::at(1));
  EXPECT_NE(withFacts, base);
  auto otherFacts = withFacts;
  otherFacts.facts = distribution::facts_fixtures::factsObservedAt(distribution::facts_fixtures::at(2));
  EXPECT_NE(withFacts, otherFacts);
  auto failed = base;
  failed.syncFailed = true;
  EXPECT_NE(failed, base);
  auto live = base;
  live.liveValues["k"] = "v";
  EXPECT_NE(live, base);
}

}  // namespace
}  // namespace orv::executor
