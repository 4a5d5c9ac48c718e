#include "platform/V3AccountCaptureTargets.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "browser/ReferenceCapturePublicAdapter.h"

namespace orv::platform::V3CaptureTargets {
namespace {

constexpr std::string_view kRealBetHint = "手动完成一次对应玩法的最终确认";
constexpr std::string_view kReadOnlyHint = "打开对应页面并等待真实接口返回";

const std::map<std::string_view, std::string_view>& catalogueNames() {
  static const std::map<std::string_view, std::string_view> names = {
      {"orvane20:main_confirmbet", "奥凡2.0·主势盘下注结构"},
      {"orvane20:main_loaddata", "奥凡2.0·主势盘初始赔率接口"},
      {"orvane20:main_refreshodds", "奥凡2.0·主势盘刷新赔率接口"},
      {"orvane20:single_confirmbet", "奥凡2.0·单球1~3下注结构"},
      {"orvane20:single_loaddata", "奥凡2.0·单球1~3初始赔率接口"},
      {"orvane20:single_refreshodds", "奥凡2.0·单球1~3刷新赔率接口"},
      {"orvane_disk:main_confirmbet", "奥凡网盘·主势盘下注结构"},
      {"orvane_disk:main_loaddata", "奥凡网盘·主势盘初始赔率接口"},
      {"orvane_disk:main_refreshodds", "奥凡网盘·主势盘刷新赔率接口"},
      {"orvane_disk:single_confirmbet", "奥凡网盘·单球1~3下注结构"},
      {"orvane_disk:single_loaddata", "奥凡网盘·单球1~3初始赔率接口"},
      {"orvane_disk:single_refreshodds", "奥凡网盘·单球1~3刷新赔率接口"},
      {"shared:account_information", "个人资讯"},
      {"shared:credit", "实际额度"},
      {"shared:current_install", "当前期号接口"},
      {"shared:history_result", "开奖结果"},
      {"shared:logout", "退出接口"},
      {"shared:member_account", "会员账号"},
      {"shared:pan_type", "盘口类型"},
      {"shared:queryresult", "账号实时查询接口"},
      {"shared:report_query", "报表查询接口"},
      {"shared:today_settled", "今日已结接口"},
      {"shared:uncheck_list", "未结明细查询接口"},
      {"shared:uncheck_page", "未结明细页面"},
      {"shared:unsettled", "未结金额"},
  };
  return names;
}

constexpr std::array<std::string_view, 4> kRealBetOrder = {
    "orvane20:main_confirmbet", "orvane20:single_confirmbet", "orvane_disk:main_confirmbet",
    "orvane_disk:single_confirmbet"};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isReadOnlyKey(std::string_view key) { return key.find("confirmbet") == std::string_view::npos; }

std::vector<V3CaptureTarget> missingWhere(const std::set<std::string>& targets, std::optional<bool> realBet) {
  std::vector<V3CaptureTarget> out;
  for (const auto& target : allTargets()) {
    if (targets.contains(target.key)) continue;
    if (realBet && target.needsRealBet != *realBet) continue;
    out.push_back(target);
  }
  return out;
}

}  // namespace

const std::vector<V3CaptureTarget>& allTargets() {
  static const std::vector<V3CaptureTarget> catalogue = [] {
    // std::set<std::string> orders by bytes, which for UTF-8 is code-point order.
    std::vector<V3CaptureTarget> out;
    for (const auto& key : browser::ReferenceCapturePublicAdapter::requiredTargetKeys()) {
      const bool realBet = !isReadOnlyKey(key);
      out.push_back({key, targetName(key), std::string(realBet ? kRealBetHint : kReadOnlyHint), realBet});
    }
    return out;
  }();
  return catalogue;
}

std::string targetName(std::string_view key) {
  const auto& names = catalogueNames();
  if (const auto it = names.find(key); it != names.end()) return std::string(it->second);
  std::string name(key);
  replaceAll(name, "orvane20", "奥凡2.0");
  replaceAll(name, "orvane_disk", "奥凡网盘");
  replaceAll(name, "shared", "公共");
  replaceAll(name, ":", "·");
  replaceAll(name, "_", " ");
  return name;
}

bool hasAllReadOnlyTargets(const std::set<std::string>& targets) {
  const auto& required = browser::ReferenceCapturePublicAdapter::requiredTargetKeys();
  return std::all_of(required.begin(), required.end(),
                     [&](const std::string& key) { return !isReadOnlyKey(key) || targets.contains(key); });
}

int observedRealBetCount(const std::set<std::string>& targets) {
  const auto& all = allTargets();
  return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const V3CaptureTarget& target) {
    return target.needsRealBet && targets.contains(target.key);
  }));
}

