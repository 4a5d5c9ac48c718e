#include "scheduler/SchedulerError.h"

#include <string>

namespace orv::scheduler {

std::string_view SchedulerError::codeOf(Kind kind) {
  switch (kind) {
    case Kind::accountMustBeDisabled: return "accountMustBeDisabled";
    case Kind::invalidCommand: return "invalidCommand";
    case Kind::storage: return "storage";
    case Kind::expired: return "expired";
    case Kind::wrongGroup: return "wrongGroup";
    case Kind::accountUnavailable: return "accountUnavailable";
    case Kind::alreadySent: return "alreadySent";
    case Kind::duplicate: return "duplicate";
    case Kind::busy: return "busy";
  }
  return "storage";
}

std::string_view SchedulerError::descriptionOf(Kind kind) {
  switch (kind) {
    case Kind::accountMustBeDisabled: return "请先停用账号，再修改登录配置、代理或所属策略。";
    case Kind::invalidCommand: return "命令字段不完整或数值无效，未提交。";
    case Kind::storage: return "本地记录保存失败，未继续发送。";
    case Kind::expired: return "期号不一致或已经封盘，未发送。";
    case Kind::wrongGroup: return "账号本期不属于这个主体，未发送。";
    case Kind::accountUnavailable: return "账号尚未登录或配置不可用。";
    case Kind::alreadySent: return "已进入发送边界，不能重新提交；请使用平台验证或确认成功。";
    case Kind::duplicate: return "命令已经接收过。";
    case Kind::busy: return "该账号正在提交，请等待结果。";
  }
  return "本地记录保存失败，未继续发送。";
}

SchedulerError::SchedulerError(Kind kind) : SchedulerError(kind, std::string()) {}

SchedulerError::SchedulerError(Kind kind, std::string detail)
    : kit::Error(std::string(codeOf(kind)), std::string(descriptionOf(kind))),
      kind_(kind),
      detail_(std::move(detail)),
      what_(std::string(codeOf(kind)) + ": " + std::string(descriptionOf(kind)) +
            (detail_.empty() ? std::string() : " (" + detail_ + ")")) {}

}  // namespace orv::scheduler
