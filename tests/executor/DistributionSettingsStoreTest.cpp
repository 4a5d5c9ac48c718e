#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/asio/io_context.hpp>

#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "executor/DistributionSettingsStore.h"
#include "executor/ExecutorTestSupport.h"
#include "kit/FileError.h"
#include "kit/Json.h"
#include "strategy/V3EditableSettingsError.h"

namespace orv::executor {
namespace {

using strategy::V3EditableSettingsError;
using test::executor::runOn;

const kit::Uuid kSettingsUser = *kit::Uuid::parse("11111111-2222-4333-8444-555555555555");
const kit::Uuid kSettingsOther = *kit::Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

std::string settingsFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void settingsWriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

unsigned settingsMode(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

DistributionSettingsDraft settingsDraft(std::uint64_t expected) {
  DistributionSettingsDraft draft;
  draft.expectedRevision = expected;
  draft.amountMode = DistributionAmountMode::halfUp;
  draft.finalRoundingText = "祛除小数";
  draft.presetOddsText = "预设赔率";
  draft.orvane20RebateText = "B盘";
  draft.orvaneDiskRebateText = "C盘";
  draft.methodText = "额度均分";
  draft.preparationText = "新期准备";
  draft.oddsCheckText = "提交前核对";
  return draft;
}

struct SettingsStoreFixture : ::testing::Test {
  test::TempDir dir;
  boost::asio::io_context io;
  test::FaultyFileSystem fs;
  foundation::UserID user{kSettingsUser};

  std::unique_ptr<V3DistributionSettingsStore> makeStore() {
    return std::make_unique<V3DistributionSettingsStore>(io.get_executor(), dir.path() / "Users", fs);
  }
  std::filesystem::path file() const {
    return dir.path() / "Users" / kSettingsUser.upperString() / "Global" / "Distribution" / "settings.json";
  }
  V3EditableSettingsError::Kind saveFailure(V3DistributionSettingsStore& store, DistributionSettingsDraft draft) {
    try {
      runOn(io, store.save(user, std::move(draft)));
    } catch (const V3EditableSettingsError& e) {
      return e.kind();
    }
    throw std::logic_error("the save did not fail");
  }
  std::string documentWith(const std::string& valuesJson, const std::string& schema = "v3.distribution-settings.v1",
                           const kit::Uuid& owner = kSettingsUser) {
    return R"({"schema":")" + schema + R"(","userID":")" + owner.upperString() + R"(","values":)" + valuesJson + "}";
  }
};

TEST_F(SettingsStoreFixture, missingDocumentGivesDefaultsAndFirstSaveCreatesIt) {
  auto store = makeStore();
  const auto defaults = runOn(io, store->values(user));
  EXPECT_EQ(defaults, DistributionSettingsValues{});
  EXPECT_EQ(defaults.revision, 1u);
  EXPECT_EQ(defaults.method(), "随机摇摆");
  EXPECT_EQ(defaults.preparation(), "封盘准备");
  EXPECT_EQ(defaults.oddsCheck(), "提交后核对");
  const auto shown = settingsPresentation(defaults);
  EXPECT_EQ(shown.revision, std::optional<std::uint64_t>(1));
  EXPECT_EQ(shown.amountModeText, "按实际金额分销");
  EXPECT_EQ(shown.methodText, "随机摇摆");
  EXPECT_FALSE(shown.feedbackText);
  EXPECT_FALSE(shown.isSaving);

  const auto saved = runOn(io, store->save(user, settingsDraft(1)));
  EXPECT_EQ(saved.revision, 2u);
  EXPECT_EQ(saved.amountModeText, "四舍五入");
  EXPECT_EQ(settingsMode(file()), 0600u);
  EXPECT_EQ(settingsMode(file().parent_path()), 0700u);
  EXPECT_EQ(settingsMode(file().parent_path().parent_path()), 0700u);
  EXPECT_EQ(settingsFileBytes(file()),
            R"({"schema":"v3.distribution-settings.v1","userID":"11111111-2222-4333-8444-555555555555","values":{)"
            R"("amountModeText":"四舍五入","finalRoundingText":"祛除小数","methodText":"额度均分",)"
            R"("monitorConfirmationOn":false,"oddsCheckText":"提交前核对","orvane20RebateText":"B盘",)"
            R"("orvaneDiskRebateText":"C盘","preparationText":"新期准备","presetOddsText":"预设赔率",)"
            R"("revision":2,"runValueText":"1000","stopModeText":"软件停盘"}})");
  // A new store reads the same values from disk.
  EXPECT_EQ(runOn(io, makeStore()->values(user)), saved);
}

TEST_F(SettingsStoreFixture, revisionCheckRefusesStaleAndRepeatedSaves) {
  auto store = makeStore();
  runOn(io, store->save(user, settingsDraft(1)));
  const std::string before = settingsFileBytes(file());
  EXPECT_EQ(saveFailure(*store, settingsDraft(1)), V3EditableSettingsError::Kind::unavailable);
  EXPECT_EQ(saveFailure(*store, settingsDraft(3)), V3EditableSettingsError::Kind::unavailable);
  EXPECT_EQ(settingsFileBytes(file()), before);
  EXPECT_EQ(runOn(io, store->save(user, settingsDraft(2))).revision, 3u);

  // Two saves carrying one expected revision, issued together: exactly one lands.
  int refused = 0, landed = 0;
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(io, store->save(user, settingsDraft(3)),
                          [&](std::exception_ptr error, DistributionSettingsValues) { (error ? refused : landed)++; });
  }
  io.restart();
  io.run();
  EXPECT_EQ(landed, 1);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(runOn(io, store->values(user)).revision, 4u);
}

TEST_F(SettingsStoreFixture, runFieldsKeepTheRevision) {
  settingsWriteFile(file(), documentWith(R"({"revision":5})"));
  auto store = makeStore();
  runOn(io, store->saveRunValue(user, "2500"));
  EXPECT_EQ(runOn(io, store->values(user)).revision, 5u);
  runOn(io, store->saveRunConfiguration(user, "3000", "官方停盘"));
  runOn(io, store->saveMonitorConfirmation(user, true));
  const auto saved = runOn(io, store->save(user, settingsDraft(5)));
  EXPECT_EQ(saved.revision, 6u);
  EXPECT_EQ(saved.runValueText, "3000");
  EXPECT_EQ(saved.stopModeText, "官方停盘");
  EXPECT_TRUE(saved.monitorConfirmationOn);
}

TEST_F(SettingsStoreFixture, largestRevisionIsRefusedWithoutWriting) {
  settingsWriteFile(file(), documentWith(R"({"revision":18446744073709551615})"));
  auto store = makeStore();
  const std::string before = settingsFileBytes(file());
  EXPECT_EQ(saveFailure(*store, settingsDraft(18446744073709551615ull)), V3EditableSettingsError::Kind::unavailable);
  EXPECT_EQ(settingsFileBytes(file()), before);
}

TEST_F(SettingsStoreFixture, invalidDocumentsReadAsDefaultsAndAreNeverOverwritten) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text revision", documentWith(R"({"revision":"x"})")},
      {"negative revision", documentWith(R"({"revision":-1})")},
      {"fractional revision", documentWith(R"({"revision":1.5})")},
      {"number for a text", documentWith(R"({"methodText":3})")},
      {"other schema", documentWith("{}", "v3.distribution-settings.v2")},
      {"other user", documentWith("{}", "v3.distribution-settings.v1", kSettingsOther)},
      {"no userID", R"({"schema":"v3.distribution-settings.v1","values":{}})"},
      {"userID not a UUID", R"({"schema":"v3.distribution-settings.v1","userID":"x","values":{}})"},
      {"not JSON", "{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settingsWriteFile(file(), c.bytes);
    auto store = makeStore();
    EXPECT_EQ(runOn(io, store->values(user)), DistributionSettingsValues{});
    EXPECT_EQ(saveFailure(*store, settingsDraft(1)), V3EditableSettingsError::Kind::corrupt);
    EXPECT_THROW(runOn(io, store->saveRunValue(user, "1")), V3EditableSettingsError);
    EXPECT_EQ(settingsFileBytes(file()), c.bytes);
  }
  // A folder in place of the file counts as damaged.
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  auto store = makeStore();
  EXPECT_EQ(saveFailure(*store, settingsDraft(1)), V3EditableSettingsError::Kind::corrupt);
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(SettingsStoreFixture, partialAndExtraKeysReadWithDefaults) {
  settingsWriteFile(file(), documentWith(R"({"revision":null,"methodText":"","extra":[1],"amountModeText":"祛除小数"})"));
  auto store = makeStore();
  const auto values = runOn(io, store->values(user));
  EXPECT_EQ(values.revision, 1u);
  EXPECT_EQ(values.method(), "");
  EXPECT_EQ(values.amountModeText, "祛除小数");
  EXPECT_EQ(values.stopModeText, "软件停盘");
  auto draft = settingsDraft(1);
  draft.methodText = "";
  runOn(io, store->save(user, draft));
  const std::string written = settingsFileBytes(file());
  // A newer program's field survives the rewrite; our own null became our value.
  EXPECT_NE(written.find(R"("extra":[1])"), std::string::npos);
  EXPECT_EQ(written.find("null"), std::string::npos);
  EXPECT_NE(written.find(R"("methodText":"")"), std::string::npos);
}

TEST_F(SettingsStoreFixture, fieldsOfANewerProgramSurviveEveryKindOfSave) {
  // Beside ours: a top-level member and a value member this version never writes.
  settingsWriteFile(file(), R"({"schema":"v3.distribution-settings.v1","userID":")" + kSettingsUser.upperString() +
                                R"(","newerTop":{"a":1},"values":{"revision":3,"methodText":"额度均分",)"
                                R"("newerValue":"保留"}})");
  auto store = makeStore();
  runOn(io, store->save(user, settingsDraft(3)));
  runOn(io, store->saveRunConfiguration(user, "2000", "软件停盘"));
  runOn(io, store->saveMonitorConfirmation(user, true));
  const auto written = kit::json::parse(settingsFileBytes(file()));
  EXPECT_EQ(written.at("newerTop"), kit::json::parse(R"({"a":1})"));
  EXPECT_EQ(written.at("values").at("newerValue").asString(), "保留");
  EXPECT_EQ(written.at("values").at("methodText").asString(), "额度均分");
  EXPECT_EQ(written.at("values").at("runValueText").asString(), "2000");
  EXPECT_TRUE(written.at("values").at("monitorConfirmationOn").asBool());
  const auto reread = runOn(io, makeStore()->values(user));
  EXPECT_EQ(reread.revision, 4u);
  EXPECT_EQ(reread.runValueText, "2000");
}

TEST_F(SettingsStoreFixture, everyAmountModeIsStoredAsItsText) {
  auto store = makeStore();
  std::uint64_t revision = 1;
  for (const auto mode : kAllDistributionAmountModes) {
    auto draft = settingsDraft(revision);
    draft.amountMode = mode;
    const auto saved = runOn(io, store->save(user, draft));
    EXPECT_EQ(saved.amountModeText, toString(mode));
    revision = saved.revision;
  }
}

TEST_F(SettingsStoreFixture, fileSystemFailuresPassThroughAndKeepTheCache) {
  auto store = makeStore();
  const auto first = runOn(io, store->save(user, settingsDraft(1)));
  const std::string before = settingsFileBytes(file());

  fs.fail(kit::FileOp::rename, ENOSPC);
  EXPECT_THROW(runOn(io, store->save(user, settingsDraft(2))), kit::FileError);
  EXPECT_EQ(settingsFileBytes(file()), before);
  EXPECT_EQ(runOn(io, store->values(user)), first);

  // Only the mode change fails: the new content is in place, the cache keeps the old values.
  fs.fail(kit::FileOp::chmod, EPERM);
  EXPECT_THROW(runOn(io, store->save(user, settingsDraft(2))), kit::FileError);
  EXPECT_EQ(runOn(io, store->values(user)), first);
  EXPECT_EQ(runOn(io, makeStore()->values(user)).revision, 3u);
}

TEST_F(SettingsStoreFixture, cachedValuesAreNotReloadedFromDisk) {
  auto store = makeStore();
  runOn(io, store->save(user, settingsDraft(1)));
  settingsWriteFile(file(), documentWith(R"({"revision":9})"));
  EXPECT_EQ(runOn(io, store->values(user)).revision, 2u);
}

}  // namespace
}  // namespace orv::executor
