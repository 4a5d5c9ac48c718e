// The draw collection panel, its proxy picker, the route selector's set-up and the static column, in
// real windows over a scripted draw history port.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AccountPagesGuiSupport.h"
#include "HistoryAsideFakePort.h"
#include "UiGuiSupport.h"
#include "kit/VirtualClock.h"
#include "support/MainLoopTasks.h"
#include "ui/SettingsControls.h"
#include "ui/V3ConnectedHistoryAsideView.h"
#include "ui/V3Dropdown.h"
#include "ui/V3HistoryAside.h"

namespace orv::ui {
namespace {

using history::V3HistoryCollectionNetworkMode;
using history::V3HistoryNetworkSelection;
using history::V3HistoryRuntimeErrorSeverity;
using history::V3HistoryRuntimePhase;

kit::Instant asideBeijing(const std::string& time) { return *kit::Instant::parseIso8601("2025-01-02T" + time + "+08:00"); }

struct AsideWindow : testing::GtkReady {
  AsideFakePort port;
  kit::VirtualClock clock{asideBeijing("19:19:30")};
  Gtk::Window window;
  V3ConnectedHistoryAsideView* panel = nullptr;
  int sizeChanges = 0;

  explicit AsideWindow(bool compact = false) {
    window.set_default_size(360, 900);
    auto connection = port.asideConnection();
    auto* column = V3HistoryAside::column(connection, compact, [this] { ++sizeChanges; }, clock);
    panel = dynamic_cast<V3ConnectedHistoryAsideView*>(column);
    window.set_child(*column);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && port.script->count("currentSnapshot") >= 1 && panel->phaseApplicationsForValidation() >= 1; }));
    testing::settle();
  }
  ~AsideWindow() {
    port.values->close();
    window.unset_child();
    testing::settle();
  }

  history::V3HistoryRuntimeSnapshot snapshotOf(V3HistoryRuntimePhase phase,
                                               std::optional<V3HistoryCollectionNetworkMode> mode = std::nullopt) {
    auto s = port.snapshot();
    s.phase = std::move(phase);
    if (mode) s.networkSelection = V3HistoryNetworkSelection(*mode);
    return s;
  }
  bool statusReads(const std::string& text) { return std::string(panel->statusForValidation().get_text()) == text; }
};

TEST(V3HistoryAsideGui, FullPanelFollowsTheRouteAndPhaseOfEachSnapshot) {
  AsideWindow w;
  auto& p = *w.panel;
  // The first snapshot has no route: public source, the proxy segment, the picker shown.
  EXPECT_EQ(p.statusForValidation().get_text(), "未启动");
  EXPECT_EQ(p.modeForValidation().selectedIndex(), 1);
  EXPECT_FALSE(p.serverPanelForValidation()->get_visible());
  EXPECT_TRUE(p.proxyPickerForValidation().get_visible());
  for (const char* key : {"latestPeriod", "nextDrawAt", "lastSource", "lastSuccess", "lastError"})
    EXPECT_EQ(p.valueForValidation(key), "--") << key;
  EXPECT_EQ(p.valueForValidation("filter"), "无");
  EXPECT_EQ(p.valueForValidation("recordCount"), "按需查询");
  EXPECT_EQ(p.valueForValidation("health"), "正常");
  EXPECT_EQ(p.shownViewsForValidation().size(), 11u);
  EXPECT_EQ(std::string(p.serverSaveForValidation().get_name()), "history.server.save");

  auto push = w.snapshotOf(V3HistoryRuntimePhase::Running{}, V3HistoryCollectionNetworkMode::serverPush);
  push.lastSource = "服务器推送 · 主线";
  w.port.show(push);
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("已连接，接收中"); }));
  EXPECT_EQ(p.headingForValidation("采集线路"), "接收方式");
  EXPECT_EQ(p.headingForValidation("采集控制"), "连接控制");
  EXPECT_EQ(p.fieldLabelForValidation("status"), "连接状态");
  EXPECT_EQ(p.fieldLabelForValidation("networkMode"), "接收模式");
  EXPECT_EQ(p.pauseForValidation().title(), "暂停接收");
  EXPECT_EQ(p.stopForValidation().title(), "断开");
  EXPECT_EQ(p.valueForValidation("networkMode"), "服务器推送");
  EXPECT_EQ(p.valueForValidation("lastSource"), "主线");
  EXPECT_EQ(p.valueForValidation("status"), "已连接，接收中");
  EXPECT_EQ(p.modeForValidation().selectedIndex(), 2);
  EXPECT_TRUE(p.serverPanelForValidation()->get_visible());
  EXPECT_FALSE(p.proxyPickerForValidation().get_visible());
  EXPECT_EQ(p.statusColorForValidation(), SystemColor::green);
  EXPECT_FALSE(p.startForValidation().isEnabled());
  EXPECT_TRUE(p.pauseForValidation().isEnabled());

  auto dataError = w.snapshotOf(V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::data, "history_read_failed", "读失败"),
                                V3HistoryCollectionNetworkMode::followSystem);
  dataError.pendingDataError = "公共历史读取失败";
  w.port.show(dataError);
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("采集异常：读失败"); }));
  EXPECT_EQ(p.headingForValidation("采集线路"), "采集线路");
  EXPECT_EQ(p.stopForValidation().title(), "停止");
  EXPECT_EQ(p.modeForValidation().selectedIndex(), 0);
  EXPECT_EQ(p.valueForValidation("health"), "需处理");
  EXPECT_EQ(p.valueForValidation("lastError"), "公共历史读取失败");
  EXPECT_EQ(p.statusColorForValidation(), SystemColor::red);
  EXPECT_TRUE(p.startForValidation().isEnabled());
  EXPECT_EQ(w.sizeChanges, 0);  // only the compact form reports its size
  EXPECT_EQ(w.port.script->count("selectNetworkMode"), 0u);  // applying never switches the route
}

