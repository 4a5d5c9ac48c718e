#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "kit/Uuid.h"

namespace orv::strategy {

// The identifier of a strategy asset of a user's strategy library.
struct StrategyAssetID {
  kit::Uuid rawValue;

  friend bool operator==(const StrategyAssetID&, const StrategyAssetID&) = default;
  friend auto operator<=>(const StrategyAssetID&, const StrategyAssetID&) = default;
};

// One stored version of a strategy asset.
struct StrategyAssetIdentity {
  StrategyAssetID assetID;
  std::uint64_t assetVersion = 0;

  friend bool operator==(const StrategyAssetIdentity&, const StrategyAssetIdentity&) = default;
  friend auto operator<=>(const StrategyAssetIdentity&, const StrategyAssetIdentity&) = default;
};

}  // namespace orv::strategy

template <>
struct std::hash<orv::strategy::StrategyAssetID> {
  std::size_t operator()(const orv::strategy::StrategyAssetID& id) const noexcept {
    return std::hash<orv::kit::Uuid>{}(id.rawValue);
  }
};

template <>
struct std::hash<orv::strategy::StrategyAssetIdentity> {
  std::size_t operator()(const orv::strategy::StrategyAssetIdentity& id) const noexcept {
    return std::hash<orv::kit::Uuid>{}(id.assetID.rawValue) * 31u + std::hash<std::uint64_t>{}(id.assetVersion);
  }
};
