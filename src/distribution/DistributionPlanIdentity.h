#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::strategy {
struct StrategyPlan;
}

namespace orv::distribution {

namespace detail {
// Exactly 32 characters, each 0-9 or a-f.
bool isLowerHexDigest(std::string_view text) noexcept;
}  // namespace detail

// The digest of a canonical strategy plan: 32 lower-case hexadecimal characters.
class DistributionPlanIdentity {
 public:
  static std::optional<DistributionPlanIdentity> make(std::string_view rawValue) {
    if (!detail::isLowerHexDigest(rawValue)) return std::nullopt;
    return DistributionPlanIdentity(std::string(rawValue));
  }
  const std::string& rawValue() const noexcept { return rawValue_; }
  // Whether the plan's canonical identity is this one; a plan without an identity matches none.
  bool matches(const strategy::StrategyPlan& plan) const;
  friend bool operator==(const DistributionPlanIdentity&, const DistributionPlanIdentity&) = default;

 private:
  explicit DistributionPlanIdentity(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// The digest of a replay seed: the same form and rule as DistributionPlanIdentity, a distinct type.
class DistributionReplaySeedDigest {
 public:
  static std::optional<DistributionReplaySeedDigest> make(std::string_view rawValue) {
    if (!detail::isLowerHexDigest(rawValue)) return std::nullopt;
    return DistributionReplaySeedDigest(std::string(rawValue));
  }
  const std::string& rawValue() const noexcept { return rawValue_; }
  friend bool operator==(const DistributionReplaySeedDigest&, const DistributionReplaySeedDigest&) = default;

 private:
  explicit DistributionReplaySeedDigest(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

}  // namespace orv::distribution