TEST(V3HistoryAsideGui, CompactPanelShowsRouteAndControlOnlyAndReportsEachApplication) {
  AsideWindow w(true);
  auto& p = *w.panel;
  EXPECT_EQ(p.shownViewsForValidation().size(), 3u);
  for (const char* key : {"status", "latestPeriod", "nextDrawAt", "recordCount", "filter", "range", "networkMode",
                          "lastSource", "health", "lastSuccess", "lastError"})
    EXPECT_TRUE(p.valueForValidation(key).has_value()) << key;
  for (const char* title : {"采集线路", "采集控制", "手动开奖", "当前任务", "数据来源", "运行健康"})
    EXPECT_TRUE(p.headingForValidation(title).has_value()) << title;
  const int before = w.sizeChanges;
  EXPECT_GE(before, 1);
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::Paused{}));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("已暂停"); }));
  EXPECT_EQ(w.sizeChanges, before + 1);
  EXPECT_EQ(p.startForValidation().title(), "继续");
}

TEST(V3HistoryAsideGui, CompactPanelGolden) {
  AsideWindow w(true);
  auto s = w.snapshotOf(V3HistoryRuntimePhase::Running{}, V3HistoryCollectionNetworkMode::followSystem);
  w.port.show(s);
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("正在采集"); }));
  w.window.unset_focus();
  testing::settle();
  testing::expectMatchesGolden(*w.panel, "history-aside-compact");
}

TEST(V3HistoryAsideGui, OfficialBreakTurnsGreenAtTheOpeningWithoutANewSnapshot) {
  AsideWindow w;
  auto& p = *w.panel;
  // 19:19:30, the break ends at 19:29:30: gray until 19:26:00, one refresh 10 ms after that.
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::OfficialBreak{asideBeijing("19:29:30")}));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("官方停盘中（19:29 恢复）"); }));
  EXPECT_EQ(p.statusColorForValidation(), SystemColor::gray);
  EXPECT_FALSE(p.startForValidation().isEnabled());
  EXPECT_TRUE(p.openingRefreshPendingForValidation());
  const int applications = p.phaseApplicationsForValidation();
  w.clock.advance(kit::durationFromSeconds(390.0));  // 19:26:00.000
  testing::settle();
  EXPECT_TRUE(w.statusReads("官方停盘中（19:29 恢复）"));
  EXPECT_EQ(p.phaseApplicationsForValidation(), applications);
  w.clock.advance(kit::durationFromSeconds(0.010));  // 19:26:00.010
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("已开盘，等待首期开奖结果"); }));
  EXPECT_EQ(p.statusColorForValidation(), SystemColor::green);
  EXPECT_EQ(p.phaseApplicationsForValidation(), applications + 1);
  EXPECT_FALSE(p.openingRefreshPendingForValidation());
  w.clock.advance(kit::durationFromSeconds(600));
  testing::settle();
  EXPECT_EQ(p.phaseApplicationsForValidation(), applications + 1);  // no further refresh
}

