#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "distribution/AccountFactsFixtures.h"
#include "executor/DistributionPeriodReport.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "support/ZoneFiles.h"

namespace orv::executor {
namespace {

using distribution::DistributionAccountExclusionReason;
using distribution::DistributionAllocationFailureReason;
using foundation::DecimalAmount;

// 2026-12-15 20:31:05 in Beijing.
constexpr kit::Instant kReportNow = kit::Instant::fromSecondsSince1970(1797337865.0);

const kit::Uuid kReportJia = *kit::Uuid::parse("0A000000-0000-4000-8000-00000000000A");
const kit::Uuid kReportYi = *kit::Uuid::parse("0B000000-0000-4000-8000-00000000000B");
const kit::Uuid kReportAcct3 = *kit::Uuid::parse("0C000000-0000-4000-8000-00000000000C");
const kit::Uuid kReportExcluded = *kit::Uuid::parse("0D000000-0000-4000-8000-0000009F3A1C");

foundation::PeriodID reportPeriod(std::string_view text) { return *foundation::PeriodID::make(text); }
DecimalAmount reportAmount(std::string_view text) { return DecimalAmount(kit::Decimal::fromText(text)); }

std::string reportFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

distribution::DistributionCommandDraft reportCommand(const kit::Uuid& account, std::string_view product,
                                                     std::string_view real, std::string_view share,
                                                     std::string_view before, std::string_view finalVirtual,
                                                     std::string market, std::string_view odds, std::string_view rebate) {
  const std::string digest(32, 'a');
  return distribution::DistributionCommandDraft{
      distribution::DistributionCommandID(kit::Uuid::random()),
      reportPeriod("3312345"),
      foundation::StrategyID(kit::Uuid::random()),
      foundation::StrategyInstanceID(kit::Uuid::random()),
      *distribution::DistributionPlanIdentity::make(digest),
      *distribution::DistributionReplaySeedDigest::make(digest),
      "big",
      foundation::AccountID(account),
      1,
      foundation::SessionInstanceID(kit::Uuid::random()),
      *foundation::ProductID::make(product),
      *foundation::PlayID::make("big"),
      reportAmount("100"),
      reportAmount("100"),
      reportAmount(real),
      reportAmount(share),
      0,
      distribution::DistributionInputAmountMode::actual,
      reportAmount(before),
      reportAmount(finalVirtual),
      distribution::DistributionVirtualRoundingRule::roundUp,
      std::move(market),
      reportAmount(odds),
      reportAmount(rebate)};
}

distribution::DistributionAllocatorOutput reportExampleAllocation() {
  distribution::DistributionAllocatedCell big{
      "big",
      *foundation::PlayID::make("big"),
      reportAmount("100"),
      reportAmount("100"),
      {{foundation::AccountID(kReportExcluded), DistributionAccountExclusionReason::userDisabled}},
      {{foundation::AccountID(kReportAcct3), 0, reportAmount("0")},
       {foundation::AccountID(kReportJia), 60, reportAmount("60")},
       {foundation::AccountID(kReportYi), 40, reportAmount("40")}},
      {reportCommand(kReportJia, "orvane20", "60", "1", "60.6", "61", "A", "1.98", "0.019"),
       reportCommand(kReportYi, "orvane_disk", "40", "0.5", "40.4", "41", "B", "1.97", "0.015")}};
  distribution::DistributionAllocationFailure sum13(
      "sum13", *foundation::PlayID::make("sum.13"), DistributionAllocationFailureReason::combinedCapacityInsufficient,
      {{foundation::AccountID(kReportYi), DistributionAccountExclusionReason::invalidRebate}});
  distribution::DistributionAllocatorOutput output{reportPeriod("3312345"),
                                                   foundation::StrategyID(kit::Uuid::random()),
                                                   foundation::StrategyInstanceID(kit::Uuid::random()),
                                                   std::nullopt,
                                                   std::nullopt,
                                                   {big, sum13}};
  return output;
}

std::vector<V3DistributionReportWriter::AccountLine> reportExampleAccounts() {
  return {{kReportJia, "甲号", "1", true, "在线"},
          {kReportYi, "乙号", "0.5", true, "掉线，等人工处理"},
          {kReportAcct3, "acct-03", "1", false, "未登录"}};
}

struct PeriodReportFixture : ::testing::Test {
  test::TempDir dir;
  test::ZoneFolder zones{"Zone Asia/Shanghai 8:00 - CST\n", test::ZoneFolder::Build::fat};
  kit::VirtualClock clock{kReportNow};
  std::filesystem::path folder() const { return dir.path() / "Users" / "U" / "exports" / "分销记录"; }
  V3DistributionReportWriter writer(kit::FileSystem& fs = kit::FileSystem::real()) {
    return V3DistributionReportWriter(folder(), clock, kit::TimeZone::locate("Asia/Shanghai", zones.path()), fs);
  }
};

TEST_F(PeriodReportFixture, exampleReportsAreWrittenByteForByte) {
  const auto w = writer();
  const std::string settings = reportSettingsText(DistributionSettingsValues{});
  EXPECT_EQ(settings, "分销方式 随机摇摆｜金额 按实际金额分销｜虚货取整 向上去整｜奥凡2.0 A盘｜网盘 A盘");
  w.writePeriod(reportPeriod("3312345"), reportPeriod("3312344"), reportExampleAllocation(), settings,
                reportExampleAccounts(), "示例策略");
  w.writeAccounts(reportExampleAccounts(), settings);
  EXPECT_EQ(reportFileBytes(folder() / "分销-3312345.txt"),
            "分销记录  目标期 3312345（3312344 期开奖后分）  2026-12-15 20:31:05（北京时间）\n"
            "策略：示例策略\n"
            "分销设置：分销方式 随机摇摆｜金额 按实际金额分销｜虚货取整 向上去整｜奥凡2.0 A盘｜网盘 A盘\n"
            "\n"
            "【大】策略金额 100.00 → 取整目标 100.00\n"
            "  甲号         权重 60%   占比 60.0%  实货 60.00     → 虚货 61.00   （股比 1，取整前 60.60） 盘口 A 奥凡2.0 赔率 1.98 退水 1.9%\n"
            "  乙号         权重 40%   占比 40.0%  实货 40.00     → 虚货 41.00   （股比 0.5，取整前 40.40） 盘口 B 网盘 赔率 1.97 退水 1.5%\n"
            "  acct-03      权重 0%    占比 0.0%   实货 0.00     （摇到 0%，本格不分）\n"
            "  合计 实货 100.00 / 虚货 102.00  命令 2 条\n"
            "  本格排除：9F3A1C（已停用）\n"
            "\n"
            "【和值13】分配失败：全部账号限额加起来不够\n"
            "  排除：乙号（退水无效）\n");
  EXPECT_EQ(reportFileBytes(folder() / "账号设定.txt"),
            "账号设定  2026-12-15 20:31:05（北京时间）\n"
            "分销设置：分销方式 随机摇摆｜金额 按实际金额分销｜虚货取整 向上去整｜奥凡2.0 A盘｜网盘 A盘\n"
            "\n"
            "甲号         股比 1    启用  在线\n"
            "乙号         股比 0.5  启用  掉线，等人工处理\n"
            "acct-03      股比 1    停用  未登录");
  struct stat st {};
  ::stat((folder() / "分销-3312345.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat(folder().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PeriodReportFixture, emptyAllocationGivesTheHeaderAlone) {
  const auto w = writer();
  distribution::DistributionAllocatorOutput empty{reportPeriod("9"), foundation::StrategyID(kit::Uuid::random()),
                                                  foundation::StrategyInstanceID(kit::Uuid::random()),
                                                  std::nullopt, std::nullopt, {}};
  EXPECT_EQ(w.periodText(reportPeriod("9"), reportPeriod("8"), empty, "S", {}, "N"),
            "分销记录  目标期 9（8 期开奖后分）  2026-12-15 20:31:05（北京时间）\n策略：N\n分销设置：S\n");
}

TEST_F(PeriodReportFixture, weightsWithoutCommandsAndUnknownAccounts) {
  const auto w = writer();
  const kit::Uuid stranger = *kit::Uuid::parse("0E000000-0000-4000-8000-000000ABCDEF");
  distribution::DistributionAllocatedCell cell{
      "x",
      *foundation::PlayID::make("mystery"),
      reportAmount("5"),
      reportAmount("5"),
      {},
      {{foundation::AccountID(kReportJia), 0, reportAmount("0")},
       {foundation::AccountID(stranger), 0, reportAmount("0")}},
      {}};
  distribution::DistributionAllocatorOutput output{reportPeriod("9"), foundation::StrategyID(kit::Uuid::random()),
                                                   foundation::StrategyInstanceID(kit::Uuid::random()),
                                                   std::nullopt, std::nullopt, {cell}};
  const std::string text = w.periodText(reportPeriod("9"), reportPeriod("8"), output, "S", reportExampleAccounts(), "N");
  EXPECT_NE(text.find("【mystery】策略金额 5.00 → 取整目标 5.00\n"), std::string::npos);
  EXPECT_NE(text.find("  ABCDEF       权重 0%    占比 0.0%   实货 0.00     （摇到 0%，本格不分）\n"), std::string::npos);
  EXPECT_NE(text.find("  合计 实货 0.00 / 虚货 0.00  命令 0 条\n"), std::string::npos);
  EXPECT_EQ(text.find("本格排除"), std::string::npos);

  // A weight above zero without a command ends after the filled real amount; an unknown account in
  // a command line shows the command's actual share.
  cell.weights = {{foundation::AccountID(kReportJia), 50, reportAmount("2.5")},
                  {foundation::AccountID(stranger), 50, reportAmount("2.5")}};
  cell.commands = {reportCommand(stranger, "other", "2.5", "0.75", "2.5", "3", "C", "2.00", "0")};
  output.outcomes = {cell};
  const std::string second = w.periodText(reportPeriod("9"), reportPeriod("8"), output, "S", reportExampleAccounts(), "N");
  EXPECT_NE(second.find("  甲号         权重 50%   占比 50.0%  实货 2.50     \n"), std::string::npos);
  EXPECT_NE(second.find("（股比 0.75，取整前 2.50） 盘口 C 网盘 赔率 2.00 退水 0%\n"), std::string::npos);

  distribution::DistributionAllocationFailure failed("f", *foundation::PlayID::make("big"),
                                                     DistributionAllocationFailureReason::invalidDecimal, {});
  output.outcomes = {failed};
  const std::string failedText = w.periodText(reportPeriod("9"), reportPeriod("8"), output, "S", {}, "N");
  EXPECT_TRUE(failedText.ends_with("分销设置：S\n\n【大】分配失败：invalid_decimal\n")) << failedText;
}

TEST(PeriodReportTexts, moneyPercentAndWidth) {
  const std::pair<const char*, const char*> money[] = {{"2.345", "2.35"}, {"-2.345", "-2.35"}, {"1234.5", "1234.50"},
                                                       {"0.005", "0.01"}, {"0.004", "0.00"},   {"100", "100.00"},
                                                       {"0", "0.00"},     {"1E3", "1000.00"}};
  for (const auto& [in, out] : money) EXPECT_EQ(V3DistributionReportWriter::money(kit::Decimal::fromText(in)), out) << in;
  const std::pair<const char*, const char*> percent[] = {
      {"0.019", "1.9%"}, {"0.02", "2%"}, {"0", "0%"}, {"0.0125", "1.25%"}, {"0.020", "2%"}};
  for (const auto& [in, out] : percent) {
    EXPECT_EQ(V3DistributionReportWriter::percent(kit::Decimal::fromText(in)), out) << in;
  }
  EXPECT_EQ(V3DistributionReportWriter::pad("acct-03", 12), "acct-03     ");
  EXPECT_EQ(V3DistributionReportWriter::pad("甲号", 12), "甲号        ");
  EXPECT_EQ(V3DistributionReportWriter::pad("e\u0301（", 5), "e\u0301（ ");
  EXPECT_EQ(V3DistributionReportWriter::pad("一二三四五六七", 12), "一二三四五六七");
  EXPECT_EQ(V3DistributionReportWriter::failureText(DistributionAllocationFailureReason::zeroTarget), "金额取整后为 0");
  EXPECT_EQ(V3DistributionReportWriter::failureText(DistributionAllocationFailureReason::emptyReplaySeed),
            "empty_replay_seed");
  EXPECT_EQ(shortAccountName(kReportExcluded), "9F3A1C");
}

TEST_F(PeriodReportFixture, submissionAndSkipRecordsReplaceEachOther) {
  const auto w = writer();
  const auto file = folder() / "提交-3312345.txt";
  const std::string header = "提交记录  目标期 3312345  2026-12-15 20:31:05（北京时间）";
  w.writeSubmission(reportPeriod("3312345"), {});
  EXPECT_EQ(reportFileBytes(file), header + "\n");
  w.writeSubmission(reportPeriod("3312345"), {"a", "b"});
  EXPECT_EQ(reportFileBytes(file), header + "\n\na\nb");
  w.writeSkipped(reportPeriod("3312345"), "已过封盘判定时间");
  EXPECT_EQ(reportFileBytes(file), header + "\n本期未分销：已过封盘判定时间\n");
  w.writeSubmission(reportPeriod("3312345"), {"c"});
  EXPECT_EQ(reportFileBytes(file), header + "\n\nc");
}

TEST_F(PeriodReportFixture, removedFolderFailsQuietlyAndARecreatedOneGetsWholeFiles) {
  test::FaultyFileSystem fs;
  const auto w = writer(fs);
  std::filesystem::remove_all(folder());
  w.writeSkipped(reportPeriod("1"), "x");
  w.writeAccounts(reportExampleAccounts(), "S");
  EXPECT_FALSE(std::filesystem::exists(folder()));
  std::filesystem::create_directories(folder());
  w.writeSkipped(reportPeriod("1"), "x");
  EXPECT_EQ(reportFileBytes(folder() / "提交-1.txt"), "提交记录  目标期 1  2026-12-15 20:31:05（北京时间）\n本期未分销：x\n");

  // A failed rename keeps the previous file whole; a failed mode change is ignored.
  fs.fail(kit::FileOp::rename, ENOSPC);
  w.writeSkipped(reportPeriod("1"), "y");
  EXPECT_NE(reportFileBytes(folder() / "提交-1.txt").find("本期未分销：x"), std::string::npos);
  fs.fail(kit::FileOp::chmod, EPERM);
  w.writeSkipped(reportPeriod("1"), "z");
  EXPECT_NE(reportFileBytes(folder() / "提交-1.txt").find("本期未分销：z"), std::string::npos);
}

TEST_F(PeriodReportFixture, assignedPlanCyclesOfOnePeriodShareItsFile) {
  const auto w = writer();
  DistributionPeriodReportBook book(3);
  const auto first = kit::Uuid::random(), second = kit::Uuid::random();
  w.writePeriodReports(reportPeriod("7"), book.record(first, reportPeriod("7"), "A\n"));
  w.writePeriodReports(reportPeriod("7"), book.record(second, reportPeriod("7"), "B\n"));
  EXPECT_EQ(reportFileBytes(folder() / "分销-7.txt"), "A\n\nB\n");
  // The same cycle again replaces its own report; other periods' cycles are not written here.
  EXPECT_EQ(book.record(first, reportPeriod("7"), "A2\n"), (std::vector<std::string>{"A2\n", "B\n"}));
  EXPECT_EQ(book.record(kit::Uuid::random(), reportPeriod("8"), "C\n"), (std::vector<std::string>{"C\n"}));
  // Past the capacity the oldest cycle is dropped.
  EXPECT_EQ(book.record(kit::Uuid::random(), reportPeriod("8"), "D\n"), (std::vector<std::string>{"C\n", "D\n"}));
  EXPECT_EQ(book.record(second, reportPeriod("7"), "B2\n"), (std::vector<std::string>{"B2\n"}));
  EXPECT_EQ(book.size(), 3u);
  // A period with more cycles than the capacity (more accounts with plans of their own) keeps them all.
  std::vector<std::string> all;
  for (int i = 0; i < 5; ++i) {
    all.push_back("E" + std::to_string(i) + "\n");
    EXPECT_EQ(book.record(kit::Uuid::random(), reportPeriod("9"), all.back()), all);
  }
  EXPECT_EQ(book.size(), 5u);
  // The next period's first cycle lets the older period's cycles go down to the capacity.
  EXPECT_EQ(book.record(kit::Uuid::random(), reportPeriod("10"), "F\n"), (std::vector<std::string>{"F\n"}));
  EXPECT_EQ(book.size(), 3u);
}

TEST(PeriodReportTexts, accountStatusText) {
  using namespace distribution::facts_fixtures;
  const auto identity = session();
  auto online = onlineSnapshot(identity);
  EXPECT_EQ(reportAccountStatusText({}, nullptr), "未登录");
  EXPECT_EQ(reportAccountStatusText({}, &online), "在线");
  auto dropped = online;
  dropped.connection = distribution::AccountConnectionState::disconnected;
  dropped.manualAssistance = pauseOf(identity, "3312345", kReportNow);
  EXPECT_EQ(reportAccountStatusText({}, &dropped), "掉线，等人工处理");
  EXPECT_EQ(reportAccountStatusText({{"login_status", "待验证"}}, &dropped), "需要人机验证，等人工处理");
  EXPECT_EQ(reportAccountStatusText({{"login_status", "待验证"}}, nullptr), "需要人机验证");
  auto out = online;
  out.connection = distribution::AccountConnectionState::loggedOut;
  EXPECT_EQ(reportAccountStatusText({{"login_status", "ok"}}, &out), "未登录");
}

}  // namespace
}  // namespace orv::executor
