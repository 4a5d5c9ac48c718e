#include "foundation/V3ModuleBoundary.h"

namespace orv::foundation {

std::string_view toString(V3ModuleName name) {
  switch (name) {
    case V3ModuleName::foundation: return "Orvane28Foundation";
    case V3ModuleName::accountRuntime: return "Orvane28AccountRuntime";
    case V3ModuleName::strategyRuntime: return "Orvane28StrategyRuntime";
    case V3ModuleName::distributionRuntime: return "Orvane28DistributionRuntime";
    case V3ModuleName::ui: return "Orvane28UI";
    case V3ModuleName::strategyApp: return "Orvane28StrategyApp";
  }
  return {};
}

std::optional<V3ModuleName> parseV3ModuleName(std::string_view text) {
  for (const V3ModuleName name : kAllV3ModuleNames) {
    if (toString(name) == text) return name;
  }
  return std::nullopt;
}

const V3ModuleBoundary& orvane28FoundationBoundary() {
  static const V3ModuleBoundary boundary{V3ModuleName::foundation, {}};
  return boundary;
}

const V3ModuleBoundary& orvane28AccountRuntimeBoundary() {
  static const V3ModuleBoundary boundary{V3ModuleName::accountRuntime, {V3ModuleName::foundation}};
  return boundary;
}

}  // namespace orv::foundation