TEST(V3HistoryAsideGui, ASnapshotWhileTheRefreshSleepsCancelsIt) {
  AsideWindow w;
  auto& p = *w.panel;
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::OfficialBreak{asideBeijing("19:29:30")}));
  ASSERT_TRUE(testing::runUntil([&] { return p.openingRefreshPendingForValidation(); }));
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::Running{}));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("正在采集"); }));
  EXPECT_FALSE(p.openingRefreshPendingForValidation());
  const int applications = p.phaseApplicationsForValidation();
  w.clock.advance(kit::durationFromSeconds(400));
  testing::settle();
  EXPECT_EQ(p.phaseApplicationsForValidation(), applications);
}

TEST(V3HistoryAsideGui, AFailedRouteSwitchShowsTheRouteInForceAndWhy) {
  AsideWindow w(true);
  auto& p = *w.panel;
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::Running{}, V3HistoryCollectionNetworkMode::followSystem));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("正在采集"); }));
  w.port.script->failWith("selectNetworkMode", std::runtime_error("线路不可用"));

  // Outside the error phase: the orange retry text, its cause as tip and in 最近错误; two size reports.
  int before = w.sizeChanges;
  p.modeForValidation().pick(1);
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("连接方式未切换，请重试"); }));
  EXPECT_EQ(w.port.script->callsOf("selectNetworkMode").back().texts, std::vector<std::string>{"softwareProxy"});
  EXPECT_EQ(p.modeForValidation().selectedIndex(), 0);  // back on the route in force
  EXPECT_EQ(p.statusColorForValidation(), SystemColor::orange);
  EXPECT_EQ(std::string(p.statusForValidation().get_tooltip_text()), "线路不可用");
  EXPECT_EQ(p.valueForValidation("lastError"), "线路不可用");
  EXPECT_EQ(w.sizeChanges, before + 2);

  // Inside the error phase: only what the snapshot says; one size report.
  auto error = w.snapshotOf(V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::transient, "x", "网络慢"),
                            V3HistoryCollectionNetworkMode::followSystem);
  w.port.show(error);
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("采集中（网络慢）"); }));
  before = w.sizeChanges;
  const auto calls = w.port.script->count("currentSnapshot");
  p.modeForValidation().pick(0);  // the segment already selected asks again
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("currentSnapshot") == calls + 1; }));
  testing::settle();
  EXPECT_TRUE(w.statusReads("采集中（网络慢）"));
  EXPECT_EQ(p.valueForValidation("lastError"), "--");
  EXPECT_EQ(w.sizeChanges, before + 1);
  EXPECT_EQ(w.port.script->callsOf("selectNetworkMode").back().texts, std::vector<std::string>{"followSystem"});
}

TEST(V3HistoryAsideGui, SavingTheServerAddressHoldsTheButtonUntilItEnds) {
  AsideWindow w;
  auto& p = *w.panel;
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("serverAddress") == 1; }));
  w.port.script->hold("saveServerAddress");
  p.serverAddressForValidation().set_text("10.0.0.7");
  p.serverSaveForValidation().performClick();
  EXPECT_FALSE(p.serverSaveForValidation().isEnabled());
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->waiting("saveServerAddress") == 1; }));
  p.serverSaveForValidation().performClick();  // disabled: nothing more is sent
  testing::settle();
  EXPECT_EQ(w.port.script->count("saveServerAddress"), 1u);
  w.port.script->release("saveServerAddress");
  ASSERT_TRUE(testing::runUntil([&] { return p.serverSaveForValidation().isEnabled(); }));
  EXPECT_EQ(std::string(p.serverAddressForValidation().get_text()), "wss://10.0.0.7:28443");
  EXPECT_EQ(std::string(p.serverHintForValidation().get_text()), "地址已保存，正在连接；状态见下方");

  w.port.script->failWith("saveServerAddress", std::runtime_error("服务器地址格式不对"));
  p.serverAddressForValidation().set_text("bad address");
  p.serverSaveForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return testing::topSheetShows(w.window, "服务器地址无法保存"); }));
  EXPECT_TRUE(testing::topSheetShows(w.window, "服务器地址格式不对"));
  EXPECT_FALSE(p.serverSaveForValidation().isEnabled());
  EXPECT_TRUE(testing::pressSheetButton(w.window, "知道了"));
  ASSERT_TRUE(testing::runUntil([&] { return p.serverSaveForValidation().isEnabled(); }));
  EXPECT_EQ(std::string(p.serverAddressForValidation().get_text()), "bad address");
}

