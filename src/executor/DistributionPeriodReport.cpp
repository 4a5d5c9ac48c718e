#include "executor/DistributionPeriodReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Text.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::executor {

namespace {

using distribution::DistributionAccountExclusionReason;
using distribution::DistributionAllocationFailureReason;

constexpr std::string_view kReportFolderName = "exports/分销记录";

std::string reportExclusions(const std::vector<distribution::DistributionAccountExclusion>& exclusions,
                             const std::map<kit::Uuid, const V3DistributionReportWriter::AccountLine*>& byID) {
  std::string out;
  for (std::size_t i = 0; i < exclusions.size(); ++i) {
    if (i > 0) out += "、";
    const auto found = byID.find(exclusions[i].accountID.rawValue());
    out += found != byID.end() ? found->second->name : shortAccountName(exclusions[i].accountID.rawValue());
    out += "（";
    out += V3DistributionReportWriter::reasonText(exclusions[i].reason);
    out += "）";
  }
  return out;
}

std::string joinReportLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string StrategyPlayCatalogNames::name(const foundation::PlayID& playID) {
  if (const auto entry = strategy::StrategyPlayCatalog::entryByPlayID(playID)) return entry->displayName;
  return playID.rawValue();
}

std::string shortAccountName(const kit::Uuid& accountID) {
  const std::string text = accountID.upperString();
  return text.substr(text.size() - 6);
}

V3DistributionReportWriter::V3DistributionReportWriter(std::filesystem::path directory, const kit::Clock& clock,
                                                       std::optional<kit::TimeZone> zone, kit::FileSystem& fs)
    : directory_(std::move(directory)), clock_(&clock), zone_(std::move(zone)), fs_(&fs) {
  if (!zone_) {
    try {
      zone_ = kit::TimeZone::locate("Asia/Shanghai");
    } catch (const std::exception&) {
      zone_.reset();
    }
  }
  try {
    kit::ensureDirectory(directory_, *fs_);
  } catch (const std::exception&) {
    // Each later write fails quietly instead.
  }
}

std::filesystem::path V3DistributionReportWriter::directory(const std::filesystem::path& applicationSupportRoot,
                                                            const foundation::UserID& userID) {
  std::string lower = userID.rawValue().upperString();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return applicationSupportRoot / "Orvane28StrategyV3" / "Users" / lower / std::filesystem::path(kReportFolderName);
}

std::string V3DistributionReportWriter::timestamp() const {
  const auto seconds = static_cast<std::int64_t>(std::floor(clock_->now().secondsSince1970));
  const std::int64_t local = zone_ ? zone_->localTime(seconds) : seconds + 8 * 3600;
  const std::chrono::sys_seconds point{std::chrono::seconds(local)};
  const auto day = std::chrono::floor<std::chrono::days>(point);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{point - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return std::string(text) + "（北京时间）";
}

std::string V3DistributionReportWriter::money(const kit::Decimal& value) {
  std::string text = value.rounded(2, kit::RoundingMode::halfAwayFromZero).toString();
  const auto point = text.find('.');
  if (point == std::string::npos) return text + ".00";
  const std::size_t digits = text.size() - point - 1;
  if (digits < 2) text.append(2 - digits, '0');
  return text;
}

std::string V3DistributionReportWriter::percent(const kit::Decimal& value) {
  const kit::Decimal scaled = (value * kit::Decimal(100)).rounded(2, kit::RoundingMode::halfAwayFromZero);
  std::string text = scaled.toString();
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text + "%";
}

std::size_t V3DistributionReportWriter::displayWidth(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // One column per character; a CR LF pair is one character.
    std::size_t width = text.size();
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i - 1] == '\r' && text[i] == '\n') --width;
    }
    return width;
  }
  // Where every code point is a character of its own, a character is ASCII exactly when its code
  // point is.
  const std::u32string points = kit::text::codePoints(text);
  if (kit::text::graphemeCount(text) == points.size()) {
    std::size_t width = 0;
    for (const char32_t c : points) width += c < 0x80 ? 1 : 2;
    return width;
  }
  std::size_t width = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string first = kit::text::graphemePrefix(rest, 1);
    if (first.empty()) break;
    const bool ascii =
        std::all_of(first.begin(), first.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    width += ascii ? 1 : 2;
    rest.remove_prefix(std::min(first.size(), rest.size()));
  }
  return width;
}

