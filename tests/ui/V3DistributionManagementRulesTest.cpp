// The management centre's pure rules: title, count and totals texts, the panel's fitted rows and
// filler lines, the selection carried from one snapshot to the next, the commands of a section's
// buttons, the gates' retry test, the column frames and the tags' texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/V3DistributionWindows.h"

namespace orv::ui {
namespace {

using Centre = V3DistributionManagementSectionsView;
using executor::DistributionManagementAccountSnapshot;
using executor::DistributionManagementRowSnapshot;
using executor::HomepageUICommand;
namespace command = executor::ui_command;

foundation::PeriodID rulesPeriod(const char* text) { return *foundation::PeriodID::make(text); }

foundation::ActionID rulesAction() { return foundation::ActionID(kit::Uuid::random()); }

DistributionManagementAccountSnapshot rulesAccount(const foundation::AccountID& id, const char* period,
                                                   const std::vector<foundation::ActionID>& lines,
                                                   std::vector<foundation::ActionID> runtimeSelection = {}) {
  std::vector<DistributionManagementRowSnapshot> rows;
  for (const auto& line : lines) {
    rows.push_back(DistributionManagementRowSnapshot::make(line, id, "甲", rulesPeriod(period), "大 @ 2.05", "100", "0",
                                                           "已提交", "未收到回执", false, "奥凡2.0"));
  }
  return DistributionManagementAccountSnapshot::make(id, "甲", rulesPeriod(period), "300", "0", "提交中", "未核验",
                                                     false, false, std::move(runtimeSelection), std::move(rows));
}

TEST(V3DistributionManagementRules, TitleCountAndTotalsTexts) {
  const std::string bar = " ｜ ";
  EXPECT_EQ(Centre::titleText("A" + bar + "B" + bar + "C", ""), "计划内容：B" + bar + "C");
  EXPECT_EQ(Centre::titleText("只有一段", "策略甲"), "计划内容：只有一段");
  EXPECT_EQ(Centre::titleText("A" + bar, ""), "计划内容：A" + bar);
  EXPECT_EQ(Centre::titleText(std::nullopt, ""), "分销计划管理中心");
  EXPECT_EQ(Centre::titleText(std::nullopt, "策略甲"), "当前策略：策略甲");

  const foundation::AccountID a(kit::Uuid::random());
  const foundation::AccountID b(kit::Uuid::random());
  // The first account's period names the count; one account shown twice counts once.
  EXPECT_EQ(Centre::countText({rulesAccount(a, "3485679", {}), rulesAccount(b, "3485680", {})}),
            "2 个账号 ｜ 期号 3485679");
  EXPECT_EQ(Centre::countText({rulesAccount(a, "3485679", {}), rulesAccount(a, "3485679", {})}),
            "1 个账号 ｜ 期号 3485679");
  EXPECT_EQ(Centre::countText({}), "");

  const auto period = rulesPeriod("3485679");
  Centre::Totals totals{period, kit::Decimal::parse("1250"), *kit::Decimal::parse("99.50"), *kit::Decimal::parse("0")};
  EXPECT_EQ(Centre::totalsText(totals, period), "分销合计 1250 ｜ 完成实货 99.5 ｜ 完成虚货 0");
  totals.planAmount.reset();
  EXPECT_EQ(Centre::totalsText(totals, period), "分销合计 — ｜ 完成实货 99.5 ｜ 完成虚货 0");
  // Totals of another period, or no period shown, never show stale figures.
  EXPECT_EQ(Centre::totalsText(totals, rulesPeriod("3485680")), "");
  EXPECT_EQ(Centre::totalsText(totals, std::nullopt), "");
  EXPECT_EQ(Centre::totalsText(std::nullopt, period), "");
}

TEST(V3DistributionManagementRules, PanelRowsAndFillerLines) {
  EXPECT_DOUBLE_EQ(Centre::fittedRowHeight(25 * 30 + 24, 1), 30);
  EXPECT_DOUBLE_EQ(Centre::fittedRowHeight(25 * 30 + 12, 0.5), 30);
  EXPECT_DOUBLE_EQ(Centre::fittedRowHeight(10, 1), 1);
  EXPECT_DOUBLE_EQ(Centre::fittedRowHeight(0, 1), 1);

  const foundation::AccountID a(kit::Uuid::random());
  auto lines = [](int n) {
    std::vector<foundation::ActionID> ids;
    for (int i = 0; i < n; ++i) ids.push_back(rulesAction());
    return ids;
  };
  // 0, 2 and 5 lines take 2 + 3 + 6 rows.
  EXPECT_EQ(Centre::fillerRowCount({rulesAccount(a, "1", lines(0)), rulesAccount(a, "1", lines(2)),
                                    rulesAccount(a, "1", lines(5))},
                                   0),
            14);
  EXPECT_EQ(Centre::fillerRowCount({rulesAccount(a, "1", lines(24))}, 0), 0);
  EXPECT_EQ(Centre::fillerRowCount({rulesAccount(a, "1", lines(30))}, 0), 0);
  // Preview sections take five rows each.
  EXPECT_EQ(Centre::fillerRowCount({}, 2), 15);
  EXPECT_EQ(Centre::fillerRowCount({}, 5), 0);
}

TEST(V3DistributionManagementRules, SelectionIsCarriedWhileThePeriodStays) {
  const foundation::AccountID a(kit::Uuid::random());
  const foundation::AccountID b(kit::Uuid::random());
  const auto x = rulesAction(), y = rulesAction(), z = rulesAction();
  Centre::Selection selected{{a, {x, z}}, {b, {y}}};
  Centre::Periods periods{{a, rulesPeriod("3485679")}, {b, rulesPeriod("3485679")}};

  struct Case {
    const char* name;
    std::vector<DistributionManagementAccountSnapshot> accounts;
    std::set<foundation::ActionID> expectedA;
  };
  const Case cases[] = {
      // Same period: the local selection stays, lines no longer shown drop out; the runtime's is ignored.
      {"same period", {rulesAccount(a, "3485679", {x, y}, {y})}, {x}},
      // A new period starts from the runtime's selection within the account's lines.
      {"new period", {rulesAccount(a, "3485680", {x, y}, {y, rulesAction()})}, {y}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [nextSelection, nextPeriods] = Centre::carrySelection(c.accounts, selected, periods);
    ASSERT_EQ(nextSelection.count(a), 1u);
    EXPECT_EQ(nextSelection.at(a), c.expectedA);
    EXPECT_EQ(nextPeriods.at(a), c.accounts.front().targetPeriod);
    // b departed: its selection and period are forgotten.
    EXPECT_EQ(nextSelection.count(b), 0u);
    EXPECT_EQ(nextPeriods.count(b), 0u);
  }
  // An account new to the view starts from the runtime's selection.
  const auto [fresh, freshPeriods] = Centre::carrySelection({rulesAccount(b, "3485679", {x, y, z}, {z})}, {}, {});
  EXPECT_EQ(fresh.at(b), (std::set<foundation::ActionID>{z}));
}

TEST(V3DistributionManagementRules, SectionCommandsCarryTheTickedLinesInLineOrder) {
  const foundation::AccountID a(kit::Uuid::random());
  const auto x = rulesAction(), y = rulesAction(), z = rulesAction();
  const auto account = rulesAccount(a, "3485679", {x, y, z});
  const auto context = [&](std::vector<foundation::ActionID> ids) {
    return executor::DistributionManagementCommandContext{a, account.targetPeriod, std::move(ids)};
  };

  const auto none = Centre::sectionCommands(account, {});
  EXPECT_EQ(none.verify, HomepageUICommand(command::RequestPlatformVerification{a, account.targetPeriod}));
  EXPECT_EQ(none.confirm, HomepageUICommand(command::ConfirmPlatformVerification{context({x, y, z})}));
  EXPECT_EQ(none.retry, HomepageUICommand(command::RetryEntirePlan{context({x, y, z})}));
  EXPECT_EQ(none.retryEntire, HomepageUICommand(command::RetryEntirePlan{context({x, y, z})}));
  EXPECT_EQ(none.abandon, HomepageUICommand(command::AbandonPeriod{context({x, y, z})}));

  // Ticked z then y: both commands carry them in line order.
  const auto two = Centre::sectionCommands(account, {z, y});
  EXPECT_EQ(two.retry, HomepageUICommand(command::RetrySelected{context({y, z})}));
  EXPECT_EQ(two.confirm, HomepageUICommand(command::ConfirmPlatformVerification{context({y, z})}));
  EXPECT_EQ(two.abandon, HomepageUICommand(command::AbandonPeriod{context({x, y, z})}));

  // An account without lines: empty lists, the retry is the whole plan.
  const auto empty = Centre::sectionCommands(rulesAccount(a, "3485679", {}), {x});
  EXPECT_EQ(empty.retry, HomepageUICommand(command::RetryEntirePlan{context({})}));
  EXPECT_EQ(empty.confirm, HomepageUICommand(command::ConfirmPlatformVerification{context({})}));

  const std::pair<HomepageUICommand, bool> retries[] = {
      {none.retry, true},
      {two.retry, true},
      {none.confirm, false},
      {none.abandon, false},
      {none.verify, false},
      {command::LoadDistributionHistory{}, false},
      {command::StartDistribution{}, false},
  };
  for (const auto& [candidate, retry] : retries) {
    EXPECT_EQ(Centre::isRetry(candidate), retry) << executor::caseName(candidate);
  }
}

TEST(V3DistributionManagementRules, ColumnsNameWidthTagsAndTitlebar) {
  // At a row width of 1002 every column has its nominal width; the content column takes the rest.
  V3ManagementColumnWidths widths;
  const auto frames = Centre::columnFrames(1002, widths);
  const double expected[] = {64, 75, 85, 152, 100, 100, 110, 300};
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_DOUBLE_EQ(frames[0].x, 8);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_NEAR(frames[i].width, expected[i], 1e-9) << i;
    if (i > 0) EXPECT_NEAR(frames[i].x, frames[i - 1].x + frames[i - 1].width, 1e-9);
  }
  EXPECT_NEAR(frames.back().x + frames.back().width, 1002 - 8, 1e-9);
  widths.select = 96;
  EXPECT_NEAR(Centre::columnFrames(1002, widths)[3].width, 120, 1e-9);
  // The account row joins product and content; wider rows share the room by the same proportions.
  const auto merged = Centre::columnFrames(1002, widths, true);
  ASSERT_EQ(merged.size(), 7u);
  EXPECT_NEAR(merged[2].width, 85 + 120, 1e-9);
  const auto wide = Centre::columnFrames(1002 + 890, widths);
  EXPECT_NEAR(wide[0].width, 96, 1e-9);
  EXPECT_NEAR(wide[7].width, 600, 1e-9);

  EXPECT_EQ(Centre::nameColumnWidth(0, false), 96);
  EXPECT_EQ(Centre::nameColumnWidth(99.2, false), 120);
  EXPECT_EQ(Centre::nameColumnWidth(140, false), 160);
  EXPECT_EQ(Centre::nameColumnWidth(300, true), 96);

  EXPECT_EQ(Centre::verificationTagText("回执齐全（3/3）"), "齐全");
  EXPECT_EQ(Centre::verificationTagText("未收到回执"), "未收到");
  EXPECT_EQ(Centre::submissionTagText("回执已提交回执"), "已提交");

  EXPECT_EQ(Centre::titlebarHostWidth(650), 600);
  EXPECT_EQ(Centre::titlebarHostWidth(1050), 962);
}

}  // namespace
}  // namespace orv::ui