std::vector<V3CaptureTarget> orderedMissingRealBetTargets(const std::set<std::string>& targets) {
  std::vector<V3CaptureTarget> out;
  const auto& all = allTargets();
  for (const auto key : kRealBetOrder) {
    if (targets.contains(std::string(key))) continue;
    const auto it = std::find_if(all.begin(), all.end(), [&](const V3CaptureTarget& t) { return t.key == key; });
    if (it != all.end()) out.push_back(*it);
  }
  return out;
}

std::vector<V3CaptureTarget> missingTargets(const std::set<std::string>& targets) {
  return missingWhere(targets, std::nullopt);
}
std::vector<V3CaptureTarget> missingReadOnlyTargets(const std::set<std::string>& targets) {
  return missingWhere(targets, false);
}
std::vector<V3CaptureTarget> missingRealBetTargets(const std::set<std::string>& targets) {
  return missingWhere(targets, true);
}

std::set<std::string> effectiveTargetKeys(const browser::SanitizedObservation& observation, Evidence evidence) {
  if (observation.accountInformation) {
    std::optional<capture::AccountCapturedInformation> merged;
    if (evidence.capturedAccountInformation) {
      merged = evidence.capturedAccountInformation->merging(*observation.accountInformation);
    }
    evidence.capturedAccountInformation = merged ? std::move(merged) : observation.accountInformation;
  }

  std::set<std::string> keys(observation.targetKeys.begin(), observation.targetKeys.end());
  if (observation.submissionContract && observation.submissionContract->isComplete()) {
    keys.insert(observation.submissionContract->targetKey);
    evidence.verifiedSubmissionTargetKeys.insert(observation.submissionContract->targetKey);
  }
  if (observation.unsettledContract && observation.unsettledContract->isComplete()) {
    evidence.verifiedUnsettledContract = true;
    keys.insert("shared:uncheck_list");
  }
  keys.insert(evidence.verifiedSubmissionTargetKeys.begin(), evidence.verifiedSubmissionTargetKeys.end());
  if (evidence.verifiedUnsettledContract) keys.insert("shared:uncheck_list");

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kMarkers = {{
      {":main_loaddata", "shared:main_loaddata"},
      {":main_refreshodds", "shared:main_refreshodds"},
      {":single_loaddata", "shared:single_loaddata"},
      {":single_refreshodds", "shared:single_refreshodds"},
  }};
  std::set<std::string> markers;
  for (const auto& key : keys) {
    for (const auto& [suffix, marker] : kMarkers) {
      if (endsWith(key, suffix)) markers.emplace(marker);
    }
  }
  keys.merge(markers);

  for (const auto& key : evidence.targets) {
    if (endsWith(key, ":account_information_request")) keys.insert(key);
  }
  if (evidence.capturedAccountInformation && evidence.capturedAccountInformation->isComplete()) {
    keys.insert("shared:account_information");
  }
  return keys;
}

std::string bulletLines(const std::vector<V3CaptureTarget>& targets) {
  std::string out;
  for (const auto& target : targets) {
    if (!out.empty()) out += "\n";
    out += "• " + target.name;
  }
  return out;
}

}  // namespace orv::platform::V3CaptureTargets