std::string V3DistributionReportWriter::pad(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t used = displayWidth(text);
  if (used < width) out.append(width - used, ' ');
  return out;
}

std::string_view V3DistributionReportWriter::reasonText(DistributionAccountExclusionReason reason) noexcept {
  using R = DistributionAccountExclusionReason;
  switch (reason) {
    case R::loggedOut: return "未登录/掉线";
    case R::userDisabled: return "已停用";
    case R::manualAssistancePaused: return "等人工处理";
    case R::missingExecutionFacts: return "本期没取到账号数据";
    case R::expiredExecutionFacts: return "账号数据过期";
    case R::periodMismatch: return "账号数据不是本期";
    case R::sessionMismatch: return "登录会话已换";
    case R::missingProduct: return "账号没有这个彩种";
    case R::missingPlay: return "账号没有这个玩法";
    case R::missingOdds: return "没有赔率";
    case R::invalidOdds: return "赔率无效";
    case R::missingRebate: return "没有退水";
    case R::invalidRebate: return "退水无效";
    case R::invalidLimit: return "限额无效";
    case R::invalidExecutionFacts: return "账号数据无效";
    case R::belowMinimumQuota: return "实际额度低于最低额度提醒";
  }
  return distribution::toString(reason);
}

std::string_view V3DistributionReportWriter::failureText(DistributionAllocationFailureReason reason) noexcept {
  using R = DistributionAllocationFailureReason;
  switch (reason) {
    case R::zeroTarget: return "金额取整后为 0";
    case R::noEligibleAccounts: return "没有可用账号";
    case R::unsupportedPlayIdentifier: return "玩法不在目录里";
    case R::incompleteExecutionFacts: return "账号数据不完整";
    case R::forbiddenSplitCapacityInsufficient: return "禁拆玩法没有单个账号装得下";
    case R::combinedCapacityInsufficient: return "全部账号限额加起来不够";
    case R::noAcceptingAccount: return "没有账号能接";
    default: return distribution::toString(reason);
  }
}

void V3DistributionReportWriter::write(std::string_view text, const std::filesystem::path& file) const {
  try {
    kit::AtomicFile::write(file, text, *fs_);
  } catch (const std::exception&) {
    return;
  }
  fs_->chmod(file, 0600);
}

