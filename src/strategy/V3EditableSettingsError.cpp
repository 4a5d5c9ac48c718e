#include "strategy/V3EditableSettingsError.h"

#include <string>

namespace orv::strategy {

std::string_view toString(V3EditableSettingsError::Kind kind) noexcept {
  using Kind = V3EditableSettingsError::Kind;
  switch (kind) {
    case Kind::unavailable:
      return "unavailable";
    case Kind::invalidOdds:
      return "invalidOdds";
    case Kind::incompleteOdds:
      return "incompleteOdds";
    case Kind::invalidRebate:
      return "invalidRebate";
    case Kind::corrupt:
      return "corrupt";
    case Kind::invalidSection:
      return "invalidSection";
  }
  return "unavailable";
}

std::string_view descriptionOf(V3EditableSettingsError::Kind kind) noexcept {
  using Kind = V3EditableSettingsError::Kind;
  switch (kind) {
    case Kind::unavailable:
      return "当前用户的设置不可用，请重新登录。";
    case Kind::invalidOdds:
      return "赔率格式不正确，请填写大于 0 的数字。";
    case Kind::incompleteOdds:
      return "赔率不完整，请填齐本盘全部赔率再保存。";
    case Kind::invalidRebate:
      return "退水格式不正确，请填齐全部 A/B/C/D 盘，数值须为 0\u2013100%。";
    case Kind::corrupt:
      return "设置文件损坏，原文件已保留，未覆盖。";
    case Kind::invalidSection:
      return "彩种或盘面无效，未保存。";
  }
  return {};
}

V3EditableSettingsError::V3EditableSettingsError(Kind kind)
    : kit::Error(std::string(toString(kind)), std::string(descriptionOf(kind))), kind_(kind) {}

}  // namespace orv::strategy
