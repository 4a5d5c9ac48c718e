#include "ui/V3HistoryCollectionRules.h"

#include <algorithm>

#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/V3HistoryOpeningPresentation.h"
#include "ui/V3DrawRecordTexts.h"

namespace orv::ui::V3HistoryCollectionRules {

namespace {

using Phase = history::V3HistoryRuntimePhase;
using Mode = history::V3HistoryCollectionNetworkMode;

constexpr std::string_view kSourceSeparator = " · ";

// "yyyy-MM-dd HH:mm:ss" in Beijing time.
std::string beijing(kit::Instant t) { return V3ShanghaiCalendar::shared().dateTimeText(t); }

PhaseState state(std::string text, Rgba color, std::string startTitle, bool start, bool pause, bool stop) {
  return PhaseState{std::move(text), color, std::move(startTitle), start, pause, stop};
}

PhaseState publicState(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now) {
  const auto& phase = snapshot.phase;
  if (phase.is<Phase::NotStarted>()) return state("未启动", SystemColor::gray, "开始", true, false, false);
  if (phase.is<Phase::CheckingProxies>()) return state("检测线路中", SystemColor::orange, "检测中", false, false, true);
  if (phase.is<Phase::Running>() || phase.is<Phase::WaitingForDraw>())
    return state("正在采集", SystemColor::green, "开始", false, true, true);
  if (phase.is<Phase::Paused>()) return state("已暂停", SystemColor::orange, "继续", true, false, true);
  if (phase.is<Phase::Stopped>()) return state("已停止", SystemColor::gray, "开始", true, false, false);
  if (const auto* pause = std::get_if<Phase::OfficialBreak>(&phase.value)) {
    const bool open = marketOpen(snapshot, now);
    std::string text = open ? std::string("已开盘，等待首期开奖结果") : "官方停盘中（" + timeText(pause->resumeAt) + " 恢复）";
    Rgba color = open ? SystemColor::green : SystemColor::gray;
    if (snapshot.pendingDataError) {
      text += " · 有未处理错误：" + *snapshot.pendingDataError;
      color = SystemColor::red;
    }
    return state(std::move(text), color, "开始", false, true, true);
  }
  const auto& error = std::get<Phase::Error>(phase.value);
  const bool stillCollecting = error.severity == history::V3HistoryRuntimeErrorSeverity::transient ||
                               (error.code == "backfill_incomplete" && snapshot.isCollecting);
  if (stillCollecting) return state("采集中（" + error.message + "）", SystemColor::orange, "开始", false, true, true);
  std::string prefix;
  if (snapshot.officialResumeAt && !marketOpen(snapshot, now))
    prefix = "官方停盘中（" + timeText(*snapshot.officialResumeAt) + " 恢复） · ";
  return state(prefix + "采集异常：" + error.message, SystemColor::red, "开始", true, snapshot.isCollecting, true);
}

PhaseState pushState(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now) {
  const auto& phase = snapshot.phase;
  if (phase.is<Phase::NotStarted>() || phase.is<Phase::Stopped>())
    return state("未连接", SystemColor::gray, "连接", true, false, false);
  if (phase.is<Phase::CheckingProxies>()) return state("连接中", SystemColor::orange, "连接中", false, false, true);
  if (phase.is<Phase::Running>()) {
    if (snapshot.lastSource && snapshot.lastSource->starts_with("服务器推送"))
      return state("已连接，接收中", SystemColor::green, "连接", false, true, true);
    return state("连接中", SystemColor::orange, "连接", false, false, true);
  }
  if (phase.is<Phase::WaitingForDraw>()) return state("已连接，等待开奖结果", SystemColor::green, "连接", false, true, true);
  if (phase.is<Phase::Paused>()) return state("已暂停接收", SystemColor::orange, "继续接收", true, false, true);
  if (const auto* pause = std::get_if<Phase::OfficialBreak>(&phase.value)) {
    if (marketOpen(snapshot, now)) return state("已连接，等待首期开奖结果", SystemColor::green, "连接", false, true, true);
    return state("已连接，等待官方恢复（" + timeText(pause->resumeAt) + "）", SystemColor::gray, "连接", false, true, true);
  }
  const auto& error = std::get<Phase::Error>(phase.value);
  const bool data = error.severity == history::V3HistoryRuntimeErrorSeverity::data;
  std::string text;
  if (error.code == "server_feed_connecting") text = "连接中";
  else if (error.code.starts_with("server_feed_disconnected")) text = "连接中断，正在重连";
  else text = "接收异常：" + error.message;
  return state(std::move(text), data ? SystemColor::red : SystemColor::orange, "连接", data, true, true);
}

}  // namespace

bool isServerPush(const V3HistoryRuntimeSnapshot& snapshot) {
  return snapshot.networkSelection && snapshot.networkSelection->mode() == Mode::serverPush;
}

RouteWording routeWording(bool serverPush) {
  if (serverPush) return {"接收方式", "连接控制", "连接状态", "接收模式", "暂停接收", "断开"};
  return {"采集线路", "采集控制", "采集状态", "采集模式", "暂停", "停止"};
}

int routeSegment(const V3HistoryRuntimeSnapshot& snapshot) {
  if (!snapshot.networkSelection) return 1;
  switch (snapshot.networkSelection->mode()) {
    case Mode::serverPush: return 2;
    case Mode::followSystem: return 0;
    case Mode::softwareProxy: return 1;
  }
  return 1;
}

std::string timeText(kit::Instant t) { return beijing(t).substr(11, 5); }
std::string timeWithSecondsText(kit::Instant t) { return beijing(t).substr(11); }
std::string dateTimeText(kit::Instant t) { return beijing(t).substr(5); }

std::string lastSourceText(const std::string& lastSource) {
  const auto first = lastSource.find(kSourceSeparator);
  if (first == std::string::npos) return lastSource;
  return lastSource.substr(first + kSourceSeparator.size());
}

std::string healthText(const V3HistoryRuntimeSnapshot& snapshot) {
  return snapshot.pendingDataError ? "需处理" : "正常";
}

std::vector<std::pair<std::string, std::string>> factValues(const V3HistoryRuntimeSnapshot& snapshot) {
  const std::string absent = "--";
  std::string lastError = absent;
  if (snapshot.pendingDataError) {
    lastError = snapshot.lastErrorAt ? dateTimeText(*snapshot.lastErrorAt) + " · " + *snapshot.pendingDataError
                                     : *snapshot.pendingDataError;
  }
  return {
      {"latestPeriod", snapshot.latestRecord ? std::to_string(snapshot.latestRecord->period) : absent},
      {"nextDrawAt", snapshot.nextDrawAt ? timeWithSecondsText(*snapshot.nextDrawAt) : absent},
      {"recordCount", "按需查询"},
      {"networkMode", isServerPush(snapshot) ? "服务器推送" : "公共源"},
      {"lastSource", snapshot.lastSource ? lastSourceText(*snapshot.lastSource) : absent},
      {"lastSuccess", snapshot.lastSuccessAt ? dateTimeText(*snapshot.lastSuccessAt) : absent},
      {"lastError", lastError},
  };
}

std::optional<kit::Instant> resumeAt(const V3HistoryRuntimeSnapshot& snapshot) {
  if (const auto* pause = std::get_if<Phase::OfficialBreak>(&snapshot.phase.value)) return pause->resumeAt;
  return snapshot.officialResumeAt;
}

bool marketOpen(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now) {
  const auto at = resumeAt(snapshot);
  return at && history::V3HistoryOpeningPresentation::businessOpen(*at, now);
}

std::optional<double> openingRefreshDelay(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now) {
  const auto at = resumeAt(snapshot);
  if (!at) return std::nullopt;
  const double delay = at->secondsSince(now) - foundation::Orvane28OfficialDrawSchedule::cadenceSeconds;
  if (delay <= 0) return std::nullopt;
  return delay + 0.01;
}

PhaseState phaseState(const V3HistoryRuntimeSnapshot& snapshot, kit::Instant now) {
  return isServerPush(snapshot) ? pushState(snapshot, now) : publicState(snapshot, now);
}

std::vector<kit::Uuid> chosenNodes(const V3HistoryRuntimeSnapshot& snapshot) {
  return snapshot.networkSelection ? snapshot.networkSelection->softwareProxyNodeIDs() : std::vector<kit::Uuid>{};
}

PickerTitle pickerTitle(const V3HistoryRuntimeSnapshot& snapshot, const std::vector<kit::Uuid>& chosen) {
  const auto mode = snapshot.networkSelection ? snapshot.networkSelection->mode() : Mode::followSystem;
  if (mode == Mode::serverPush) return {"服务器推送，自动补缺", false};
  if (mode == Mode::followSystem) return {"使用系统当前网络", false};
  const auto n = std::to_string(chosen.size());
  if (snapshot.availableProxyNodes.empty()) return {"暂无可选节点", false};
  if (snapshot.phase.is<Phase::CheckingProxies>()) return {"正在检测 " + n + " 个", true};
  if (chosen.empty()) return {"尚未选择", true};
  if (snapshot.activeProxyNodeIDs.empty()) return {"已选 " + n + " 个", true};
  return {"已选 " + n + " 个 / 本轮可用 " + std::to_string(snapshot.activeProxyNodeIDs.size()) + " 个", true};
}

std::vector<kit::Uuid> toggled(std::vector<kit::Uuid> chosen, const kit::Uuid& id) {
  if (std::find(chosen.begin(), chosen.end(), id) != chosen.end()) {
    std::erase(chosen, id);
  } else {
    chosen.push_back(id);
  }
  return chosen;
}

}  // namespace orv::ui::V3HistoryCollectionRules
