#include "platform/V3CaptureNotices.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kit/Decimal.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::platform {
V3AcquireProgress acquireProgress(const std::set<std::string>& targets, bool acquisitionInProgress) {
  const int total = static_cast<int>(V3CaptureTargets::allTargets().size());
  const int completed = total - static_cast<int>(V3CaptureTargets::missingTargets(targets).size());
  if (acquisitionInProgress) return {completed, total, false};
  if (completed <= 0) return {0, 0, false};
  return {completed, total, true};
}

std::string acquireProgressTip(const V3AcquireProgress& progress) {
  if (progress.total == 0) return "获取配置";
  return std::string(progress.finished ? "已获取 " : "获取中 ") + std::to_string(progress.completed) + "/" +
         std::to_string(progress.total);
}

V3CaptureNotice realBetProgressNotice(int count, const std::set<std::string>& targets) {
  const auto missing = V3CaptureTargets::orderedMissingRealBetTargets(targets);
  if (missing.empty()) {
    return {"四项真实下注合同已获取", "账号接口配置已经完整。现在可以点击“保存账号”，随后按需要生成模版。", false};
  }
  return {"真实下注合同已获取 " + std::to_string(count) + "/4",
          "上一项已自动抓取成功。\n\n下一项请操作：\n" + missing.front().name + "\n\n完成一次最低金额真实下注。",
          false};
}

V3AcquisitionSummary acquisitionSummary(const std::set<std::string>& targets, bool automaticTraversalSucceeded) {
  const auto readOnlyMissing = V3CaptureTargets::missingReadOnlyTargets(targets);
  const auto realBetMissing = V3CaptureTargets::missingRealBetTargets(targets);
  if (!automaticTraversalSucceeded || !readOnlyMissing.empty()) {
    std::string detail =
        readOnlyMissing.empty()
            ? std::string("后台接口没有返回可验证的结果。请确认已登录后重新点击“获取配置”。")
            : "以下项目仍缺少真实返回：\n" + V3CaptureTargets::bulletLines(readOnlyMissing) +
                  "\n\n页面没有跳转；请保持登录状态后重新点击“获取配置”。";
    return {{"只读配置尚未获取完整", std::move(detail), true}, false};
  }
  if (realBetMissing.empty()) {
    return {{"账号配置已获取完整",
             "全部只读接口和四项真实提交合同都已通过。现在可以点击“保存账号”，随后按需要生成模版。", false},
            false};
  }
  auto ordered = V3CaptureTargets::orderedMissingRealBetTargets(targets);
  const auto& first = ordered.empty() ? realBetMissing.front() : ordered.front();
  return {{"自动获取已完成 20/24",
           "现在请操作第 1 项：\n\n" + first.name +
               "\n\n请完成一次最低金额真实下注。程序会自动抓取赔率核对、提交请求和返回订单，成功后会弹出下一项。",
           false},
          true};
}

V3CaptureNotice templateSavedNotice(std::string_view name, bool overwritten) {
  return {"模板“" + std::string(name) + (overwritten ? "”已覆盖" : "”已保存"),
          std::string(V3CaptureTexts::templateSavedDetail), false};
}

std::string duplicateTemplateTitle(std::string_view name) { return "已存在同名模板“" + std::string(name) + "”"; }

bool templateNameClashes(const std::vector<capture::AccountAPITemplate>& templates, std::string_view name) {
  const auto wanted = capture::AccountAPITemplateFolder::normalizedName(name);
  return std::any_of(templates.begin(), templates.end(), [&](const capture::AccountAPITemplate& stored) {
    return capture::AccountAPITemplateFolder::normalizedName(stored.name) == wanted;
  });
}

std::string verificationDetail(const V3ConfigurationVerificationSummary& summary) {
  std::string odds;
  for (const auto count : summary.oddsCounts) {
    if (!odds.empty()) odds += "，";
    odds += std::to_string(count);
  }
  return "账号：" + summary.account + "\n盘口：" + summary.market + "盘\n期号：" + summary.period + "\n四盘赔率：" + odds +
         "\n额度：" + summary.credit;
}

std::optional<std::string> marketLetter(const std::optional<std::string_view>& value) {
  if (!value) return std::nullopt;
  std::string code = kit::text::trim(*value);
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
  if (code == "0") return "A";
  if (code == "2") return "B";
  if (code == "3") return "C";
  if (code == "4") return "D";
  if (code == "A" || code == "B" || code == "C" || code == "D") return code;
  return std::nullopt;
}

bool isReadableCredit(std::string_view credit) {
  std::string digits;
  for (const char c : credit) {
    if (c != ',') digits.push_back(c);
  }
  const auto value = kit::Decimal::parse(digits);
  return value && !value->isNaN() && !(*value < kit::Decimal::zero());
}

std::optional<std::string> recordingOrigin(std::string_view url) {
  auto parsed = kit::Url::parse(url);
  if (!parsed && url.starts_with("//")) parsed = kit::Url::parse("https:" + std::string(url));
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  std::string origin = (parsed->scheme.empty() ? std::string("https") : parsed->scheme) + "://" + *parsed->host;
  if (parsed->port) origin += ":" + std::to_string(*parsed->port);
  return origin;
}

void writeCaptureDiagnostic(std::string_view message) {
  std::string line = "[v3-capture] ";
  line.append(message);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const auto written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace orv::platform
