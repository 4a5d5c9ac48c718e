#include "executor/V3OddsCheckPrompt.h"

#include <array>

namespace orv::executor {

namespace {
using Decision = V3OddsCheckPrompt::Decision;

constexpr std::array<std::pair<Decision, std::string_view>, 5> kOddsCheckDecisionTexts{{
    {Decision::continuePlan, "继续计划"},
    {Decision::stopPeriod, "停止本期"},
    {Decision::pauseStrategy, "暂停本计划"},
    {Decision::disableAccount, "停用账号"},
    {Decision::submitThenDisable, "提交停用"},
}};
}  // namespace

std::string_view rawValue(Decision decision) noexcept {
  for (const auto& [d, text] : kOddsCheckDecisionTexts) {
    if (d == decision) return text;
  }
  return {};
}

std::optional<Decision> parseDecision(std::string_view text) noexcept {
  for (const auto& [d, raw] : kOddsCheckDecisionTexts) {
    if (raw == text) return d;
  }
  return std::nullopt;
}

V3OddsCheckOutcome automaticOutcome(const V3OddsCheckPrompt& prompt) {
  return {prompt.isPre ? Decision::stopPeriod : Decision::continuePlan, {}, true};
}

}  // namespace orv::executor
