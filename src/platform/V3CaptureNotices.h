#pragma once

// What the capture workflow tells the user and writes to its diagnostic log: the progress of
// "获取配置", the real-bet prompts, the acquisition summary, the template dialogue's notices, the
// verification summary, and the small rules those texts rest on (market letters, the credit check,
// the recording origin, the template-name clash).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/AccountAPITemplate.h"
#include "platform/V3AccountCaptureTargets.h"

namespace orv::platform {

struct V3CaptureNotice {
  std::string title;
  std::string detail;
  bool warning = false;
  friend bool operator==(const V3CaptureNotice&, const V3CaptureNotice&) = default;
};

namespace V3CaptureTexts {

// Acquisition.
inline constexpr std::string_view acquireBusyTitle = "正在获取配置";
inline constexpr std::string_view acquireBusyDetail = "请等待当前自动获取流程完成，不需要重复点击。";
inline constexpr std::string_view acquireStartedTitle = "已开始后台获取";
inline constexpr std::string_view acquireStartedDetail =
    "当前无需操作，页面不会自动跳转。只读接口完成后，弹窗会告诉你第一项需要操作的真实下注。";
inline constexpr std::string_view waitingOpenTitle = "正在等待开盘";
inline constexpr std::string_view waitingOpenDetail =
    "当前赔率接口处于封盘或暂无有效赔率状态。请保持登录，开盘后会在后台自动继续，不需要点击页面。";
// The page call of both phases, run with the argument `phase`.
inline constexpr std::string_view acquireScript =
    "const acquire = window.__orvane28AcquireConfiguration; if (typeof acquire !== 'function') return "
    "{ok:false,reason:'not_ready'}; return await acquire(String(phase));";

// Recording.
inline constexpr std::string_view recordFailedAlert = "采集配置保存失败，请重试。";
inline constexpr std::string_view loginStatusChallenge = "需要人机验证";
inline constexpr std::string_view loginStatusOnline = "已登录";
inline constexpr std::string_view loginStatusWaiting = "等待人工完成登录";

// Template generation.
inline constexpr std::string_view templateUnconfirmedTitle = "还没有可以生成模板的内容";
inline constexpr std::string_view templateUnconfirmedDetail = "请先采齐接口并点击“保存账号”，再生成模板。";
inline constexpr std::string_view templateFailedTitle = "模板没能保存";
inline constexpr std::string_view templateFailedDetail = "请确认已先保存账号采集配置，然后重试。";
inline constexpr std::string_view templateCancelledTitle = "未保存模板";
inline constexpr std::string_view templateCancelledDetail = "原模板保持不变。";
inline constexpr std::string_view templateSavedDetail =
    "模板只包含脱敏接口结构；其他账号可在添加账号页面通过“模板”直接复用。";
inline constexpr std::string_view templateNamePrompt = "给这份模板起个名字";
inline constexpr std::string_view templateNamePromptDetail = "同平台的其他账号可直接使用这份模板生成接口配置。";
inline constexpr std::string_view templateNamePlaceholder = "模板名称";
inline constexpr std::string_view templateDuplicateDetail = "请选择覆盖原模板、另存为新名称，或取消。";

// Verification.
inline constexpr std::string_view verificationFailedTitle = "接口验证未通过";
inline constexpr std::string_view verificationFailedDetail = "请确认已经登录，并且配置包含完整的只读接口合同。";
inline constexpr std::string_view verificationPassedTitle = "接口验证通过";

}  // namespace V3CaptureTexts

// The arguments of the capture view's applyAcquireProgress(completed:total:finished:).
struct V3AcquireProgress {
  int completed = 0;
  int total = 0;
  bool finished = false;
  friend bool operator==(const V3AcquireProgress&, const V3AcquireProgress&) = default;
};
// During a fetch "获取中 n/25"; otherwise "获取配置" for nothing captured, else "已获取 n/25".
V3AcquireProgress acquireProgress(const std::set<std::string>& targets, bool acquisitionInProgress);
// The tip text those arguments give.
std::string acquireProgressTip(const V3AcquireProgress& progress);

// The prompt after a rise of the real-bet count to `count`.
V3CaptureNotice realBetProgressNotice(int count, const std::set<std::string>& targets);

// The summary at the end of a fetch; `asksForRealBet` when it names the first real bet to place.
struct V3AcquisitionSummary {
  V3CaptureNotice notice;
  bool asksForRealBet = false;
};
V3AcquisitionSummary acquisitionSummary(const std::set<std::string>& targets, bool automaticTraversalSucceeded);

// Template notices.
V3CaptureNotice templateSavedNotice(std::string_view name, bool overwritten);
std::string duplicateTemplateTitle(std::string_view name);
// Whether a chosen name clashes with a listed template, compared as the template store compares
// (trimmed, first 60 characters; letter case counts).
bool templateNameClashes(const std::vector<capture::AccountAPITemplate>& templates, std::string_view name);

// The result of one verification after login.
struct V3ConfigurationVerificationSummary {
  std::string account;
  std::string market;
  std::string period;
  std::vector<long long> oddsCounts;
  std::string credit;
  friend bool operator==(const V3ConfigurationVerificationSummary&,
                         const V3ConfigurationVerificationSummary&) = default;
};
// Five lines: 账号, 盘口 (letter + "盘"), 期号, 四盘赔率 (joined with "，"), 额度.
std::string verificationDetail(const V3ConfigurationVerificationSummary& summary);

// The market letter of a site code or a member-page letter: trimmed and upper-cased, "0", "2", "3",
// "4" and "A" to "D"; nothing for anything else ("1", "04", "A盘", "", none).
std::optional<std::string> marketLetter(const std::optional<std::string_view>& value);

// A credit text with every "," removed reads as a decimal not below zero ("1,234.50", "0").
bool isReadableCredit(std::string_view credit);

// The origin a recording is bound to: scheme ("https" when the URL names none), "://", the host as
// written, and ":" port only when the URL names one. None without a host.
std::optional<std::string> recordingOrigin(std::string_view url);

// "[v3-capture] " + message + "\n" to standard error in one write.
void writeCaptureDiagnostic(std::string_view message);
inline std::string_view captureFlag(bool flag) { return flag ? "true" : "false"; }

}  // namespace orv::platform
