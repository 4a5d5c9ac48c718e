#pragma once

#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace orv::foundation {

// The runtime modules of the program's layering.
enum class V3ModuleName {
  foundation,
  accountRuntime,
  strategyRuntime,
  distributionRuntime,
  ui,
  strategyApp,
};

inline constexpr std::array<V3ModuleName, 6> kAllV3ModuleNames = {
    V3ModuleName::foundation, V3ModuleName::accountRuntime, V3ModuleName::strategyRuntime,
    V3ModuleName::distributionRuntime, V3ModuleName::ui, V3ModuleName::strategyApp,
};

// The module's stored name, e.g. "Orvane28Foundation".
std::string_view toString(V3ModuleName name);
// The module whose stored name is exactly `text` (case-sensitive, not trimmed).
std::optional<V3ModuleName> parseV3ModuleName(std::string_view text);

// The modules one module may use directly.
struct V3ModuleBoundary {
  V3ModuleName module = V3ModuleName::foundation;
  std::set<V3ModuleName> directDependencies;

  friend bool operator==(const V3ModuleBoundary&, const V3ModuleBoundary&) = default;
};

// The declared boundaries of the foundation and account-runtime modules, built once on first use.
const V3ModuleBoundary& orvane28FoundationBoundary();
const V3ModuleBoundary& orvane28AccountRuntimeBoundary();

}  // namespace orv::foundation