std::string V3DistributionReportWriter::periodText(const foundation::PeriodID& targetPeriod,
                                                   const foundation::PeriodID& drawPeriod,
                                                   const distribution::DistributionAllocatorOutput& allocation,
                                                   std::string_view settingsText,
                                                   const std::vector<AccountLine>& accounts,
                                                   std::string_view strategyName) const {
  std::map<kit::Uuid, const AccountLine*> byID;
  for (const auto& account : accounts) byID.emplace(account.id, &account);
  const auto nameOf = [&](const foundation::AccountID& id) {
    const auto found = byID.find(id.rawValue());
    return found != byID.end() ? found->second->name : shortAccountName(id.rawValue());
  };

  std::vector<std::string> lines;
  lines.push_back("分销记录  目标期 " + targetPeriod.rawValue() + "（" + drawPeriod.rawValue() + " 期开奖后分）  " +
                  timestamp());
  lines.push_back("策略：" + std::string(strategyName));
  lines.push_back("分销设置：" + std::string(settingsText));
  lines.emplace_back();
  for (const auto& outcome : allocation.outcomes) {
    if (const auto* cell = std::get_if<distribution::DistributionAllocatedCell>(&outcome)) {
      lines.push_back("【" + StrategyPlayCatalogNames::name(cell->playID) + "】策略金额 " +
                      money(cell->originalReal.value()) + " → 取整目标 " + money(cell->targetReal.value()));
      std::vector<const distribution::DistributionAccountWeight*> weights;
      unsigned long total = 0;
      for (const auto& weight : cell->weights) {
        weights.push_back(&weight);
        total += weight.percent;
      }
      // Largest percent first; equal percents keep the allocator's order.
      std::sort(weights.begin(), weights.end(), [](const auto* a, const auto* b) {
        return a->percent != b->percent ? a->percent > b->percent : a < b;
      });
      for (const auto* weight : weights) {
        const double share = total == 0 ? 0.0 : static_cast<double>(weight->percent) * 100.0 / static_cast<double>(total);
        char shareText[32];
        std::snprintf(shareText, sizeof shareText, "%.1f%%", share);
        std::string line = "  " + pad(nameOf(weight->accountID), 12) + " 权重 " +
                           pad(std::to_string(weight->percent) + "%", 5) + " 占比 " + pad(shareText, 6) + " 实货 " +
                           pad(money(weight->allocatedReal.value()), 9);
        const auto command = std::find_if(cell->commands.begin(), cell->commands.end(),
                                          [&](const auto& c) { return c.accountID == weight->accountID; });
        if (command != cell->commands.end()) {
          const auto found = byID.find(command->accountID.rawValue());
          const std::string shareSetting =
              found != byID.end() ? found->second->share : command->actualShare.value().toString();
          line += " → 虚货 " + pad(money(command->finalVirtual.value()), 8) + "（股比 " + shareSetting + "，取整前 " +
                  money(command->virtualBeforeRounding.value()) + "） 盘口 " + command->market + " " +
                  (command->productID.rawValue() == "orvane20" ? "奥凡2.0" : "网盘") + " 赔率 " +
                  command->frozenOdds.value().toString() + " 退水 " + percent(command->rebate.value());
        } else if (weight->percent == 0) {
          line += "（摇到 0%，本格不分）";
        }
        lines.push_back(std::move(line));
      }
      kit::Decimal realSum = kit::Decimal::zero();
      kit::Decimal virtualSum = kit::Decimal::zero();
      for (const auto& command : cell->commands) {
        realSum += command.allocatedReal.value();
        virtualSum += command.finalVirtual.value();
      }
      lines.push_back("  合计 实货 " + money(realSum) + " / 虚货 " + money(virtualSum) + "  命令 " +
                      std::to_string(cell->commands.size()) + " 条");
      if (!cell->accountExclusions.empty()) lines.push_back("  本格排除：" + reportExclusions(cell->accountExclusions, byID));
      lines.emplace_back();
    } else {
      const auto& failure = std::get<distribution::DistributionAllocationFailure>(outcome);
      lines.push_back("【" + StrategyPlayCatalogNames::name(failure.playID) + "】分配失败：" +
                      std::string(failureText(failure.reason)));
      if (!failure.accountExclusions.empty()) lines.push_back("  排除：" + reportExclusions(failure.accountExclusions, byID));
      lines.emplace_back();
    }
  }
  return joinReportLines(lines);
}

void V3DistributionReportWriter::writePeriod(const foundation::PeriodID& targetPeriod,
                                             const foundation::PeriodID& drawPeriod,
                                             const distribution::DistributionAllocatorOutput& allocation,
                                             std::string_view settingsText, const std::vector<AccountLine>& accounts,
                                             std::string_view strategyName) const {
  std::string text;
  try {
    text = periodText(targetPeriod, drawPeriod, allocation, settingsText, accounts, strategyName);
  } catch (const std::exception&) {
    return;  // an amount that cannot be rounded: the report is left as it was
  }
  write(text, directory_ / ("分销-" + targetPeriod.rawValue() + ".txt"));
}

