#include "hub/HubTypes.h"

#include <array>
#include <utility>

namespace orv::hub {

namespace {

constexpr std::array<std::pair<HubDisconnectCause, std::string_view>, 14> kCauseTexts{{
    {HubDisconnectCause::heartbeatTimeout, "心跳超时"},
    {HubDisconnectCause::peerClosed, "对端关闭"},
    {HubDisconnectCause::handshakeTimeout, "握手超时"},
    {HubDisconnectCause::redirected, "被重定向到主机"},
    {HubDisconnectCause::electing, "服务器选主中"},
    {HubDisconnectCause::tlsFailure, "TLS 错误"},
    {HubDisconnectCause::connectFailed, "连接失败"},
    {HubDisconnectCause::networkChanged, "网络线路变化"},
    {HubDisconnectCause::waitingForNetwork, "等待网络"},
    {HubDisconnectCause::receiveError, "收数据出错"},
    {HubDisconnectCause::writeFailed, "写入失败"},
    {HubDisconnectCause::rejected, "服务器拒绝"},
    {HubDisconnectCause::replaced, "同一用户在别处登录，被顶替"},
    {HubDisconnectCause::stopped, "已停止"},
}};

}  // namespace

std::string_view toString(HubDisconnectCause cause) {
  for (const auto& [value, text] : kCauseTexts) {
    if (value == cause) return text;
  }
  return "";
}

std::optional<HubDisconnectCause> hubDisconnectCauseFromString(std::string_view text) {
  for (const auto& [value, causeText] : kCauseTexts) {
    if (causeText == text) return value;
  }
  return std::nullopt;
}

std::string HubDisconnectEvent::logLine() const {
  std::string line = "中转连接断开［" + std::string(toString(cause)) + "］" + server.value_or("?") + "：" + detail;
  if (!wasConnected) line += "（握手阶段）";
  return line;
}

std::string_view toString(HubClientErrorCode code) {
  switch (code) {
    case HubClientErrorCode::notConnected:
      return "notConnected";
    case HubClientErrorCode::encodingFailed:
      return "encodingFailed";
    case HubClientErrorCode::timeout:
      return "timeout";
    case HubClientErrorCode::disconnected:
      return "disconnected";
  }
  return "disconnected";
}

std::optional<HubReadiness::Part> HubReadiness::Part::from(const std::optional<JSONValue>& value) {
  if (!value || !value->object()) return std::nullopt;
  auto okValue = (*value)["ok"];
  std::optional<bool> ok = okValue ? okValue->boolean() : std::nullopt;
  if (!ok) return std::nullopt;
  Part part;
  part.ok = *ok;
  auto online = (*value)["online"];
  part.online = (online ? online->boolean() : std::nullopt).value_or(*ok);
  if (auto reason = (*value)["reason"]; reason && reason->kind() == JSONValue::Kind::string) {
    part.reason = *reason->string();
  }
  if (auto total = (*value)["total"]) part.total = total->integer();
  if (auto ready = (*value)["ready"]) part.ready = ready->integer();
  if (auto details = (*value)["details"]; details && details->array()) {
    for (const auto& element : *details->array()) {
      auto user = element["user"];
      auto elementOk = element["ok"];
      if (!user || user->kind() != JSONValue::Kind::string || !elementOk || !elementOk->boolean()) continue;
      Detail detail{*user->string(), *elementOk->boolean(), {}};
      if (auto reason = element["reason"]; reason && reason->kind() == JSONValue::Kind::string) {
        detail.reason = *reason->string();
      }
      part.details.push_back(std::move(detail));
    }
  }
  return part;
}

std::optional<HubReadiness> HubReadiness::from(const std::optional<JSONValue>& value) {
  if (!value || !value->object()) return std::nullopt;
  auto scheduler = Part::from((*value)["scheduler"]);
  auto distribution = Part::from((*value)["distribution"]);
  auto strategy = Part::from((*value)["strategy"]);
  if (!scheduler || !distribution || !strategy) return std::nullopt;
  return HubReadiness{std::move(*scheduler), std::move(*distribution), std::move(*strategy)};
}

std::vector<HubServerAddress> parseServerList(const std::optional<JSONValue>& value) {
  std::vector<HubServerAddress> out;
  if (!value || !value->array()) return out;
  for (const auto& element : *value->array()) {
    if (auto address = HubServerAddress::parse(element)) out.push_back(std::move(*address));
  }
  return out;
}

std::vector<HubPeer> peersFrom(const std::optional<JSONValue>& value) {
  std::vector<HubPeer> out;
  if (!value || !value->array()) return out;
  for (const auto& element : *value->array()) {
    auto role = element["role"];
    auto node = element["node"];
    auto roleText = role ? role->string() : std::nullopt;
    auto nodeText = node ? node->string() : std::nullopt;
    if (roleText && nodeText) out.push_back(HubPeer{std::move(*roleText), std::move(*nodeText)});
  }
  return out;
}

HubRedirect::HubRedirect(const JSONObject& data) {
  auto find = [&](std::string_view key) -> std::optional<JSONValue> {
    auto found = data.find(key);
    if (found == data.end()) return std::nullopt;
    return found->second;
  };
  primary = HubServerAddress::parse(find("primary"));
  servers = parseServerList(find("servers"));
}

}  // namespace orv::hub
