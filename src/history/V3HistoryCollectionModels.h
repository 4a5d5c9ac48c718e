#pragma once

#include <optional>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kit/Error.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::history {

// How the public draws reach the program.
enum class V3HistoryCollectionNetworkMode { serverPush, followSystem, softwareProxy };

std::string_view toString(V3HistoryCollectionNetworkMode mode);
// Exactly one of the three raw texts; no value for any other text.
std::optional<V3HistoryCollectionNetworkMode> networkModeFromString(std::string_view text);

// The values without repeats, first occurrence kept, in input order.
template <class T, class Hash = std::hash<T>>
std::vector<T> orderedUnique(const std::vector<T>& values) {
  std::unordered_set<T, Hash> seen;
  std::vector<T> result;
  for (const auto& value : values) {
    if (seen.insert(value).second) result.push_back(value);
  }
  return result;
}

// One user's route choice: the mode and the chosen proxy nodes in the user's order. The node list
// stays whatever the mode is.
class V3HistoryNetworkSelection {
 public:
  V3HistoryNetworkSelection() = default;
  // Repeated identifiers are dropped, first occurrence kept.
  explicit V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode mode, std::vector<kit::Uuid> softwareProxyNodeIDs = {});

  // (softwareProxy, no node): the choice of a user with nothing stored and no feed server.
  static V3HistoryNetworkSelection initial();

  V3HistoryCollectionNetworkMode mode() const { return mode_; }
  const std::vector<kit::Uuid>& softwareProxyNodeIDs() const { return softwareProxyNodeIDs_; }
  V3HistoryNetworkSelection normalized() const { return V3HistoryNetworkSelection(mode_, softwareProxyNodeIDs_); }

  // {"mode": …, "softwareProxyNodeIDs": [upper-case UUID texts]}.
  kit::json::Value toJson() const;
  // Both members required; ids read in either case; repeats kept as written. Throws kit::json::Error.
  static V3HistoryNetworkSelection fromJson(const kit::json::Value& value);

  friend bool operator==(const V3HistoryNetworkSelection&, const V3HistoryNetworkSelection&) = default;

 private:
  V3HistoryCollectionNetworkMode mode_ = V3HistoryCollectionNetworkMode::softwareProxy;
  std::vector<kit::Uuid> softwareProxyNodeIDs_;
};

// The route a choice resolves to.
struct V3HistoryNetworkRoute {
  struct SoftwareProxy {
    std::vector<kit::Uuid> nodeIDs;
    friend bool operator==(const SoftwareProxy&, const SoftwareProxy&) = default;
  };
  struct ServerPush {
    friend bool operator==(const ServerPush&, const ServerPush&) = default;
  };
  struct FollowSystem {
    friend bool operator==(const FollowSystem&, const FollowSystem&) = default;
  };
  std::variant<SoftwareProxy, ServerPush, FollowSystem> value;

  friend bool operator==(const V3HistoryNetworkRoute&, const V3HistoryNetworkRoute&) = default;
};

enum class V3HistoryCollectionFailure { noSoftwareProxySelected, corruptSelectionStore };

std::string_view toString(V3HistoryCollectionFailure failure);

// code() is the case's name; no message of its own.
class V3HistoryCollectionException : public kit::Error {
 public:
  explicit V3HistoryCollectionException(V3HistoryCollectionFailure failure);
  V3HistoryCollectionFailure failure() const noexcept { return failure_; }

 private:
  V3HistoryCollectionFailure failure_;
};

// serverPush and followSystem whatever the list; softwareProxy with its nodes, or
// noSoftwareProxySelected without one.
V3HistoryNetworkRoute routeForStart(const V3HistoryNetworkSelection& selection);

}  // namespace orv::history
