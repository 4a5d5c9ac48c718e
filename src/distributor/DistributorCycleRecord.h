#pragma once

// One plan cycle of a hub group, as the distributor journal keeps it: a JSON object in the "body"
// column of the table "cycles". Dates are numbers of seconds since 2001-01-01T00:00:00Z, written with
// the shortest digits that read back to the same double; absent optional members are left out, and a
// missing or null optional member reads as absent. A missing required member, a wrong type or text
// that is not JSON fails the whole read.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hub/HubMessage.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::distributor {

// The states of a cycle, kept as text in the member "state".
namespace DistributorCycleState {
inline constexpr std::string_view received = "received";
inline constexpr std::string_view prepared = "prepared";
inline constexpr std::string_view sendStarted = "send_started";
inline constexpr std::string_view sent = "sent";
inline constexpr std::string_view deliveryUnknown = "delivery_unknown";
inline constexpr std::string_view notSent = "not_sent";
inline constexpr std::string_view runtimeWaiting = "runtime_waiting";
inline constexpr std::string_view runtimeProcessing = "runtime_processing";
inline constexpr std::string_view runtimeProcessed = "runtime_processed";
inline constexpr std::string_view runtimeInterrupted = "runtime_interrupted";
}  // namespace DistributorCycleState

// The progress of a cycle's plan receipt ("planReceiptState"); absent before the first one.
namespace DistributorPlanReceiptState {
inline constexpr std::string_view sending = "sending";
inline constexpr std::string_view sent = "sent";
inline constexpr std::string_view failed = "failed";
}  // namespace DistributorPlanReceiptState

// The status lines written with the states.
namespace DistributorCycleNote {
inline constexpr std::string_view awaitingQuota = "等待额度";
inline constexpr std::string_view frozen = "已冻结，尚未发送";
inline constexpr std::string_view sendStarted = "已进入发送边界";
inline constexpr std::string_view sent = "命令已写入连接，等待调度机回执";
inline constexpr std::string_view sendUnknown = "连接发送结果不明，不自动重发";
inline constexpr std::string_view interruptedWhileSending = "上次运行在发送期间中断，不自动重发";
inline constexpr std::string_view replaced = "已有更新计划，旧计划未执行";
inline constexpr std::string_view interruptedBeforeSending = "上次运行中断，未发送且不自动补发";
inline constexpr std::string_view runtimeWaiting = "计划已收到，等待开始后检查有效期";
inline constexpr std::string_view runtimeProcessing = "已交给执行核心，结果以管理中心为准";
inline constexpr std::string_view runtimeInterrupted = "执行期间中断，请查看管理中心账本，不自动重发";
}  // namespace DistributorCycleNote

struct DistributorCycleRecord {
  std::string id;      // a random UUID, upper case, made when the plan was accepted
  std::string group;   // the hub group of the node that accepted the plan
  std::string planID;  // the plan message's "plan_id"
  std::string period;
  std::string state;                           // one of DistributorCycleState
  std::optional<hub::HubMessage> commands;     // the frozen "commands" message
  std::optional<hub::HubMessage> runtimePlan;  // the assigned plan for the execution core
  std::optional<std::string> planReceiptState;
  std::optional<std::map<std::string, std::string>> accountNames;  // account identifier → name
  std::string note;
  kit::Instant createdAt;
  kit::Instant updatedAt;

  friend bool operator==(const DistributorCycleRecord&, const DistributorCycleRecord&) = default;
};

// Keys "id", "group", "planID", "period", "state", "commands", "runtimePlan", "planReceiptState",
// "accountNames", "note", "createdAt", "updatedAt". A hub envelope member that does not decode throws
// hub::HubDecodingError; every other failure is a kit::json::Error.
kit::json::Value toJson(const DistributorCycleRecord& record);
DistributorCycleRecord fromJson(const kit::json::Value& value, kit::json::Tag<DistributorCycleRecord>);

// The compact JSON text of a record, and a record read from one.
std::string encodeCycleBody(const DistributorCycleRecord& record);
DistributorCycleRecord decodeCycleBody(std::string_view text);

}  // namespace orv::distributor