TEST(V3HistoryAsideGui, RunButtonsStartResumePauseStopAndReportAFailedStart) {
  AsideWindow w;
  auto& p = *w.panel;
  p.startForValidation().performClick();  // 未启动: start
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("start") == 1; }));
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::Paused{}));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("已暂停"); }));
  p.startForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("resume") == 1; }));
  p.stopForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("stop") == 1; }));
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::Running{}));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("正在采集"); }));
  p.pauseForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("pause") == 1; }));

  w.port.script->failWith("start", std::runtime_error("未选择代理节点"));
  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::Stopped{}));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("已停止"); }));
  p.startForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return testing::topSheetShows(w.window, "历史采集无法启动"); }));
  EXPECT_TRUE(testing::topSheetShows(w.window, "请检查当前线路和历史专用代理节点。"));
  EXPECT_FALSE(testing::topSheetShows(w.window, "未选择代理节点"));
  EXPECT_TRUE(testing::pressSheetButton(w.window, "知道了"));
  ASSERT_TRUE(testing::runUntil([&] { return !testing::hasSheet(w.window); }));

  w.port.show(w.snapshotOf(V3HistoryRuntimePhase::Stopped{}, V3HistoryCollectionNetworkMode::serverPush));
  ASSERT_TRUE(testing::runUntil([&] { return w.statusReads("未连接"); }));
  p.startForValidation().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return testing::topSheetShows(w.window, "服务器连接未能启动"); }));
  EXPECT_TRUE(testing::topSheetShows(w.window, "请检查服务器地址和连接状态。"));
  EXPECT_TRUE(testing::pressSheetButton(w.window, "知道了"));
  ASSERT_TRUE(testing::runUntil([&] { return !testing::hasSheet(w.window); }));
}

history::V3HistoryProxyEndpoint asideNode(const std::string& name) {
  history::V3HistoryProxyEndpoint node;
  node.id = kit::Uuid::random();
  node.displayName = name;
  node.isHistoryDedicated = true;
  return node;
}

std::vector<std::string> asideIds(std::initializer_list<history::V3HistoryProxyEndpoint> nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) out.push_back(node.id.upperString());
  return out;
}

