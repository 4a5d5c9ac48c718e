#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/V3HistoryCollectionRules.h"

namespace orv::ui {
namespace {

namespace collectionRules = V3HistoryCollectionRules;
using history::V3HistoryCollectionNetworkMode;
using history::V3HistoryNetworkSelection;
using history::V3HistoryRuntimeErrorSeverity;
using history::V3HistoryRuntimePhase;
using history::V3HistoryRuntimeSnapshot;

// Thursday 2025-01-02, Beijing time.
kit::Instant collectionBeijing(const std::string& time) { return *kit::Instant::parseIso8601("2025-01-02T" + time + "+08:00"); }

V3HistoryRuntimeSnapshot collectionSnapshot(V3HistoryRuntimePhase phase,
                                            std::optional<V3HistoryCollectionNetworkMode> mode = std::nullopt) {
  V3HistoryRuntimeSnapshot s;
  s.phase = std::move(phase);
  if (mode) s.networkSelection = V3HistoryNetworkSelection(*mode);
  return s;
}

struct PhaseCase {
  const char* name;
  V3HistoryRuntimeSnapshot snapshot;
  std::string text;
  Rgba color;
  std::string start;
  bool startOn, pauseOn, stopOn;
};

void expectPhaseRows(const std::vector<PhaseCase>& cases, kit::Instant now) {
  for (const auto& c : cases) {
    const auto state = collectionRules::phaseState(c.snapshot, now);
    EXPECT_EQ(state.text, c.text) << c.name;
    EXPECT_EQ(state.color, c.color) << c.name;
    EXPECT_EQ(state.startTitle, c.start) << c.name;
    EXPECT_EQ(state.startEnabled, c.startOn) << c.name;
    EXPECT_EQ(state.pauseEnabled, c.pauseOn) << c.name;
    EXPECT_EQ(state.stopEnabled, c.stopOn) << c.name;
  }
}

TEST(V3HistoryCollectionRules, PublicSourceStateTable) {
  const auto now = collectionBeijing("19:00:00");
  const auto resume = collectionBeijing("19:29:30");
  auto breakWithError = collectionSnapshot(V3HistoryRuntimePhase::OfficialBreak{resume});
  breakWithError.pendingDataError = "公共历史读取失败";
  auto dataError = collectionSnapshot(V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::data, "history_read_failed", "读失败"));
  auto dataErrorInBreak = dataError;
  dataErrorInBreak.officialResumeAt = resume;
  dataErrorInBreak.isCollecting = true;
  auto backfill = collectionSnapshot(V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::data, "backfill_incomplete", "缺 3 期"));
  auto backfillCollecting = backfill;
  backfillCollecting.isCollecting = true;
  const std::vector<PhaseCase> cases = {
      {"notStarted", collectionSnapshot(V3HistoryRuntimePhase::NotStarted{}), "未启动", SystemColor::gray, "开始", true, false, false},
      {"checking", collectionSnapshot(V3HistoryRuntimePhase::CheckingProxies{}, V3HistoryCollectionNetworkMode::softwareProxy),
       "检测线路中", SystemColor::orange, "检测中", false, false, true},
      {"running", collectionSnapshot(V3HistoryRuntimePhase::Running{}, V3HistoryCollectionNetworkMode::followSystem),
       "正在采集", SystemColor::green, "开始", false, true, true},
      {"waiting", collectionSnapshot(V3HistoryRuntimePhase::WaitingForDraw{}), "正在采集", SystemColor::green, "开始", false, true, true},
      {"paused", collectionSnapshot(V3HistoryRuntimePhase::Paused{}), "已暂停", SystemColor::orange, "继续", true, false, true},
      {"stopped", collectionSnapshot(V3HistoryRuntimePhase::Stopped{}), "已停止", SystemColor::gray, "开始", true, false, false},
      {"break", collectionSnapshot(V3HistoryRuntimePhase::OfficialBreak{resume}), "官方停盘中（19:29 恢复）", SystemColor::gray,
       "开始", false, true, true},
      {"break with error", breakWithError, "官方停盘中（19:29 恢复） · 有未处理错误：公共历史读取失败", SystemColor::red, "开始",
       false, true, true},
      {"transient", collectionSnapshot(V3HistoryRuntimePhase::error(V3HistoryRuntimeErrorSeverity::transient, "x", "网络慢")),
       "采集中（网络慢）", SystemColor::orange, "开始", false, true, true},
      {"backfill collecting", backfillCollecting, "采集中（缺 3 期）", SystemColor::orange, "开始", false, true, true},
      {"backfill idle", backfill, "采集异常：缺 3 期", SystemColor::red, "开始", true, false, true},
      {"data error", dataError, "采集异常：读失败", SystemColor::red, "开始", true, false, true},
      {"data error in break", dataErrorInBreak, "官方停盘中（19:29 恢复） · 采集异常：读失败", SystemColor::red, "开始", true, true, true},
  };
  expectPhaseRows(cases, now);

