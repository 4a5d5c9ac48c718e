// The flat management table: its summary and rows from the model's snapshot, the striping order, and
// "平台验证" sent once for the selected line and only while the request is allowed.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "HeldDisplayPort.h"
#include "UiGuiSupport.h"
#include "executor/HomepageDisplayConnection.h"
#include "kit/Channel.h"
#include "kit/LatestValueStream.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/distribution/V3DistributionManagementSnapshotView.h"

namespace orv::ui {
namespace {

using executor::DistributionManagementAccountSnapshot;
using executor::DistributionManagementRowSnapshot;
using executor::HomepageUICommand;
using SnapshotView = V3DistributionManagementSnapshotView;

using SnapshotViewPort = testing::HeldDisplayPort;

foundation::PeriodID snapshotPeriod(const char* text) { return *foundation::PeriodID::make(text); }

DistributionManagementRowSnapshot snapshotLine(const foundation::AccountID& account, const std::string& name,
                                               const char* period, const std::string& play) {
  return DistributionManagementRowSnapshot::make(foundation::ActionID(kit::Uuid::random()), account, name,
                                                 snapshotPeriod(period), play + " @ 9.8", "100", "0", "已提交",
                                                 "未收到", false, "加拿大28");
}

DistributionManagementAccountSnapshot snapshotAccount(const std::string& name, const char* period, int lines) {
  const foundation::AccountID id(kit::Uuid::random());
  std::vector<DistributionManagementRowSnapshot> rows;
  for (int i = 0; i < lines; ++i) rows.push_back(snapshotLine(id, name, period, "大" + std::to_string(i)));
  return DistributionManagementAccountSnapshot::make(id, name, snapshotPeriod(period), "300", "0", "提交中",
                                                     "未核验", false, false, {}, std::move(rows));
}

executor::HomepageDisplaySnapshot snapshotWith(std::vector<DistributionManagementAccountSnapshot> accounts) {
  executor::HomepageDisplaySnapshot snapshot;
  snapshot.managementAccounts = std::move(accounts);
  return snapshot;
}

TEST(V3DistributionSnapshotView, SummaryRowsAndCells) {
  EXPECT_EQ(SnapshotView::summaryText({}), "尚未提供账号分销快照");
  const auto a = snapshotAccount("甲", "3485679", 2);
  const auto empty = snapshotAccount("乙", "3485679", 0);
  const auto c = snapshotAccount("丙", "3485680", 3);
  // An account without lines keeps its summary line and adds no row.
  EXPECT_EQ(SnapshotView::summaryText({a, empty}),
            "【甲】期号 3485679 ｜ 实货 300 ｜ 虚货 0 ｜ 提交中 ｜ 未核验\n"
            "【乙】期号 3485679 ｜ 实货 300 ｜ 虚货 0 ｜ 提交中 ｜ 未核验");
  const auto rows = SnapshotView::tableRows({a, empty, c});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], a.rows[0]);
  EXPECT_EQ(rows[1], a.rows[1]);
  EXPECT_EQ(rows[2], c.rows[0]);
  EXPECT_EQ(rows[4], c.rows[2]);

  const auto& line = c.rows[1];
  const std::pair<const char*, std::string> cells[] = {
      {"account", "丙"},           {"period", "3485680"},   {"product", "加拿大28"},  {"content", "大1 @ 9.8"},
      {"actual", "100"},          {"virtual", "0"},        {"submission", "已提交"}, {"verification", "未收到"},
      {"somethingElse", "未收到"},
  };
  for (const auto& [column, text] : cells) EXPECT_EQ(SnapshotView::cellText(line, column), text) << column;
  std::vector<std::string> titles;
  for (const auto& column : SnapshotView::columns()) titles.push_back(column.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"账号", "期号", "彩种", "玩法内容 @ 赔率", "实货", "虚货", "提交状态",
                                              "核验状态"}));
}

TEST(V3DistributionSnapshotViewGui, VerifiesTheSelectedLineOnce) {
  testing::initializeGtkOnce();
  SnapshotViewPort port;
  auto model = V3HomepageDisplayModel::create(port.connection());
  const auto a = snapshotAccount("甲", "3485679", 2);
  const auto c = snapshotAccount("丙", "3485680", 3);
  {
    Gtk::Window window;
    window.set_default_size(1100, 600);
    auto* view = Gtk::make_managed<SnapshotView>(model);
    window.set_child(*view);
    window.present();
    ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
    EXPECT_EQ(model->observerCount(), 1u);
    // No snapshot yet.
    EXPECT_EQ(view->summaryForValidation().get_text(), "尚未提供账号分销快照");
    EXPECT_EQ(view->rowsForValidation().size(), 0u);
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(view->tableForValidation().get_model()->gobj())), 0u);
    auto& verify = view->verifyButtonForValidation();
    EXPECT_FALSE(verify.get_sensitive());

    model->apply(snapshotWith({a, c}));
    testing::settle();
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(view->tableForValidation().get_model()->gobj())), 5u);
    EXPECT_FALSE(verify.get_sensitive());

    // The fourth row is 丙's second line.
    view->selectRowForValidation(3);
    EXPECT_TRUE(verify.get_sensitive());
    g_signal_emit_by_name(verify.gobj(), "clicked");
    ASSERT_TRUE(testing::runUntil([&] { return port.sent->size() == 1; }));
    EXPECT_EQ(port.sent->front(),
              HomepageUICommand(executor::ui_command::RequestPlatformVerification{c.id, c.targetPeriod}));
    // While that request is in flight the same one is not sent again.
    EXPECT_FALSE(verify.get_sensitive());
    g_signal_emit_by_name(verify.gobj(), "clicked");
    testing::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(port.sent->size(), 1u);
    port.releases->trySend(true);
    ASSERT_TRUE(testing::runUntil([&] {
      return !model->isCommandInFlight(
          HomepageUICommand(executor::ui_command::RequestPlatformVerification{c.id, c.targetPeriod}));
    }));

    // A snapshot where the selection points past the rows: nothing to verify.
    model->apply(snapshotWith({a}));
    testing::settle();
    EXPECT_EQ(view->rowsForValidation().size(), 2u);
    EXPECT_FALSE(verify.get_sensitive());
    g_signal_emit_by_name(verify.gobj(), "clicked");
    // A new selection after the update verifies the line now there; no selection disables again.
    view->selectRowForValidation(1);
    EXPECT_TRUE(verify.get_sensitive());
    view->selectRowForValidation(std::nullopt);
    EXPECT_FALSE(verify.get_sensitive());
    testing::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(port.sent->size(), 1u);
    window.unset_child();
  }
  EXPECT_EQ(model->observerCount(), 0u);
}

}  // namespace
}  // namespace orv::ui
