#include "assistant/GlobalDistributionRecords.h"

#include "kit/DiagnosticLog.h"
#include "kit/InstantJson.h"

namespace orv::assistant {

namespace {

using RemainingReason = DistributionAccountRemaining::Reason;
using kit::json::Since2001;

const kit::Decimal kZero;

kit::Decimal atLeastZero(const kit::Decimal& value) { return value > kZero ? value : kZero; }

}  // namespace

std::string distributionAmountText(const kit::Decimal& value) { return value.normalized().toString(); }

// ---- play limits

DistributionPlayLimit::DistributionPlayLimit(foundation::AccountInstanceID accountID, std::string itemKey,
                                             std::string play, kit::Decimal singleLimit, kit::Decimal periodLimit,
                                             kit::Decimal occupiedInPeriod)
    : accountID(std::move(accountID)),
      itemKey(std::move(itemKey)),
      play(std::move(play)),
      singleLimit(std::move(singleLimit)),
      periodLimit(std::move(periodLimit)),
      occupiedInPeriod(std::move(occupiedInPeriod)) {
  // Item key and play are not trimmed: a text of blanks passes.
  if (this->itemKey.empty() || this->play.empty() || !(this->singleLimit > kZero) ||
      !(this->periodLimit > kZero) || !(this->occupiedInPeriod >= kZero) ||
      !(this->occupiedInPeriod <= this->periodLimit)) {
    throw GlobalDistributionError(GlobalDistributionError::InvalidCapacity{});
  }
}

std::string DistributionPlayLimitShortfall::userMessage() const {
  std::string accounts;
  for (const auto& line : remaining) {
    if (!accounts.empty()) accounts += "、";
    accounts += line.accountName;
    if (line.reason == RemainingReason::limitUnavailable) {
      accounts += " 个人资讯缺少限额，请登录刷新";
    } else {
      accounts += " 还能吃 " + distributionAmountText(line.remainingReal);
    }
  }
  if (remaining.empty()) accounts = "无";
  return "额度不够：玩法「" + play + "」的「" + itemKey + "」本期需要 " + distributionAmountText(requiredReal) +
         "，所有账号加起来只够 " + distributionAmountText(allocatedReal) + "，还差 " +
         distributionAmountText(shortageReal) + "；各账号余量：" + accounts + "。本批未提交。";
}

kit::Decimal DistributionPlayLimitCapacity::realCapacity(const kit::Decimal& virtualLimit, const kit::Decimal& share) {
  if (!(virtualLimit > kZero) || !(share > kZero)) return kZero;
  // 38 significant digits hold a limit times a share; beyond them the product is rounded once.
  return kit::Decimal::roundingMultiply(virtualLimit, share).value_or(kZero);
}

DistributionPlayLimitCapacity::Result DistributionPlayLimitCapacity::capacity(
    const std::optional<DistributionPlayLimit>& limit, const kit::Decimal& share,
    const kit::Decimal& periodUsedVirtual, const kit::Decimal& remainingActualBalance) {
  if (!limit) return {kZero, RemainingReason::limitUnavailable};
  const auto free = kit::Decimal::trySubtract(limit->periodLimit, limit->occupiedInPeriod);
  const auto afterUse = free ? kit::Decimal::trySubtract(*free, periodUsedVirtual) : std::nullopt;
  const kit::Decimal virtualRoom = afterUse ? atLeastZero(*afterUse) : kZero;
  const kit::Decimal realRoom = realCapacity(virtualRoom, share);
  const kit::Decimal balanceRoom = atLeastZero(remainingActualBalance);
  if (!(realRoom > kZero)) return {kZero, RemainingReason::playLimitReached};
  if (!(balanceRoom > kZero)) return {kZero, RemainingReason::actualBalanceReached};
  if (balanceRoom < realRoom) return {balanceRoom, RemainingReason::actualBalanceReached};
  return {realRoom, RemainingReason::playLimitReached};
}

std::optional<DistributionShortfallPolicy::Disposition> DistributionShortfallPolicy::disposition(
    StrategyInstancePhase phase, std::string_view planName,
    const std::vector<DistributionPlayLimitShortfall>& shortfalls) {
  std::string detail;
  for (std::size_t i = 0; i < shortfalls.size(); ++i) {
    if (i > 0) detail += "\n";
    detail += shortfalls[i].userMessage();
  }
  switch (phase) {
    case StrategyInstancePhase::preheating:
      return Disposition{Disposition::Kind::refuseToCreate, std::move(detail)};
    case StrategyInstancePhase::active:
    case StrategyInstancePhase::recovering:
      return Disposition{Disposition::Kind::pauseRunningPlan, pauseMessage(planName, detail, shortfalls)};
    case StrategyInstancePhase::paused:
    case StrategyInstancePhase::archived:
      break;
  }
  return std::nullopt;
}

std::string DistributionShortfallPolicy::pauseMessage(std::string_view planName, std::string_view detail,
                                                      const std::vector<DistributionPlayLimitShortfall>& shortfalls) {
  std::string text = "计划 " + std::string(planName) + " 已暂停 —— 额度不够";
  const DistributionPlayLimitShortfall* largest = nullptr;
  for (const auto& shortfall : shortfalls) {
    if (largest == nullptr || shortfall.shortageReal > largest->shortageReal) largest = &shortfall;
  }
  if (largest != nullptr) {
    text += "\n本期还需要 " + distributionAmountText(largest->requiredReal) + "，当前可用 " +
            distributionAmountText(largest->allocatedReal);
  }
  text += "\n改小金额或加账号后，点启动继续";
  if (!detail.empty()) text += "\n" + std::string(detail);
  return text;
}

// ---- errors

std::string oddsBarrierMessage(const OverviewOddsBarrierResult& result) {
  std::string text = "赔率未对齐到同一期（第 " + result.period + " 期）：已就绪 " + std::to_string(result.readyCount) +
                     "/" + std::to_string(result.expectedCount) + " 个账号";
  if (!result.missingAccounts.empty()) text += "，缺 " + std::to_string(result.missingAccounts.size()) + " 个";
  text += "，观测时差 " + std::to_string(result.spreadMs) + " 毫秒。本批不提交。";
  return text;
}

std::optional<std::string> GlobalDistributionError::userMessage() const {
  if (const auto* shortfall = as<PlayLimitShortfall>()) {
    std::string text;
    for (std::size_t i = 0; i < shortfall->value.size(); ++i) {
      if (i > 0) text += "\n";
      text += shortfall->value[i].userMessage();
    }
    return text;
  }
  if (const auto* barrier = as<OddsBarrierIncomplete>()) return oddsBarrierMessage(barrier->value);
  if (is<SwingPercentAboveMaximum>()) return std::string("摇摆比例最高 200% —— 填 200 或更小就能保存");
  return std::nullopt;
}

// ---- configuration

const kit::Decimal& GlobalDistributionConfiguration::legacySwingPercent() {
  static const kit::Decimal value(200);
  return value;
}

const kit::Decimal& GlobalDistributionConfiguration::maximumSwingPercent() {
  static const kit::Decimal value(200);
  return value;
}

GlobalDistributionConfiguration::GlobalDistributionConfiguration(GlobalDistributionMode mode, kit::Decimal swingPercent)
    : mode(mode), swingPercent(std::move(swingPercent)) {
  if (!(this->swingPercent > kZero)) throw GlobalDistributionError(GlobalDistributionError::InvalidSwingPercent{});
  if (this->swingPercent > maximumSwingPercent()) {
    throw GlobalDistributionError(GlobalDistributionError::SwingPercentAboveMaximum{});
  }
}

kit::Decimal GlobalDistributionConfiguration::clampedSwingPercent(const kit::Decimal& value) {
  constexpr std::string_view kTag = "global-distribution";
  if (!(value > kZero)) {
    kit::writeLog(kit::DiagnosticSeverity::error, kTag, "swing_percent_clamped_to_default reason=non_positive");
    return legacySwingPercent();
  }
  if (value > maximumSwingPercent()) {
    kit::writeLog(kit::DiagnosticSeverity::error, kTag,
                  "swing_percent_clamped_to_max max=" + distributionAmountText(maximumSwingPercent()));
    return maximumSwingPercent();
  }
  return value;
}

GlobalDistributionConfigurationSnapshot::GlobalDistributionConfigurationSnapshot(
    std::uint64_t revision, GlobalDistributionConfiguration configuration)
    : revision(revision), configuration(std::move(configuration)) {
  if (revision == 0) throw GlobalDistributionError(GlobalDistributionError::InvalidConfigurationRevision{});
}

// ---- JSON

kit::json::Value toJson(const GlobalDistributionConfiguration& value) {
  return kit::json::ObjectWriter().field("mode", value.mode).field("swingPercent", value.swingPercent).take();
}

GlobalDistributionConfiguration fromJson(const kit::json::Value& value,
                                         kit::json::Tag<GlobalDistributionConfiguration>) {
  const kit::json::ObjectReader reader(value);
  const auto mode = reader.required<GlobalDistributionMode>("mode");
  const auto percent = reader.required<kit::Decimal>("swingPercent");
  return GlobalDistributionConfiguration(GlobalDistributionConfiguration::Unchecked{}, mode,
                                         GlobalDistributionConfiguration::clampedSwingPercent(percent));
}

kit::json::Value toJson(const GlobalDistributionConfigurationSnapshot& value) {
  return kit::json::ObjectWriter()
      .field("revision", value.revision)
      .field("configuration", value.configuration)
      .take();
}

GlobalDistributionConfigurationSnapshot fromJson(const kit::json::Value& value,
                                                 kit::json::Tag<GlobalDistributionConfigurationSnapshot>) {
  const kit::json::ObjectReader reader(value);
  // A stored revision is taken as it is, 0 included.
  auto revision = reader.required<std::uint64_t>("revision");
  return GlobalDistributionConfigurationSnapshot(GlobalDistributionConfigurationSnapshot::Unchecked{}, revision,
                                                 reader.required<GlobalDistributionConfiguration>("configuration"));
}

kit::json::Value toJson(const GlobalDistributionParticipant& value) {
  return kit::json::ObjectWriter()
      .field("accountID", value.accountID)
      .field("accountName", value.accountName)
      .field("actualBalance", value.actualBalance)
      .field("actualShare", value.actualShare)
      .field("actualBalanceObservedAt", Since2001{value.actualBalanceObservedAt})
      .field("order", value.order)
      .field("actualBalanceSource", value.actualBalanceSource)
      .take();
}

GlobalDistributionParticipant fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionParticipant>) {
  const kit::json::ObjectReader reader(value);
  return GlobalDistributionParticipant{
      .accountID = reader.required<foundation::AccountInstanceID>("accountID"),
      .accountName = reader.required<std::string>("accountName"),
      .actualBalance = reader.required<kit::Decimal>("actualBalance"),
      .actualShare = reader.required<std::string>("actualShare"),
      .actualBalanceObservedAt = reader.required<Since2001>("actualBalanceObservedAt").instant,
      .order = reader.required<std::int64_t>("order"),
      .actualBalanceSource =
          reader.optional<ActualBalanceSource>("actualBalanceSource").value_or(ActualBalanceSource::accountPanel),
  };
}

