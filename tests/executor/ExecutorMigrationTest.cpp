#include "executor/ExecutorMigration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "kit/FileError.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::executor {
namespace {

namespace fs = std::filesystem;

struct MigrationRig {
  test::TempDir temp;
  fs::path support = temp.path() / "support";
  fs::path target = support / "Orvane28SplitExecutor";

  void olderScheduler() {
    fs::create_directories(support / "Orvane28SplitScheduler" / "Users" / "A");
    test::spit(support / "Orvane28SplitScheduler" / "scheduler-ledger.sqlite", "ledger");
    test::spit(support / "Orvane28SplitScheduler" / "Users" / "A" / "settings.json", "{}");
  }
  void olderDistributor() {
    fs::create_directories(support / "Orvane28SplitDistributor");
    test::spit(support / "Orvane28SplitDistributor" / "journal.sqlite", "journal");
  }
};

TEST(ExecutorMigrationTest, CopiesTheOlderFoldersPresentBesideTheMarkerAndLeavesThemUntouched) {
  MigrationRig rig;
  rig.olderScheduler();
  EXPECT_EQ(ExecutorMigration::prepare(rig.support), rig.target);
  EXPECT_EQ(test::listFolder(rig.target), (std::set<std::string>{"Orvane28SplitScheduler", "migration-complete"}));
  EXPECT_EQ(test::slurp(rig.target / "migration-complete"), "1");
  EXPECT_EQ(test::slurp(rig.target / "Orvane28SplitScheduler" / "Users" / "A" / "settings.json"), "{}");
  EXPECT_EQ(test::slurp(rig.support / "Orvane28SplitScheduler" / "scheduler-ledger.sqlite"), "ledger");
  EXPECT_EQ(test::modeOf(rig.target), 0700u);
  EXPECT_EQ(test::listFolder(rig.support), (std::set<std::string>{"Orvane28SplitExecutor", "Orvane28SplitScheduler"}));

  // Once there, the data root is taken as it is, whatever the older folders hold since.
  rig.olderDistributor();
  EXPECT_EQ(ExecutorMigration::prepare(rig.support), rig.target);
  EXPECT_FALSE(fs::exists(rig.target / "Orvane28SplitDistributor"));
}

TEST(ExecutorMigrationTest, WithoutOlderFoldersTheDataRootHoldsOnlyTheMarker) {
  MigrationRig rig;
  ExecutorMigration::prepare(rig.support);
  EXPECT_EQ(test::listFolder(rig.target), std::set<std::string>{"migration-complete"});
  EXPECT_EQ(ExecutorMigration::user().upperString(), "00000000-0000-4000-8000-000000000028");
}

TEST(ExecutorMigrationTest, AFailureHalfWayLeavesNeitherDataRootNorStagingAndTheNextStartMigratesWhole) {
  for (const auto op : {kit::FileOp::read, kit::FileOp::write, kit::FileOp::rename}) {
    MigrationRig rig;
    rig.olderScheduler();
    rig.olderDistributor();
    test::FaultyFileSystem faulty;
    faulty.fail(op, EIO, op == kit::FileOp::read ? 1 : 0, true);
    EXPECT_THROW(ExecutorMigration::prepare(rig.support, faulty), kit::FileError) << kit::toString(op);
    EXPECT_EQ(test::listFolder(rig.support),
              (std::set<std::string>{"Orvane28SplitDistributor", "Orvane28SplitScheduler"}))
        << kit::toString(op);

    ExecutorMigration::prepare(rig.support);
    EXPECT_EQ(test::slurp(rig.target / "Orvane28SplitDistributor" / "journal.sqlite"), "journal");
    EXPECT_EQ(test::slurp(rig.target / "Orvane28SplitScheduler" / "scheduler-ledger.sqlite"), "ledger");
  }
}

}  // namespace
}  // namespace orv::executor
