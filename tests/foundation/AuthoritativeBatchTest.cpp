#include "foundation/AuthoritativeBatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AccountFixtures.h"
#include "VocabularyFixtures.h"
#include "foundation/CoreBettingError.h"
#include "kit/Text.h"

namespace orv::foundation {
namespace {

using namespace fixtures;

bool isLowerHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(LockedBatchHandleTest, DigestsAreFixed) {
  EXPECT_EQ(LockedBatchHandle::digestForAudit("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Stored batches are found under this identifier: the domain text must never change.
  EXPECT_EQ(LockedBatchHandle::authorityBatchID("batch-1"),
            "auth_832c613065f3bc970fc8aac39a5972ceb993b89c8e7e6848aae9a664c1020beb");
  EXPECT_EQ(LockedBatchHandle::authorityBatchID(" batch-1"), LockedBatchHandle::authorityBatchID(" batch-1"));
  EXPECT_NE(LockedBatchHandle::authorityBatchID(" batch-1"), LockedBatchHandle::authorityBatchID("batch-1"));
  EXPECT_EQ(LockedBatchHandle::authorityBatchID("").size(), 69u);
}

TEST(LockedBatchHandleTest, OnlyTheVeryHandleAuthorizesItsFingerprint) {
  const std::string id = LockedBatchHandle::authorityBatchID("batch-1");
  const LockedBatchHandle handle(id);
  const LockedBatchHandle other(id);
  const std::string fingerprint = handle.persistenceFingerprint();
  EXPECT_EQ(fingerprint.size(), 64u);
  EXPECT_TRUE(isLowerHex(fingerprint));
  EXPECT_EQ(handle.persistenceFingerprint(), fingerprint);
  EXPECT_EQ(handle.opaqueID(), id);

  EXPECT_TRUE(handle.authorizes(fingerprint));
  EXPECT_FALSE(handle.authorizes(kit::text::asciiUpper(fingerprint)));
  EXPECT_FALSE(handle.authorizes(fingerprint.substr(1)));
  EXPECT_FALSE(handle.authorizes(""));
  EXPECT_FALSE(other.authorizes(fingerprint));
  EXPECT_FALSE(handle.authorizes(other.persistenceFingerprint()));
  EXPECT_FALSE(handle == other);
  EXPECT_TRUE(handle == LockedBatchHandle(handle));
  EXPECT_EQ(std::hash<LockedBatchHandle>{}(handle),
            std::hash<LockedBatchHandle>{}(LockedBatchHandle(handle)));
}

const AccountInstanceID kA = instance("account-00000A");
const AccountInstanceID kB = instance("account-00000B");

BetPlan batchPlan(const AccountInstanceID& account, std::string batchID = "batch-1") {
  return BetPlan{"central:" + batchID + ":" + account.rawValue(),
                 PlanSource::overview,
                 std::move(batchID),
                 "甲",
                 account,
                 "3301",
                 LotteryProduct::orvane20,
                 Gameplay::main,
                 1,
                 decimal("10"),
                 100,
                 {},
                 std::nullopt};
}

AccountConfigurationSnapshot snapshot(const AccountInstanceID& account) {
  return AccountConfigurationSnapshot{account, "5", false, false};
}

class AuthoritativeBatchTest : public ::testing::Test {
 protected:
  // The error that rehydration throws, or "" when it rebuilds the batch.
  std::string rehydrationError(const LockedBatchHandle& presented, const std::string& fingerprint,
                               std::vector<BetPlan> plans,
                               std::vector<AccountConfigurationSnapshot> snapshots) {
    try {
      AuthoritativeBatch::rehydratePersisted(presented, fingerprint, kT0, std::move(plans),
                                             std::move(snapshots));
      return "";
    } catch (const CoreBettingError& error) {
      return error.code();
    }
  }

  LockedBatchHandle handle{LockedBatchHandle::authorityBatchID("batch-1")};
  std::string fingerprint = handle.persistenceFingerprint();
};

TEST_F(AuthoritativeBatchTest, RehydratesWithItsOwnHandleOnly) {
  const std::vector<BetPlan> plans = {batchPlan(kA), batchPlan(kB), batchPlan(kA)};
  const std::vector<AccountConfigurationSnapshot> snapshots = {snapshot(kB), snapshot(kA), snapshot(kA)};
  const AuthoritativeBatch batch =
      AuthoritativeBatch::rehydratePersisted(handle, fingerprint, kT0, plans, snapshots);
  EXPECT_TRUE(batch == (AuthoritativeBatch{handle, kT0, plans, snapshots}));
  EXPECT_EQ(batch.businessBatchKey(), "batch-1");
  EXPECT_EQ(batch.authorityBatchID(), handle.opaqueID());

  // A handle made anew for the same batch, as after a restart, does not find it.
  const LockedBatchHandle fresh(LockedBatchHandle::authorityBatchID("batch-1"));
  EXPECT_EQ(rehydrationError(fresh, fingerprint, plans, snapshots), "batchNotFound");
}

TEST_F(AuthoritativeBatchTest, RehydrationChecksTheFingerprintFirstThenTheBatch) {
  const LockedBatchHandle otherBatch(LockedBatchHandle::authorityBatchID("batch-2"));
  struct Row {
    const char* name;
    std::string fingerprint;
    std::vector<BetPlan> plans;
    std::vector<AccountConfigurationSnapshot> snapshots;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"wrong fingerprint and mixed plans",
       std::string(64, '0'),
       {batchPlan(kA), batchPlan(kB, "batch-2")},
       {snapshot(kA)},
       "batchNotFound"},
      {"fingerprint in upper case",
       kit::text::asciiUpper(fingerprint),
       {batchPlan(kA)},
       {snapshot(kA)},
       "batchNotFound"},
      {"no plans", fingerprint, {}, {}, "mixedBatch"},
      {"empty batch key", fingerprint, {batchPlan(kA, "")}, {snapshot(kA)}, "mixedBatch"},
      {"two batch keys",
       fingerprint,
       {batchPlan(kA), batchPlan(kB, "batch-2")},
       {snapshot(kA), snapshot(kB)},
       "mixedBatch"},
      {"snapshots for fewer accounts",
       fingerprint,
       {batchPlan(kA), batchPlan(kB)},
       {snapshot(kA)},
       "mixedBatch"},
      {"snapshots for more accounts",
       fingerprint,
       {batchPlan(kA)},
       {snapshot(kA), snapshot(kB)},
       "mixedBatch"},
      {"consistent", fingerprint, {batchPlan(kA)}, {snapshot(kA)}, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(rehydrationError(handle, row.fingerprint, row.plans, row.snapshots), row.error) << row.name;
  }
  // The handle of another batch, with its own fingerprint, over plans of this batch.
  EXPECT_EQ(
      rehydrationError(otherBatch, otherBatch.persistenceFingerprint(), {batchPlan(kA)}, {snapshot(kA)}),
      "mixedBatch");
}

TEST_F(AuthoritativeBatchTest, DerivedValuesOfABatchWithoutPlans) {
  const AuthoritativeBatch batch{handle, kT0, {}, {}};
  EXPECT_EQ(batch.businessBatchKey(), "");
  EXPECT_EQ(batch.authorityBatchID(), handle.opaqueID());
}

TEST(AccountConfigurationSnapshotTest, TakesTheTrimmedShareAndReadsJsonAsStored) {
  AccountConfiguration configuration{"甲", kA, " 5 \n", true, false, DistributionDisabledSource::manual};
  const auto taken = AccountConfigurationSnapshot::of(configuration);
  EXPECT_EQ(taken, (AccountConfigurationSnapshot{kA, "5", true, false}));

  const auto read = kit::json::decodeText<AccountConfigurationSnapshot>(
      R"({"accountInstanceID":"account-00000A","actualShare":" 5 ","archived":false,"distributionDisabled":true})");
  EXPECT_EQ(read, (AccountConfigurationSnapshot{kA, " 5 ", false, true}));
  EXPECT_EQ(kit::json::decodeText<AccountConfigurationSnapshot>(kit::json::encodeText(read)), read);
  EXPECT_EQ(jsonDecodeFailure<AccountConfigurationSnapshot>(
                R"({"accountInstanceID":"account-00000A","actualShare":"5","archived":false})"),
            kit::json::ErrorCode::keyNotFound);
}

}  // namespace
}  // namespace orv::foundation
