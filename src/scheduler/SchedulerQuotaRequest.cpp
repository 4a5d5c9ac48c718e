#include "scheduler/SchedulerQuotaRequest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/Text.h"
#include "scheduler/SchedulerError.h"

namespace orv::scheduler {

namespace {

std::string quotaRequestText(const hub::HubMessage& message, const char* key) {
  const auto found = message.data.find(key);
  if (found == message.data.end()) throw hub::HubDecodingError(std::string("keyNotFound:") + key, std::string("额度请求缺少字段 ") + key);
  if (found->second.kind() != hub::JSONValue::Kind::string) {
    throw hub::HubDecodingError(std::string("typeMismatch:") + key, std::string("额度请求字段类型不符：") + key);
  }
  return *found->second.string();
}

bool quotaRequestPeriodText(const std::string& text) {
  return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

[[noreturn]] void quotaRequestInvalid() { throw SchedulerError(SchedulerError::Kind::invalidCommand); }

}  // namespace

SchedulerQuotaRequest SchedulerQuotaRequest::parse(const hub::HubMessage& message,
                                                   const std::optional<std::string>& currentPeriod) {
  SchedulerQuotaRequest request;
  request.request_id = quotaRequestText(message, "request_id");
  request.purpose = quotaRequestText(message, "purpose");
  request.target_period = quotaRequestText(message, "target_period");
  const auto deadline = message.data.find("deadline_ms");
  if (deadline == message.data.end()) throw hub::HubDecodingError("keyNotFound:deadline_ms", "额度请求缺少字段 deadline_ms");
  const auto number = deadline->second.kind() == hub::JSONValue::Kind::number ? deadline->second.numberValue() : std::nullopt;
  // A whole number that a 64-bit integer holds; anything else is a type mismatch.
  if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || std::fabs(*number) >= 9.2e18) {
    throw hub::HubDecodingError("typeMismatch:deadline_ms", "额度请求字段类型不符：deadline_ms");
  }
  request.deadline_ms = static_cast<std::int64_t>(*number);

  if (!message.period) quotaRequestInvalid();
  const auto& period = *message.period;
  if (currentPeriod && *currentPeriod != period) quotaRequestInvalid();
  if (!quotaRequestPeriodText(period)) quotaRequestInvalid();
  if (kit::text::isBlank(request.request_id) || kit::text::graphemeCount(request.request_id) > 256) {
    quotaRequestInvalid();
  }
  if (request.deadline_ms < 1 || request.deadline_ms > 5000) quotaRequestInvalid();
  if (request.purpose == "new_period") {
    if (request.target_period != period) quotaRequestInvalid();
  } else if (request.purpose == "seal_prepare") {
    const auto next = std::stoll(period) + 1;  // 18 digits at most: no overflow
    if (request.target_period != std::to_string(next)) quotaRequestInvalid();
  } else {
    quotaRequestInvalid();
  }
  return request;
}

bool SchedulerQuotaRequest::acceptsCompletion(const std::optional<std::string>& currentPeriod,
                                              const std::string& sourcePeriod) const {
  if (!currentPeriod) return false;
  if (*currentPeriod == sourcePeriod) return true;
  return purpose == "seal_prepare" && target_period == *currentPeriod;
}

std::int64_t SchedulerQuotaRequest::budgetMilliseconds(std::int64_t deadline) {
  return std::max<std::int64_t>(1, deadline - std::min<std::int64_t>(200, deadline / 10));
}

}  // namespace orv::scheduler
