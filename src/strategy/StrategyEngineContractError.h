#pragma once

// The error of the engine contracts: definition headers, the engine registry, plan projections,
// runtime envelopes and display panels.

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::strategy {

enum class StrategyEngineContractErrorCase : std::uint8_t {
  unsupportedEngine,  // payload: the engine name as read from the header
  duplicateEngine,    // payload: the trimmed engine name
  invalidDefinitionHeader,
  invalidProjection,
  invalidRuntimeEnvelope,
};

std::string_view toString(StrategyEngineContractErrorCase errorCase) noexcept;

// Equal by case and payload; the rule (what failed) is for people and never compared.
class StrategyEngineContractError : public kit::Error {
 public:
  explicit StrategyEngineContractError(StrategyEngineContractErrorCase errorCase, std::string payload = {},
                                       std::string rule = {});

  StrategyEngineContractErrorCase errorCase() const noexcept { return case_; }
  const std::string& payload() const noexcept { return payload_; }
  const std::string& rule() const noexcept { return rule_; }
  // "invalidProjection: items[1]: odds not above 0", "unsupportedEngine(x)".
  std::string text() const;

  friend bool operator==(const StrategyEngineContractError& a, const StrategyEngineContractError& b) noexcept {
    return a.case_ == b.case_ && a.payload_ == b.payload_;
  }

 private:
  StrategyEngineContractErrorCase case_;
  std::string payload_;
  std::string rule_;
};

}  // namespace orv::strategy