  // From one cadence before the resume the market counts as open again.
  const auto opened = collectionBeijing("19:26:00.010");
  EXPECT_EQ(collectionRules::phaseState(collectionSnapshot(V3HistoryRuntimePhase::OfficialBreak{resume}), opened),
            (collectionRules::PhaseState{"已开盘，等待首期开奖结果", SystemColor::green, "开始", false, true, true}));
  EXPECT_EQ(collectionRules::phaseState(dataErrorInBreak, opened).text, "采集异常：读失败");
}

TEST(V3HistoryCollectionRules, ServerPushStateTable) {
  const auto now = collectionBeijing("19:00:00");
  const auto push = V3HistoryCollectionNetworkMode::serverPush;
  auto running = collectionSnapshot(V3HistoryRuntimePhase::Running{}, push);
  auto receiving = running;
  receiving.lastSource = "服务器推送 · 主线";
  auto otherSource = running;
  otherSource.lastSource = "BCLC官方";
  auto withDataError = receiving;
  withDataError.pendingDataError = "缺期";  // shows in the rows, not in the status
  auto error = [&](V3HistoryRuntimeErrorSeverity severity, const char* code) {
    return collectionSnapshot(V3HistoryRuntimePhase::error(severity, code, "坏帧"), push);
  };
  const auto data = V3HistoryRuntimeErrorSeverity::data;
  const auto transient = V3HistoryRuntimeErrorSeverity::transient;
  const std::vector<PhaseCase> cases = {
      {"notStarted", collectionSnapshot(V3HistoryRuntimePhase::NotStarted{}, push), "未连接", SystemColor::gray, "连接", true, false, false},
      {"checking", collectionSnapshot(V3HistoryRuntimePhase::CheckingProxies{}, push), "连接中", SystemColor::orange, "连接中", false, false, true},
      {"running without source", running, "连接中", SystemColor::orange, "连接", false, false, true},
      {"running other source", otherSource, "连接中", SystemColor::orange, "连接", false, false, true},
      {"receiving", receiving, "已连接，接收中", SystemColor::green, "连接", false, true, true},
      {"receiving with data error", withDataError, "已连接，接收中", SystemColor::green, "连接", false, true, true},
      {"waiting", collectionSnapshot(V3HistoryRuntimePhase::WaitingForDraw{}, push), "已连接，等待开奖结果", SystemColor::green, "连接", false, true, true},
      {"paused", collectionSnapshot(V3HistoryRuntimePhase::Paused{}, push), "已暂停接收", SystemColor::orange, "继续接收", true, false, true},
      {"stopped", collectionSnapshot(V3HistoryRuntimePhase::Stopped{}, push), "未连接", SystemColor::gray, "连接", true, false, false},
      {"break", collectionSnapshot(V3HistoryRuntimePhase::OfficialBreak{collectionBeijing("19:29:30")}, push),
       "已连接，等待官方恢复（19:29）", SystemColor::gray, "连接", false, true, true},
      {"connecting data", error(data, "server_feed_connecting"), "连接中", SystemColor::red, "连接", true, true, true},
      {"connecting transient", error(transient, "server_feed_connecting"), "连接中", SystemColor::orange, "连接", false, true, true},
      {"disconnected", error(transient, "server_feed_disconnected"), "连接中断，正在重连", SystemColor::orange, "连接", false, true, true},
      {"disconnected_x", error(data, "server_feed_disconnected_x"), "连接中断，正在重连", SystemColor::red, "连接", true, true, true},
      {"other", error(transient, "server_feed_frame"), "接收异常：坏帧", SystemColor::orange, "连接", false, true, true},
  };
  expectPhaseRows(cases, now);
  EXPECT_EQ(collectionRules::phaseState(collectionSnapshot(V3HistoryRuntimePhase::OfficialBreak{collectionBeijing("19:29:30")}, push),
                              collectionBeijing("19:27:00"))
                .text,
            "已连接，等待首期开奖结果");
}

