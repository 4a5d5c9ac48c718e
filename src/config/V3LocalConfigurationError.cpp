#include "config/V3LocalConfigurationError.h"

#include <string>

namespace orv::config {

std::string_view message(V3LocalConfigurationError error) noexcept {
  using E = V3LocalConfigurationError;
  switch (error) {
    case E::invalidValue:
      return "填写的内容不符合要求（名称不能为空，成数 0.5～10）";
    case E::duplicateIdentity:
      return "已有同名或同一登录账号的账号";
    case E::userNotFound:
      return "找不到当前用户，请重新登录";
    case E::accountNotFound:
      return "找不到这个账号，可能已被删除";
    case E::proxyNotFound:
      return "选择的代理不存在，请重新选择代理或直连";
    case E::userScopeMismatch:
      return "这个账号不属于当前用户";
    case E::credentialUnavailable:
      return "读不到保存的登录密码，请重新输入";
    case E::authenticationFailed:
      return "密码验证失败";
    case E::revisionConflict:
      return "账号刚被别处修改过，请关闭后重新打开编辑";
    case E::accountRevoking:
      return "账号正在删除中";
    case E::corruptStorage:
      return "本机账号配置文件损坏";
    case E::unsupportedSchema:
      return "本机账号配置文件版本不兼容";
    case E::persistenceFailed:
      return "保存到本机失败";
    case E::persistenceUncertain:
      return "保存结果未确认，请重新打开查看";
    case E::sessionSuperseded:
      return "登录会话已被新的会话取代";
    case E::sessionUnavailable:
      return "登录会话不可用，请重新登录账号";
    case E::proxyBindingRequiresReconfiguration:
      return "原来绑定的代理已删除，请重新选择代理或直连";
  }
  return {};
}

V3LocalConfigurationException::V3LocalConfigurationException(V3LocalConfigurationError error)
    : kit::Error(std::string(toString(error)), std::string(config::message(error))), error_(error) {}

}  // namespace orv::config
