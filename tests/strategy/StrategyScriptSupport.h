#pragma once

// Helpers shared by the rule-language and declarative-engine tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "kit/Json.h"
#include "strategy/StrategyScriptError.h"
#include "strategy/StrategyScriptExpression.h"

namespace orv::strategy::testing {

inline StrategyScriptExpression expressionFrom(std::string_view json) {
  return kit::json::decode<StrategyScriptExpression>(kit::json::parse(json));
}

inline kit::Decimal dec(std::string_view text) { return kit::Decimal::fromText(text); }

// Runs `action`, which must throw the StrategyScriptError `expected` (case and payload).
inline void expectScriptError(const std::function<void()>& action, const StrategyScriptError& expected,
                              std::string_view what = {}) {
  SCOPED_TRACE(std::string(what));
  try {
    action();
    ADD_FAILURE() << "no error, expected " << expected.text();
  } catch (const StrategyScriptError& e) {
    EXPECT_EQ(e, expected) << e.text();
  }
}

inline StrategyScriptError scriptError(StrategyScriptErrorCase c, std::string payload = {}) {
  return StrategyScriptError(c, std::move(payload));
}

}  // namespace orv::strategy::testing
