#include "ui/V3HistoryProxyBackend.h"

namespace orv::ui {

std::string_view userFacingReason(V3HistoryProxyBackendError error) noexcept {
  using E = V3HistoryProxyBackendError;
  switch (error) {
    case E::invalidInput:
      return "端口必须是 1～65535 的数字，名称、地址不能为空；请检查后重试。";
    case E::duplicateName:
      return "已经有同名的代理节点，请换一个名称。";
    case E::notFound:
      return "这个代理节点已不存在，请刷新后重试。";
    case E::persistenceFailed:
      return "写入本地配置失败，请稍后重试。";
  }
  return "写入本地配置失败，请稍后重试。";
}

namespace {
std::string_view historyProxyErrorCode(V3HistoryProxyBackendError error) noexcept {
  using E = V3HistoryProxyBackendError;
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
}  // namespace

V3HistoryProxyBackendException::V3HistoryProxyBackendException(V3HistoryProxyBackendError error)
    : kit::Error(std::string(historyProxyErrorCode(error)), std::string(userFacingReason(error))), error_(error) {}

}  // namespace orv::ui
