#include "assistant/StrategyRuntimeSafeReset.h"

#include <limits>

#include "kit/Crypto.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

constexpr std::string_view kUnreadableRecords = "策略运行记录无法安全解析，请执行安全重置。";
constexpr std::size_t kPreviousErrorLength = 240;

std::optional<foundation::AccountInstanceID> eventAccount(const StrategyInstanceScope& scope) {
  if (const auto* account = scope.accountInstanceID()) return *account;
  return std::nullopt;
}

std::string replacedAll(std::string_view text, std::string_view token, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string_view buttonText(StrategyRuntimeErrorChoice choice) {
  switch (choice) {
    case StrategyRuntimeErrorChoice::dismiss:
      return "暂不处理";
    case StrategyRuntimeErrorChoice::reset:
      return "安全重置策略";
    case StrategyRuntimeErrorChoice::reason:
      return "查看原因";
  }
  return {};
}

StrategyRuntimeErrorPrompt::StrategyRuntimeErrorPrompt(std::string_view scopeLabel)
    : message(std::string(scopeLabel.empty() ? std::string_view("当前策略") : scopeLabel) +
              " 已安全暂停，不会生成或提交计划。") {}

std::string StrategyRuntimeErrorPrompt::scopeLabel(std::string_view accountDisplayName) {
  if (accountDisplayName.empty()) return "当前全局策略";
  return "账号 " + std::string(accountDisplayName) + " 的当前策略";
}

StrategyRuntimeSafeResetConfirmation::StrategyRuntimeSafeResetConfirmation(std::string_view scopeLabel)
    : message(std::string(scopeLabel) + "的异常运行记录将被清除，并保持停止状态。\n\n确认执行安全重置？") {}

namespace {
std::string_view resetErrorCode(StrategyRuntimeSafeResetError::Case errorCase) {
  using Case = StrategyRuntimeSafeResetError::Case;
  switch (errorCase) {
    case Case::missingInstanceState:
      return "missingInstanceState";
    case Case::recordStructurallyHealthy:
      return "recordStructurallyHealthy";
    case Case::nothingToQuarantine:
      return "nothingToQuarantine";
  }
  return {};
}
}  // namespace

StrategyRuntimeSafeResetError::StrategyRuntimeSafeResetError(Case errorCase)
    : kit::Error(std::string(resetErrorCode(errorCase)), std::string(messageOf(errorCase))), case_(errorCase) {}

std::string_view StrategyRuntimeSafeResetError::messageOf(Case errorCase) {
  switch (errorCase) {
    case Case::missingInstanceState:
      return "没有可安全重置的策略实例状态";
    case Case::recordStructurallyHealthy:
      return "当前策略运行记录结构正常，已拒绝执行异常重置";
    case Case::nothingToQuarantine:
      return "没有找到需要隔离的异常策略记录";
  }
  return {};
}

StrategyRuntimeSafeResetOutcome StrategyRuntimeSafeReset::perform(
    const StrategyInstanceID& instanceID, const StrategyInstanceScope& scope, std::string_view strategyName,
    std::string_view lotteryType, bool instanceStateExists, const std::optional<std::string>& detectedError,
    std::uint64_t previousGeneration, const std::vector<StrategyRuntimeQuarantinePayload>& payloads,
    kit::Instant occurredAt, std::string_view quarantineID, std::string_view instanceDirectoryToken) {
  using Case = StrategyRuntimeSafeResetError::Case;
  if (!instanceStateExists) throw StrategyRuntimeSafeResetError(Case::missingInstanceState);
  if (!detectedError || detectedError->empty()) throw StrategyRuntimeSafeResetError(Case::recordStructurallyHealthy);

  std::vector<StrategyRuntimeQuarantinePayload> picked;
  for (const auto slot : foundation::RawValues<StrategyRuntimeQuarantineSlot>::table.all()) {
    for (const auto& payload : payloads) {
      if (payload.slot == slot) {
        picked.push_back(payload);
        break;
      }
    }
  }
  if (picked.empty()) throw StrategyRuntimeSafeResetError(Case::nothingToQuarantine);

  // The largest generation cannot be advanced; the reset is refused rather than wrapping to 0.
  if (previousGeneration == std::numeric_limits<std::uint64_t>::max()) {
    throw StrategyInstanceDomainError(StrategyInstanceDomainError::VersionOverflow{});
  }

  StrategyRuntimeSafeResetOutcome outcome{
      .quarantine = StrategyRuntimeQuarantineRecord{std::string(quarantineID), instanceID, scope, occurredAt,
                                                    std::move(picked)},
      .runtime = A10StrategyRuntime{},
      .runStatusAfterReset = A10RunStatus::stopped,
      .revision = 1,
      .generation = previousGeneration + 1,
      .currentPlan = std::nullopt,
      .planRevision = 1,
      .updatedAt = occurredAt,
      .previousError = sanitize(*detectedError, instanceDirectoryToken),
      .event = StrategyRuntimeSafeResetEvent{StrategyRuntimeSafeResetEventName::succeeded, std::string(strategyName),
                                             eventAccount(scope), std::string(lotteryType),
                                             std::string(quarantineID), std::nullopt}};
  return outcome;
}

StrategyRuntimeSafeResetEvent StrategyRuntimeSafeReset::failureEvent(std::string_view strategyName,
                                                                     const StrategyInstanceScope& scope,
                                                                     std::string_view lotteryType,
                                                                     std::string_view error) {
  return StrategyRuntimeSafeResetEvent{StrategyRuntimeSafeResetEventName::failed, std::string(strategyName),
                                       eventAccount(scope), std::string(lotteryType), std::nullopt,
                                       std::string(error)};
}

std::string StrategyRuntimeSafeReset::quarantineID(kit::Instant at, std::string_view randomSuffix) {
  std::string digits;
  for (const char c : at.iso8601()) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return "invalid_" + digits + "_" + std::string(randomSuffix);
}

std::string StrategyRuntimeSafeReset::randomSuffix() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (const std::uint8_t byte : kit::crypto::randomBytes(4)) {
    suffix += kHex[byte >> 4];
    suffix += kHex[byte & 0x0f];
  }
  return suffix;
}

std::string StrategyRuntimeSafeReset::sanitize(std::string_view error, std::string_view instanceDirectoryToken) {
  std::string text = instanceDirectoryToken.empty()
                         ? std::string(error)
                         : replacedAll(error, instanceDirectoryToken, instanceDirectoryPlaceholder);
  if (text.empty()) text = kUnreadableRecords;
  return kit::text::graphemePrefix(text, kPreviousErrorLength);
}

}  // namespace orv::assistant