TEST(V3HistoryAsideGui, ProxyPickerListsTheOfferedNodesAndKeepsQuickTicks) {
  AsideWindow w;
  auto& picker = w.panel->proxyPickerForValidation();
  auto& button = picker.buttonForValidation();
  const auto a = asideNode("节点A"), b = asideNode("节点B");
  auto s = w.snapshotOf(V3HistoryRuntimePhase::Running{}, V3HistoryCollectionNetworkMode::softwareProxy);
  s.availableProxyNodes = {a, b};
  w.port.show(s);
  ASSERT_TRUE(testing::runUntil([&] { return button.title() == "尚未选择"; }));
  EXPECT_TRUE(button.isEnabled());

  // A real click opens the list: one unchecked box per node, rows at least 230 wide.
  testing::click(button);
  ASSERT_TRUE(testing::runUntil([&] { return button.isListOpen(); }));
  testing::settle();
  auto boxes = picker.checkboxesForValidation();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->title(), "节点A");
  EXPECT_EQ(std::string(boxes[0]->get_name()), a.id.upperString());
  EXPECT_EQ(boxes[0]->state(), V3DialogCheckbox::State::off);
  EXPECT_GE(button.listWidth(), 230);

  // Two ticks before the runtime's next snapshot: the second send keeps the first choice.
  w.port.script->hold("selectProxyNodes");
  testing::click(*boxes[0]);
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("selectProxyNodes") == 1; }));
  EXPECT_EQ(boxes[0]->state(), V3DialogCheckbox::State::on);
  testing::click(*boxes[1]);
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("selectProxyNodes") == 2; }));
  EXPECT_EQ(w.port.script->callsOf("selectProxyNodes")[0].texts, asideIds({a}));
  EXPECT_EQ(w.port.script->callsOf("selectProxyNodes")[1].texts, asideIds({a, b}));
  button.closeList();
  // A snapshot published before the sends were answered does not drop them either.
  auto stale = s;
  stale.lastSource = "BCLC官方";
  w.port.show(stale);
  testing::settle();
  button.showList();
  ASSERT_TRUE(testing::runUntil([&] { return button.isListOpen(); }));
  boxes = picker.checkboxesForValidation();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->state(), V3DialogCheckbox::State::on);
  EXPECT_EQ(boxes[1]->state(), V3DialogCheckbox::State::on);
  button.closeList();
  w.port.script->release("selectProxyNodes");
  testing::settle();

  // The runtime's snapshot after the answers: its list stands again (it kept only B).
  auto stored = s;
  stored.networkSelection = V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::softwareProxy, {b.id});
  stored.activeProxyNodeIDs = {b.id};
  w.port.show(stored);
  ASSERT_TRUE(testing::runUntil([&] { return button.title() == "已选 1 个 / 本轮可用 1 个"; }));
  button.showList();
  ASSERT_TRUE(testing::runUntil([&] { return button.isListOpen(); }));
  boxes = picker.checkboxesForValidation();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->state(), V3DialogCheckbox::State::off);
  EXPECT_EQ(boxes[1]->state(), V3DialogCheckbox::State::on);
  testing::click(*boxes[1]);  // unticking sends the list without it
  ASSERT_TRUE(testing::runUntil([&] { return w.port.script->count("selectProxyNodes") == 3; }));
  EXPECT_TRUE(w.port.script->callsOf("selectProxyNodes")[2].texts.empty());
  button.closeList();
  testing::settle();
}

TEST(V3HistoryAsideGui, RouteSelectorSetUpFillsThePickerForEachMode) {
  testing::GtkReady ready;
  V3PillSelector selector({"跟随系统", "软件代理"}, 108, 30, true);
  V3Dropdown picker(true);
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& item : picker.items()) out.push_back(item.title);
    return out;
  };
  std::vector<int> reported;
  V3HistoryNetworkRoute::configure(selector, picker, {"A", "B"}, 0, [&](int mode) { reported.push_back(mode); });
  EXPECT_EQ(titles(), std::vector<std::string>{"使用系统当前网络"});
  EXPECT_FALSE(picker.isEnabled());
  EXPECT_EQ(selector.selectedIndex(), 0);
  selector.pick(1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"尚未选择", "A", "B"}));
  EXPECT_TRUE(picker.isEnabled());
  EXPECT_EQ(picker.title(), "尚未选择");
  selector.pick(0);
  EXPECT_EQ(titles(), std::vector<std::string>{"使用系统当前网络"});
  EXPECT_EQ(reported, (std::vector<int>{1, 0}));

  V3HistoryNetworkRoute::configure(selector, picker, {}, 1);
  EXPECT_EQ(titles(), std::vector<std::string>{"暂无可选节点"});
  EXPECT_FALSE(picker.isEnabled());
  V3HistoryNetworkRoute::configure(selector, picker, {"A"}, 2);
  EXPECT_EQ(titles(), (std::vector<std::string>{"尚未选择", "A"}));
  EXPECT_TRUE(picker.isEnabled());
}

TEST(V3HistoryAsideGui, StaticColumnShowsPlaceholdersAndDisabledControls) {
  testing::GtkReady ready;
  Gtk::Window window;
  auto* column = V3HistoryAside::column("", SystemColor::gray);
  window.set_child(*column);
  auto texts = testing::labelTexts(*column);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "未启动"), 2);
  for (const char* text : {"由公共历史提供", "BCLC公共源", "不依赖账号平台", "以公共历史日志为准"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  window.set_child(*V3HistoryAside::column("正在采集", SystemColor::green));
  texts = testing::labelTexts(*window.get_child());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "正在采集"), 2);
}

}  // namespace
}  // namespace orv::ui
