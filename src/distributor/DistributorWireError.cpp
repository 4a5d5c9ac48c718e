#include "distributor/DistributorWireError.h"

#include <utility>

namespace orv::distributor {

namespace {

const char* codeOf(DistributorWireError::Kind kind) {
  switch (kind) {
    case DistributorWireError::Kind::invalid: return "invalid";
    case DistributorWireError::Kind::wrongSource: return "wrongSource";
    case DistributorWireError::Kind::expired: return "expired";
    case DistributorWireError::Kind::unavailable: return "unavailable";
  }
  return "invalid";
}

std::string descriptionOf(DistributorWireError::Kind kind, const std::string& detail) {
  switch (kind) {
    case DistributorWireError::Kind::invalid: return "消息字段无效：" + detail;
    case DistributorWireError::Kind::wrongSource: return "消息不属于当前主体、期号或已配对的程序。";
    case DistributorWireError::Kind::expired: return "额度回包已超过本次取数时限。";
    case DistributorWireError::Kind::unavailable: return "策略机、分销机和调度机尚未全部握手在线。";
  }
  return {};
}

}  // namespace

DistributorWireError::DistributorWireError(Kind kind, std::string detail)
    : kit::Error(codeOf(kind), descriptionOf(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

DistributorWireError DistributorWireError::invalid(std::string detail) {
  return DistributorWireError(Kind::invalid, std::move(detail));
}
DistributorWireError DistributorWireError::wrongSource() { return DistributorWireError(Kind::wrongSource, {}); }
DistributorWireError DistributorWireError::expired() { return DistributorWireError(Kind::expired, {}); }
DistributorWireError DistributorWireError::unavailable() { return DistributorWireError(Kind::unavailable, {}); }

}  // namespace orv::distributor
