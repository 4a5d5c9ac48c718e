#include "executor/V3ProxySettingsBackend.h"

#include <utility>

namespace orv::executor {

V3ProxyNodeSnapshot V3ProxyNodeSnapshot::make(kit::Uuid id, std::string name, std::string kind, std::string host,
                                              std::string port, std::string username, bool hasCredential,
                                              bool isHistoryDedicated, std::optional<std::string> checkedText,
                                              bool credentialMissing) {
  V3ProxyNodeSnapshot snapshot;
  snapshot.id = id;
  snapshot.name = std::move(name);
  snapshot.kind = std::move(kind);
  snapshot.host = std::move(host);
  snapshot.port = std::move(port);
  snapshot.username = std::move(username);
  snapshot.hasCredential = hasCredential;
  snapshot.credentialMissing = credentialMissing;
  snapshot.isHistoryDedicated = isHistoryDedicated;
  snapshot.checkedText = std::move(checkedText);
  return snapshot;
}

std::optional<std::int64_t> V3ProxyConnectivityDisplayOutcome::milliseconds() const {
  if (const auto* connected = std::get_if<Connected>(&value_)) return connected->milliseconds;
  return std::nullopt;
}

std::string_view userFacingReason(V3ProxySettingsBackendError error) noexcept {
  using E = V3ProxySettingsBackendError;
  switch (error) {
    case E::invalidInput:
      return "端口必须是 1～65535 的数字，地址不能为空、不能含 @；请检查后重试。";
    case E::duplicateName:
      return "已经有同名的代理节点，请换一个名称。";
    case E::notFound:
      return "这个代理节点已不存在，请刷新后重试。";
    case E::persistenceFailed:
      return "写入本地配置失败，请稍后重试。";
  }
  return "写入本地配置失败，请稍后重试。";
}

std::string_view code(V3ProxySettingsBackendError error) noexcept {
  using E = V3ProxySettingsBackendError;
  switch (error) {
    case E::invalidInput:
      return "invalidInput";
    case E::duplicateName:
      return "duplicateName";
    case E::notFound:
      return "notFound";
    case E::persistenceFailed:
      return "persistenceFailed";
  }
  return "persistenceFailed";
}

V3ProxySettingsBackendException::V3ProxySettingsBackendException(V3ProxySettingsBackendError error)
    : kit::Error(std::string(executor::code(error)), std::string(executor::userFacingReason(error))), error_(error) {}

asio::awaitable<void> V3ProxySettingsBackend::updateProxy(kit::Uuid id, std::string name, std::string kind,
                                                          std::string host, std::string port, std::string username,
                                                          std::string password, bool historyDedicated,
                                                          bool replacingMissingCredential) {
  if (replacingMissingCredential) throw V3ProxySettingsBackendException(V3ProxySettingsBackendError::persistenceFailed);
  co_await updateProxy(id, std::move(name), std::move(kind), std::move(host), std::move(port), std::move(username),
                       std::move(password), historyDedicated);
}

}  // namespace orv::executor
