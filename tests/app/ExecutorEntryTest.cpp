#include <gtest/gtest.h>

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppResources.h"
#include "app/ExecutorEntry.h"
#include "app/ExecutorHubDialog.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorRootTestOptions.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModelFixture.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"

namespace orv::app {
namespace {

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path());
  return found;
}

TEST(ExecutorEntryArguments, ReadAsTheProgramReadsThem) {
  const std::filesystem::path work = "/work/here";
  const kit::Environment environment{{"HOME", "/home/u"}};
  const std::filesystem::path fallback = "/home/u/.local/share/Orvane28Quorvel";
  struct Case {
    std::vector<std::string> arguments;
    bool validate;
    std::optional<std::filesystem::path> support;
    bool offline;
    std::filesystem::path data;
  };
  const Case cases[] = {
      {{}, false, std::nullopt, false, fallback},
      {{"--data-root", "/x"}, false, "/x", false, "/x/Orvane28Quorvel"},
      {{"--data-root"}, false, std::nullopt, false, fallback},
      {{"--data-root", "/first", "--data-root", "/second"}, false, "/first", false, "/first/Orvane28Quorvel"},
      // The word after the option is taken whatever it is; "--ui-check" still counts as an option.
      {{"--data-root", "--ui-check"}, false, work / "--ui-check", true, work / "--ui-check" / "Orvane28Quorvel"},
      {{"--data-root", "rel/dir"}, false, work / "rel/dir", false, work / "rel/dir" / "Orvane28Quorvel"},
      {{"--ui-check", "--validate-startup", "--data-root", "/y"}, true, "/y", true, "/y/Orvane28Quorvel"},
      // Whole arguments only: no "=" form, no prefixes.
      {{"--data-root=/z", "--validate-startupx", "--ui-checks"}, false, std::nullopt, false, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto entry = readEntryArguments(c.arguments, work);
    EXPECT_EQ(entry.validateStartup, c.validate);
    EXPECT_EQ(entry.support, c.support);
    EXPECT_EQ(entry.offline, c.offline);
    EXPECT_EQ(dataFolder(entry, environment), c.data);
    EXPECT_FALSE(entry.previewSchedulerFourPlays);
  }
  const std::vector<std::string> preview{"--data-root", "/x", "--preview-scheduler-four-plays"};
  EXPECT_TRUE(readEntryArguments(preview, work).previewSchedulerFourPlays);
  const std::vector<std::string> previewAsValue{"--data-root", "--preview-scheduler-four-plays"};
  // Like "--ui-check", it counts as an option even where it is taken as the data root's word.
  EXPECT_TRUE(readEntryArguments(previewAsValue, work).previewSchedulerFourPlays);
  const std::vector<std::string> prefixed{"--preview-scheduler-four-plays=1"};
  EXPECT_FALSE(readEntryArguments(prefixed, work).previewSchedulerFourPlays);
  const kit::Environment xdg{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}};
  EXPECT_EQ(dataFolder(EntryArguments{}, xdg), "/data/Orvane28Quorvel");
}

// A pass that fails: one FAILED line on standard error, status 1, the temporary folder gone even when
// the failing step had made it, nothing on standard output.
TEST(ExecutorEntryValidation, AFailedStepPrintsOneLineAndLeavesNoFolder) {
  test::TempDir temporary;
  std::optional<std::filesystem::path> seen;
  StartupValidation validation;
  validation.temporaryFolder = temporary.path();
  validation.makeRoot = [&](const std::filesystem::path& support) -> std::shared_ptr<executor::ExecutorRoot> {
    seen = support;
    std::filesystem::create_directories(support / "Orvane28Quorvel");
    std::ofstream(support / "Orvane28Quorvel" / "left-over") << "x";
    std::filesystem::create_directory_symlink(temporary.path() / "outside", support / "link");
    throw std::runtime_error("数据目录不可用");
  };
  std::filesystem::create_directory(temporary.path() / "outside");
  std::ofstream(temporary.path() / "outside" / "kept") << "kept";

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = runStartupValidation(std::move(validation));
  const auto out = testing::internal::GetCapturedStdout();
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "PACKAGED_STARTUP_VALIDATION_FAILED: 数据目录不可用\n");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->parent_path(), temporary.path());
  const auto name = seen->filename().string();
  ASSERT_TRUE(name.starts_with("o28-startup-validation-"));
  const auto uuid = name.substr(std::string("o28-startup-validation-").size());
  ASSERT_TRUE(kit::Uuid::parse(uuid));
  EXPECT_EQ(kit::Uuid::parse(uuid)->upperString(), uuid);
  // The folder went; the link's target (outside it) was not followed.
  EXPECT_EQ(entriesOf(temporary.path()), std::vector<std::filesystem::path>{temporary.path() / "outside"});
  EXPECT_TRUE(std::filesystem::exists(temporary.path() / "outside" / "kept"));
}

