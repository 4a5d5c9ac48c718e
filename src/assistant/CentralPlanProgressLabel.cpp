#include "assistant/CentralPlanProgressLabel.h"

#include <algorithm>

#include "kit/Text.h"

namespace orv::assistant {

std::string CentralPlanProgressLabel::label(const std::vector<Entry>& entries) {
  using S = ExecutionStatus;
  const auto any = [&](S status) {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.status == status; });
  };
  if (entries.empty()) return "--";
  if (std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return e.status == S::verified; })) {
    return "已验证";
  }
  if (any(S::unknown)) return "状态未知，禁止重试";
  if (any(S::failed)) return "平台失败";
  if (any(S::submitting)) return "提交中";
  const bool submitted = any(S::submittedUnverified) || any(S::verified);
  const bool unsent = any(S::blockedBeforeSend);
  if (submitted && unsent) return "部分已提交，仍有未发送";
  if (unsent) {
    const auto reason = std::find_if(entries.begin(), entries.end(),
                                     [](const Entry& e) { return !kit::text::isBlank(e.executionError); });
    if (reason == entries.end()) return "未发送";
    return "未发送：" + localizedError(reason->executionError);
  }
  if (submitted) return "已提交，待二次验证";
  return "等待提交";
}

std::string CentralPlanProgressLabel::localizedError(std::string_view error) {
  const std::string code = kit::text::trim(error);
  if (code == "gate_rejected") return "提交前条件未通过";
  if (code == "platform_duplicate_blocked") return "平台未结明细存在冲突";
  if (code == "platform_preflight_unavailable") return "提交前平台核对暂不可用";
  return kit::text::graphemePrefix(error, errorPrefixLength);
}

}  // namespace orv::assistant