kit::json::Value toJson(const GlobalDistributionAllocation& value) {
  return kit::json::ObjectWriter()
      .field("accountID", value.accountID)
      .field("accountName", value.accountName)
      .field("realAmount", value.realAmount)
      .field("virtualAmount", value.virtualAmount)
      .take();
}

GlobalDistributionAllocation fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionAllocation>) {
  const kit::json::ObjectReader reader(value);
  return GlobalDistributionAllocation{reader.required<foundation::AccountInstanceID>("accountID"),
                                      reader.required<std::string>("accountName"),
                                      reader.required<kit::Decimal>("realAmount"),
                                      reader.required<std::int64_t>("virtualAmount")};
}

kit::json::Value toJson(const GlobalDistributionResult& value) {
  return kit::json::ObjectWriter()
      .field("allocations", value.allocations)
      .field("unallocatedAmount", value.unallocatedAmount)
      .take();
}

GlobalDistributionResult fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionResult>) {
  const kit::json::ObjectReader reader(value);
  return GlobalDistributionResult{reader.required<std::vector<GlobalDistributionAllocation>>("allocations"),
                                  reader.required<kit::Decimal>("unallocatedAmount")};
}

kit::json::Value toJson(const GlobalDistributionBatchItem& value) {
  return kit::json::ObjectWriter().field("itemKey", value.itemKey).field("total", value.total).take();
}

