#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/CaptureFixtures.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "ui/V3AccountConfigurationActions.h"
#include "ui/V3AccountInfoCards.h"

namespace orv::ui {
namespace {

TEST(V3AccountCards, LatencyIsTheRunOfDigitsRightBeforeTheFirstMs) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> latency;
  };
  const Case cases[] = {
      {"86ms", 86},
      {"300ms", 300},
      {"301ms", 301},
      {"代理A · 86ms", 86},
      {"节点2 · 120ms", 120},          // only the digits right before "ms"
      {"12ms then 40ms", 12},          // the first "ms" counts
      {"ms", std::nullopt},
      {"ms86", std::nullopt},          // a text that begins with "ms"
      {"86 ms", std::nullopt},
      {"86MS", std::nullopt},          // case-sensitive
      {"未检测", std::nullopt},
      {"连接失败", std::nullopt},
      {"٣ms", std::nullopt},           // numeric, but no ASCII digit
      {"1٣ms", std::nullopt},
      {"五ms", std::nullopt},
      {"9223372036854775807ms", 9223372036854775807LL},
      {"9223372036854775808ms", std::nullopt},  // beyond 64 bits
      {"0086ms", 86},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V3ProxyInfoCardView::latencyMilliseconds(c.text), c.latency) << c.text;
  }
}

void writeImportBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(V3AccountConfigurationRules, TheImportReadTakesTwoMillionBytesAndRefusesOneMoreUnread) {
  orv::test::TempDir dir;
  const auto exact = dir.path() / "exact.json";
  const auto over = dir.path() / "over.json";
  writeImportBytes(exact, std::string(kV3ImportFileLimit, 'x'));
  writeImportBytes(over, std::string(kV3ImportFileLimit + 1, 'x'));
  orv::test::FaultyFileSystem fs;
  auto taken = v3ReadImportFile(exact, fs);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), kV3ImportFileLimit);
  const int readsBefore = fs.calls(kit::FileOp::read);
  EXPECT_FALSE(v3ReadImportFile(over, fs));
  EXPECT_EQ(fs.calls(kit::FileOp::read), readsBefore);
  EXPECT_FALSE(v3ReadImportFile(dir.path(), fs));               // a folder
  EXPECT_FALSE(v3ReadImportFile(dir.path() / "missing.json", fs));
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
  EXPECT_FALSE(v3ReadImportFile(dir.path() / "pipe.json", fs));  // refused without waiting for a writer
  std::filesystem::create_symlink(exact, dir.path() / "link.json");
  EXPECT_FALSE(v3ReadImportFile(dir.path() / "link.json", fs));
  fs.fail(kit::FileOp::read, EIO);
  EXPECT_FALSE(v3ReadImportFile(exact, fs));
}

TEST(V3AccountConfigurationRules, ExportNames) {
  const auto id = kit::Uuid::random();
  const std::string tail = id.upperString().substr(28);
  EXPECT_EQ(v3ExportFileName("A/B:C", id), "A-B-C__" + tail + ".json");
  EXPECT_EQ(v3ExportFileName("  .. ", id), "账号__" + tail + ".json");
  EXPECT_EQ(v3ExportFileName("", id), "账号__" + tail + ".json");
  EXPECT_EQ(v3ExportFileName(std::string(70, 'n'), id), std::string(60, 'n') + "__" + tail + ".json");
  EXPECT_EQ(v3ExportFileName("甲号", id), "甲号__" + tail + ".json");
}

TEST(V3AccountConfigurationRules, StatusTexts) {
  EXPECT_EQ(v3ConfigurationStatusTexts(std::nullopt), (V3ConfigurationStatusTexts{"", ""}));
  auto snapshot = capture::test::fullyCaptured("00000000-0000-4000-8000-0000000000AA");
  EXPECT_EQ(v3ConfigurationStatusTexts(snapshot), (V3ConfigurationStatusTexts{"API配置完整", "等待个人资讯"}));
  snapshot.accountInformation = capture::test::information();
  EXPECT_EQ(v3ConfigurationStatusTexts(snapshot), (V3ConfigurationStatusTexts{"API配置完整", "个人资讯已获取"}));
  snapshot.accountInformation = capture::test::information("member01", {"orvane20"});
  snapshot.unsettledRequestContract.reset();
  EXPECT_EQ(v3ConfigurationStatusTexts(snapshot), (V3ConfigurationStatusTexts{"API配置尚未完整", "等待个人资讯"}));
}

TEST(V3AccountConfigurationRules, CaptureRouteKeys) {
  platform::V3AccountFormCommand command;
  command.id = *kit::Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000A");
  command.settings.loginURL = " https://h/login";
  EXPECT_EQ(v3CaptureRouteKey(command), "0A1B2C3D-0000-4000-8000-00000000000A| https://h/login|direct");
  command.proxyID = *kit::Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000B");
  EXPECT_EQ(v3CaptureRouteKey(command), "0A1B2C3D-0000-4000-8000-00000000000A| https://h/login|0A1B2C3D-0000-4000-8000-00000000000B");
}

TEST(V3AccountCards, OutcomeTexts) {
  using Outcome = executor::V3ProxyConnectivityDisplayOutcome;
  EXPECT_EQ(connectivityOutcomeText(Outcome::connected(86)), "86ms");
  EXPECT_EQ(connectivityOutcomeText(Outcome::resultNotSaved()), "检测完成，结果未保存");
  EXPECT_EQ(connectivityOutcomeText(Outcome::failed()), "连接失败");
  EXPECT_EQ(connectivityOutcomeText(Outcome::timedOut()), "检测超时");
}

}  // namespace
}  // namespace orv::ui
