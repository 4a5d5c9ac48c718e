#include "history/V3HistoryCollectionModels.h"

#include <string>

#include "history/V3HistoryProxyNode.h"

namespace orv::history {

std::string_view toString(V3HistoryProxyKind kind) {
  return kind == V3HistoryProxyKind::httpConnect ? "httpConnect" : "socks5";
}

std::optional<V3HistoryProxyKind> proxyKindFromString(std::string_view text) {
  if (text == "httpConnect") return V3HistoryProxyKind::httpConnect;
  if (text == "socks5") return V3HistoryProxyKind::socks5;
  return std::nullopt;
}

std::string_view toString(V3HistoryCollectionNetworkMode mode) {
  switch (mode) {
    case V3HistoryCollectionNetworkMode::serverPush: return "serverPush";
    case V3HistoryCollectionNetworkMode::followSystem: return "followSystem";
    case V3HistoryCollectionNetworkMode::softwareProxy: return "softwareProxy";
  }
  return "softwareProxy";
}

std::optional<V3HistoryCollectionNetworkMode> networkModeFromString(std::string_view text) {
  if (text == "serverPush") return V3HistoryCollectionNetworkMode::serverPush;
  if (text == "followSystem") return V3HistoryCollectionNetworkMode::followSystem;
  if (text == "softwareProxy") return V3HistoryCollectionNetworkMode::softwareProxy;
  return std::nullopt;
}

V3HistoryNetworkSelection::V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode mode,
                                                     std::vector<kit::Uuid> softwareProxyNodeIDs)
    : mode_(mode), softwareProxyNodeIDs_(orderedUnique(softwareProxyNodeIDs)) {}

V3HistoryNetworkSelection V3HistoryNetworkSelection::initial() {
  return V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::softwareProxy);
}

kit::json::Value V3HistoryNetworkSelection::toJson() const {
  auto ids = kit::json::Value::array();
  for (const auto& id : softwareProxyNodeIDs_) ids.push(id.upperString());
  auto object = kit::json::Value::object();
  object.set("mode", std::string(toString(mode_)));
  object.set("softwareProxyNodeIDs", std::move(ids));
  return object;
}

V3HistoryNetworkSelection V3HistoryNetworkSelection::fromJson(const kit::json::Value& value) {
  const auto& modeText = value.at("mode").asString();
  const auto mode = networkModeFromString(modeText);
  if (!mode) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "mode", "unknown route mode");
  }
  V3HistoryNetworkSelection selection;
  selection.mode_ = *mode;
  const auto& ids = value.at("softwareProxyNodeIDs").asArray();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto id = kit::Uuid::parse(ids[i].asString());
    if (!id) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "softwareProxyNodeIDs", "not a UUID");
    selection.softwareProxyNodeIDs_.push_back(*id);
  }
  return selection;
}

std::string_view toString(V3HistoryCollectionFailure failure) {
  return failure == V3HistoryCollectionFailure::noSoftwareProxySelected ? "noSoftwareProxySelected"
                                                                        : "corruptSelectionStore";
}

V3HistoryCollectionException::V3HistoryCollectionException(V3HistoryCollectionFailure failure)
    : kit::Error(std::string(toString(failure))), failure_(failure) {}

V3HistoryNetworkRoute routeForStart(const V3HistoryNetworkSelection& selection) {
  switch (selection.mode()) {
    case V3HistoryCollectionNetworkMode::serverPush: return {V3HistoryNetworkRoute::ServerPush{}};
    case V3HistoryCollectionNetworkMode::followSystem: return {V3HistoryNetworkRoute::FollowSystem{}};
    case V3HistoryCollectionNetworkMode::softwareProxy: break;
  }
  if (selection.softwareProxyNodeIDs().empty()) {
    throw V3HistoryCollectionException(V3HistoryCollectionFailure::noSoftwareProxySelected);
  }
  return {V3HistoryNetworkRoute::SoftwareProxy{selection.softwareProxyNodeIDs()}};
}

}  // namespace orv::history
