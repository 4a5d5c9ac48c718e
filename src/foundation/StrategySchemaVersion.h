#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

#include "kit/Json.h"

namespace orv::foundation {

// The version of a strategy schema: a number above 0, the one identifier with an order.
// JSON form a plain number.
class StrategySchemaVersion {
 public:
  // No value for 0.
  static std::optional<StrategySchemaVersion> make(std::uint64_t rawValue) {
    if (rawValue == 0) return std::nullopt;
    return StrategySchemaVersion(rawValue);
  }

  std::uint64_t rawValue() const noexcept { return rawValue_; }

  friend auto operator<=>(const StrategySchemaVersion&, const StrategySchemaVersion&) = default;

 private:
  explicit StrategySchemaVersion(std::uint64_t rawValue) : rawValue_(rawValue) {}

  std::uint64_t rawValue_;
};

// A plain JSON number; 0, negative and fractional numbers are refused.
kit::json::Value toJson(const StrategySchemaVersion& version);
StrategySchemaVersion fromJson(const kit::json::Value& json, kit::json::Tag<StrategySchemaVersion>);

}  // namespace orv::foundation

template <>
struct std::hash<orv::foundation::StrategySchemaVersion> {
  std::size_t operator()(const orv::foundation::StrategySchemaVersion& version) const noexcept {
    return std::hash<std::uint64_t>{}(version.rawValue());
  }
};