// The icon lies in the program's resources where GTK's icon theme looks for the application's id.
TEST(ExecutorEntryResources, TheIconByTheApplicationsID) {
  orv_app_register_resource();
  const std::string folder = kIconResourceFolder;
  for (const std::string file : {"/hicolor/scalable/apps/com.velk.orvane28.split.quorvel.svg",
                                 "/hicolor/256x256/apps/com.velk.orvane28.split.quorvel.png"}) {
    GBytes* bytes = g_resources_lookup_data((folder + file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    ASSERT_NE(bytes, nullptr) << file;
    EXPECT_GT(g_bytes_get_size(bytes), 100u);
    g_bytes_unref(bytes);
  }
  EXPECT_EQ(std::string(kApplicationID), "com.velk.orvane28.split.quorvel");
}

TEST(ExecutorEntryValidation, TimeOutText) {
  EXPECT_EQ(validationTimeoutText(std::chrono::seconds(120)), "启动自检超时：120 秒内未完成");
  EXPECT_EQ(validationTimeoutText(std::chrono::milliseconds(300)), "启动自检超时：300 毫秒内未完成");
  EXPECT_EQ(validationTimeoutText(std::chrono::milliseconds(1500)), "启动自检超时：1500 毫秒内未完成");
}

TEST(ExecutorHubDialogPort, DecimalSixteenBitsElseZero) {
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"28290", 28290}, {"1", 1},     {"65535", 65535}, {"+80", 80}, {"0080", 80}, {"70000", 0}, {"65536", 0},
      {"abc", 0},       {"", 0},      {" 80", 0},       {"80 ", 0},  {"-1", 0},    {"+", 0},     {"8o", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(ExecutorHubDialog::portOf(text), port) << '"' << text << '"';
  EXPECT_FALSE(ExecutorHubDialog::usesPairing(std::nullopt));
  EXPECT_FALSE(ExecutorHubDialog::usesPairing(hub::HubServerDirectory{}));
  hub::HubServerDirectory listed;
  listed.servers.push_back(hub::HubServerAddress{std::nullopt, "hub.example", 28290, std::nullopt});
  EXPECT_TRUE(ExecutorHubDialog::usesPairing(listed));
}

// The form's save against a real root: bad ports and a blank host give the one text and leave the
// stored endpoint as it was; a good one is stored.
class ExecutorHubDialogSaveTest : public scheduler::smodeltest::SchedulerModelFixture {
 protected:
  void SetUp() override {
    SchedulerModelFixture::SetUp();
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    root = executor::ExecutorRoot::create(executor::roottest::rootTestOptions(
        temp.path() / "support", io.get_executor(), clock,
        [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); },
        std::make_shared<test::MemorySecretItemStore>()));
  }
  void TearDown() override {
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }
  std::shared_ptr<executor::ExecutorRoot> root;
};

TEST_F(ExecutorHubDialogSaveTest, RefusedEntriesShowTheTextAndChangeNothing) {
  const auto before = root->hubEndpoint();
  EXPECT_EQ(before, (executor::ExecutorRoot::Endpoint{"127.0.0.1", 28290}));
  const std::pair<const char*, const char*> refused[] = {
      {"10.0.0.2", "70000"}, {"10.0.0.2", "abc"}, {"10.0.0.2", ""}, {"   ", "28290"}, {"10.0.0.2", "0"}};
  for (const auto& [host, port] : refused) {
    EXPECT_EQ(run(ExecutorHubDialog::save(root, host, port)),
              std::optional<std::string>("设置未保存，请先点「调度停止」并检查地址"))
        << host << ':' << port;
    EXPECT_EQ(root->hubEndpoint(), before);
  }
  EXPECT_EQ(run(ExecutorHubDialog::save(root, "hub.example", "28291")), std::nullopt);
  EXPECT_EQ(root->hubEndpoint(), (executor::ExecutorRoot::Endpoint{"hub.example", 28291}));
}

}  // namespace
}  // namespace orv::app