GlobalDistributionBatchItem fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionBatchItem>) {
  const kit::json::ObjectReader reader(value);
  return GlobalDistributionBatchItem{reader.required<std::string>("itemKey"), reader.required<kit::Decimal>("total")};
}

kit::json::Value toJson(const FrozenGlobalDistributionItem& value) {
  return kit::json::ObjectWriter().field("itemKey", value.itemKey).field("result", value.result).take();
}

FrozenGlobalDistributionItem fromJson(const kit::json::Value& value, kit::json::Tag<FrozenGlobalDistributionItem>) {
  const kit::json::ObjectReader reader(value);
  return FrozenGlobalDistributionItem{reader.required<std::string>("itemKey"),
                                      reader.required<GlobalDistributionResult>("result")};
}

kit::json::Value toJson(const FrozenGlobalDistributionBatch& value) {
  return kit::json::ObjectWriter()
      .field("batchID", value.batchID)
      .field("period", value.period)
      .field("distributionGeneration", value.distributionGeneration)
      .field("planRevision", value.planRevision)
      .field("configuration", value.configuration)
      .field("participants", value.participants)
      .field("items", value.items)
      .take();
}

FrozenGlobalDistributionBatch fromJson(const kit::json::Value& value, kit::json::Tag<FrozenGlobalDistributionBatch>) {
  const kit::json::ObjectReader reader(value);
  return FrozenGlobalDistributionBatch{
      reader.required<std::string>("batchID"),
      reader.required<std::string>("period"),
      reader.required<std::string>("distributionGeneration"),
      reader.required<std::uint64_t>("planRevision"),
      reader.required<GlobalDistributionConfigurationSnapshot>("configuration"),
      reader.required<std::vector<GlobalDistributionParticipant>>("participants"),
      reader.required<std::vector<FrozenGlobalDistributionItem>>("items"),
  };
}

}  // namespace orv::assistant