void V3DistributionReportWriter::writePeriodReports(const foundation::PeriodID& targetPeriod,
                                                    const std::vector<std::string>& reports) const {
  write(joinReportLines(reports), directory_ / ("分销-" + targetPeriod.rawValue() + ".txt"));
}

void V3DistributionReportWriter::writeSkipped(const foundation::PeriodID& targetPeriod, std::string_view reason) const {
  write("提交记录  目标期 " + targetPeriod.rawValue() + "  " + timestamp() + "\n本期未分销：" + std::string(reason) + "\n",
        directory_ / ("提交-" + targetPeriod.rawValue() + ".txt"));
}

void V3DistributionReportWriter::writeSubmission(const foundation::PeriodID& targetPeriod,
                                                 const std::vector<std::string>& lines) const {
  std::vector<std::string> all;
  all.reserve(lines.size() + 2);
  all.push_back("提交记录  目标期 " + targetPeriod.rawValue() + "  " + timestamp());
  all.emplace_back();
  all.insert(all.end(), lines.begin(), lines.end());
  write(joinReportLines(all), directory_ / ("提交-" + targetPeriod.rawValue() + ".txt"));
}

void V3DistributionReportWriter::writeAccounts(const std::vector<AccountLine>& accounts,
                                               std::string_view settingsText) const {
  std::vector<std::string> lines;
  lines.push_back("账号设定  " + timestamp());
  lines.push_back("分销设置：" + std::string(settingsText));
  lines.emplace_back();
  for (const auto& account : accounts) {
    lines.push_back(pad(account.name, 12) + " 股比 " + pad(account.share, 4) + " " + (account.enabled ? "启用" : "停用") +
                    "  " + account.statusText);
  }
  write(joinReportLines(lines), directory_ / "账号设定.txt");
}

std::string reportSettingsText(const DistributionSettingsValues& values) {
  return "分销方式 " + values.method() + "｜金额 " + values.amountModeText + "｜虚货取整 " + values.finalRoundingText +
         "｜奥凡2.0 " + values.orvane20RebateText + "｜网盘 " + values.orvaneDiskRebateText;
}

std::string reportAccountStatusText(const std::map<std::string, std::string>& liveValues,
                                    const distribution::AccountDistributionSnapshot* snapshot) {
  std::string text;
  if (const auto status = liveValues.find("login_status"); status != liveValues.end() && status->second == "待验证") {
    text = "需要人机验证";
  } else if (snapshot == nullptr) {
    text = "未登录";
  } else {
    switch (snapshot->connection) {
      case distribution::AccountConnectionState::loggedOut: text = "未登录"; break;
      case distribution::AccountConnectionState::online: text = "在线"; break;
      case distribution::AccountConnectionState::disconnected: text = "掉线"; break;
    }
  }
  if (snapshot != nullptr && snapshot->manualAssistance) text += "，等人工处理";
  return text;
}

std::vector<std::string> DistributionPeriodReportBook::record(const kit::Uuid& cycleID,
                                                              const foundation::PeriodID& targetPeriod,
                                                              std::string report) {
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.cycleID == cycleID; });
  if (same != entries_.end()) {
    same->period = targetPeriod.rawValue();
    same->report = std::move(report);
  } else {
    entries_.push_back(Entry{cycleID, targetPeriod.rawValue(), std::move(report)});
    // Past the capacity the oldest cycles of other periods go first; a cycle of the period being written
    // is never dropped, or a period with more accounts than the capacity would lose its first reports.
    while (entries_.size() > capacity_) {
      const auto older = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const Entry& e) { return e.period != targetPeriod.rawValue(); });
      if (older == entries_.end()) break;
      entries_.erase(older);
    }
  }
  std::vector<std::string> reports;
  for (const auto& entry : entries_) {
    if (entry.period == targetPeriod.rawValue()) reports.push_back(entry.report);
  }
  return reports;
}

}  // namespace orv::executor