TEST(V3HistoryCollectionRules, RouteWordingAndFacts) {
  const auto publicWords = collectionRules::routeWording(false);
  const auto pushWords = collectionRules::routeWording(true);
  EXPECT_EQ(publicWords.routeHeading + publicWords.controlHeading + publicWords.statusLabel + publicWords.modeLabel +
                publicWords.pauseTitle + publicWords.stopTitle,
            "采集线路采集控制采集状态采集模式暂停停止");
  EXPECT_EQ(pushWords.routeHeading + pushWords.controlHeading + pushWords.statusLabel + pushWords.modeLabel +
                pushWords.pauseTitle + pushWords.stopTitle,
            "接收方式连接控制连接状态接收模式暂停接收断开");
  EXPECT_EQ(collectionRules::routeSegment(collectionSnapshot(V3HistoryRuntimePhase::NotStarted{})), 1);
  EXPECT_EQ(collectionRules::routeSegment(collectionSnapshot({}, V3HistoryCollectionNetworkMode::followSystem)), 0);
  EXPECT_EQ(collectionRules::routeSegment(collectionSnapshot({}, V3HistoryCollectionNetworkMode::softwareProxy)), 1);
  EXPECT_EQ(collectionRules::routeSegment(collectionSnapshot({}, V3HistoryCollectionNetworkMode::serverPush)), 2);

  EXPECT_EQ(collectionRules::lastSourceText("a · b · c"), "b · c");
  EXPECT_EQ(collectionRules::lastSourceText("a · b"), "b");
  EXPECT_EQ(collectionRules::lastSourceText("BCLC官方"), "BCLC官方");

  auto s = collectionSnapshot(V3HistoryRuntimePhase::Running{});
  auto facts = [&] {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : collectionRules::factValues(s)) out[key] = value;
    return out;
  };
  auto empty = facts();
  for (const char* key : {"latestPeriod", "nextDrawAt", "lastSource", "lastSuccess", "lastError"}) EXPECT_EQ(empty[key], "--") << key;
  EXPECT_EQ(empty["recordCount"], "按需查询");
  EXPECT_EQ(empty["networkMode"], "公共源");
  EXPECT_EQ(collectionRules::healthText(s), "正常");

  history::V3HistoryRecord record;
  record.period = 3402117;
  s.latestRecord = record;
  s.nextDrawAt = collectionBeijing("19:33:00");
  s.lastSuccessAt = collectionBeijing("19:29:31");
  s.lastSource = "自动 · BCLC官方 · 代理A";
  s.pendingDataError = "公共历史读取失败";
  s.networkSelection = V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::serverPush);
  auto filled = facts();
  EXPECT_EQ(filled["latestPeriod"], "3402117");
  EXPECT_EQ(filled["nextDrawAt"], "19:33:00");
  EXPECT_EQ(filled["lastSuccess"], "01-02 19:29:31");
  EXPECT_EQ(filled["lastSource"], "BCLC官方 · 代理A");
  EXPECT_EQ(filled["lastError"], "公共历史读取失败");
  EXPECT_EQ(filled["networkMode"], "服务器推送");
  EXPECT_EQ(collectionRules::healthText(s), "需处理");
  s.lastErrorAt = collectionBeijing("19:30:05");
  EXPECT_EQ(facts()["lastError"], "01-02 19:30:05 · 公共历史读取失败");
}

TEST(V3HistoryCollectionRules, OpeningRefreshDelay) {
  const auto resume = collectionBeijing("19:29:30");
  const auto inBreak = collectionSnapshot(V3HistoryRuntimePhase::OfficialBreak{resume});
  // 600 s ahead: the refresh is 210 s before the resume, plus 10 ms.
  const auto delay = collectionRules::openingRefreshDelay(inBreak, resume.plus(-600));
  ASSERT_TRUE(delay.has_value());
  EXPECT_NEAR(*delay, 390.01, 1e-6);
  EXPECT_FALSE(collectionRules::openingRefreshDelay(inBreak, resume.plus(-200)).has_value());
  EXPECT_FALSE(collectionRules::openingRefreshDelay(inBreak, resume.plus(5)).has_value());
  auto withResume = collectionSnapshot(V3HistoryRuntimePhase::Running{});
  EXPECT_FALSE(collectionRules::openingRefreshDelay(withResume, resume.plus(-600)).has_value());
  withResume.officialResumeAt = resume;
  EXPECT_TRUE(collectionRules::openingRefreshDelay(withResume, resume.plus(-600)).has_value());
  EXPECT_FALSE(collectionRules::marketOpen(inBreak, resume.plus(-211)));
  EXPECT_TRUE(collectionRules::marketOpen(inBreak, resume.plus(-209)));
}

TEST(V3HistoryCollectionRules, PickerTitlesAndToggles) {
  const auto a = kit::Uuid::random(), b = kit::Uuid::random(), c = kit::Uuid::random();
  auto proxy = collectionSnapshot(V3HistoryRuntimePhase::Running{});
  proxy.networkSelection = V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::softwareProxy, {a, b, c});
  history::V3HistoryProxyEndpoint node;
  node.id = a;
  node.displayName = "A";
  auto title = [](const V3HistoryRuntimeSnapshot& s) { return collectionRules::pickerTitle(s, collectionRules::chosenNodes(s)); };
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"暂无可选节点", false}));
  proxy.availableProxyNodes = {node};
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"已选 3 个", true}));
  proxy.activeProxyNodeIDs = {a};
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"已选 3 个 / 本轮可用 1 个", true}));
  proxy.phase = V3HistoryRuntimePhase::CheckingProxies{};
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"正在检测 3 个", true}));
  proxy.phase = V3HistoryRuntimePhase::Running{};
  proxy.networkSelection = V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::softwareProxy);
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"尚未选择", true}));
  proxy.networkSelection = V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::serverPush, {a});
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"服务器推送，自动补缺", false}));
  proxy.networkSelection = V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::followSystem, {a});
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"使用系统当前网络", false}));
  proxy.networkSelection.reset();
  EXPECT_EQ(title(proxy), (collectionRules::PickerTitle{"使用系统当前网络", false}));

  EXPECT_EQ(collectionRules::toggled({a, b, a}, a), (std::vector<kit::Uuid>{b}));
  EXPECT_EQ(collectionRules::toggled({a}, c), (std::vector<kit::Uuid>{a, c}));
}

}  // namespace
}  // namespace orv::ui
