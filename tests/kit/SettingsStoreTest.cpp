#include <gtest/gtest.h>

#include <cerrno>

#include "kit/SettingsStore.h"
#include "support/FaultyFileSystem.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"

namespace orv::kit {
namespace {

using test::slurp;
using test::spit;

class SettingsStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path file = dir.path() / "data" / std::string(SettingsStore::kFileName);
};

TEST_F(SettingsStoreTest, ValuesSurviveANewStoreAndTheFileIsPrivate) {
  {
    SettingsStore store(file);
    EXPECT_EQ(store.string("a"), std::nullopt);
    EXPECT_TRUE(store.set("a", "1"));
    EXPECT_TRUE(store.set("b", "二"));
    EXPECT_TRUE(store.remove("a"));
    EXPECT_TRUE(store.remove("never"));
  }
  SettingsStore again(file);
  EXPECT_EQ(again.string("a"), std::nullopt);
  EXPECT_EQ(again.string("b"), "二");
  EXPECT_EQ(test::modeOf(file) & 0777, 0600u);
}

TEST_F(SettingsStoreTest, MembersOfOtherKindsAreKept) {
  std::filesystem::create_directories(file.parent_path());
  spit(file, R"({"flag": true, "n": 3, "s": "x"})");
  SettingsStore store(file);
  EXPECT_EQ(store.string("s"), "x");
  EXPECT_EQ(store.string("n"), std::nullopt);
  EXPECT_TRUE(store.set("s", "y"));
  const std::string text = slurp(file);
  EXPECT_NE(text.find("\"flag\": true"), std::string::npos);
  EXPECT_NE(text.find("\"n\": 3"), std::string::npos);
  EXPECT_NE(text.find("\"s\": \"y\""), std::string::npos);
}

TEST_F(SettingsStoreTest, ADamagedFileIsLeftUntouched) {
  std::filesystem::create_directories(file.parent_path());
  for (const std::string& damaged : {std::string("{\"a\": \"1\""), std::string("[1]"), std::string("\xff")}) {
    spit(file, damaged);
    SettingsStore store(file);
    EXPECT_EQ(store.string("a"), std::nullopt);
    EXPECT_FALSE(store.set("a", "2"));
    EXPECT_EQ(store.string("a"), "2");  // kept for this run
    EXPECT_TRUE(store.fileIsDamaged());
    EXPECT_EQ(slurp(file), damaged);
  }
}

TEST_F(SettingsStoreTest, AFailedWriteKeepsTheOldFile) {
  test::FaultyFileSystem fs;
  SettingsStore store(file, fs);
  ASSERT_TRUE(store.set("a", "1"));
  fs.fail(FileOp::rename, EIO);
  EXPECT_FALSE(store.set("a", "2"));
  EXPECT_EQ(SettingsStore(file).string("a"), "1");
  EXPECT_TRUE(store.set("a", "3"));  // the next change writes again
  EXPECT_EQ(SettingsStore(file).string("a"), "3");
}

TEST(SettingsStoreMemoryTest, AStoreWithoutFileKeepsValuesInMemory) {
  SettingsStore store;
  EXPECT_TRUE(store.set("k", "v"));
  EXPECT_EQ(store.string("k"), "v");
  EXPECT_FALSE(store.file().has_value());
}

}  // namespace
}  // namespace orv::kit
