#include "distributor/DistributorQuotaRequest.h"

#include <charconv>
#include <utility>

#include "distributor/DistributorWireError.h"
#include "kit/Text.h"
#include "kit/Uuid.h"

namespace orv::distributor {

namespace {

constexpr std::size_t kLongestRequestID = 256;
constexpr std::size_t kLongestPeriod = 18;

bool isPeriodText(const std::string& text) {
  return !text.empty() && text.size() <= kLongestPeriod && kit::text::isAsciiDigits(text);
}

// The period after `period` (1 to 18 digits, so no overflow), without leading zeros.
std::string nextPeriod(const std::string& period) {
  std::uint64_t value = 0;
  std::from_chars(period.data(), period.data() + period.size(), value);
  return std::to_string(value + 1);
}

}  // namespace

DistributorQuotaRequest::DistributorQuotaRequest(std::string id, std::string sourcePeriod,
                                                 std::string targetPeriod, std::string purpose,
                                                 kit::Instant requestedAt, std::int64_t deadlineMilliseconds)
    : id_(std::move(id)),
      sourcePeriod_(std::move(sourcePeriod)),
      targetPeriod_(std::move(targetPeriod)),
      purpose_(std::move(purpose)),
      requestedAt_(requestedAt),
      deadlineMilliseconds_(deadlineMilliseconds) {
  if (id_.empty() || kit::text::graphemeCount(id_) > kLongestRequestID) {
    throw DistributorWireError::invalid("quota request");
  }
  if (!isPeriodText(sourcePeriod_)) throw DistributorWireError::invalid("quota request");
  if (deadlineMilliseconds_ < 1 || deadlineMilliseconds_ > kDefaultDeadlineMilliseconds) {
    throw DistributorWireError::invalid("quota request");
  }
  if (purpose_ == kNewPeriod) {
    if (targetPeriod_ != sourcePeriod_) throw DistributorWireError::invalid("target_period");
  } else if (purpose_ == kSealPrepare) {
    if (targetPeriod_ != nextPeriod(sourcePeriod_)) throw DistributorWireError::invalid("target_period");
  } else {
    throw DistributorWireError::invalid("purpose");
  }
}

DistributorQuotaRequest::DistributorQuotaRequest(std::string sourcePeriod, std::string targetPeriod,
                                                 std::string purpose, kit::Instant requestedAt,
                                                 std::int64_t deadlineMilliseconds)
    : DistributorQuotaRequest(kit::Uuid::random().upperString(), std::move(sourcePeriod),
                              std::move(targetPeriod), std::move(purpose), requestedAt,
                              deadlineMilliseconds) {}

hub::HubMessage DistributorQuotaRequest::message() const {
  hub::JSONObject data;
  data.emplace("request_id", hub::JSONValue(id_));
  data.emplace("purpose", hub::JSONValue(purpose_));
  data.emplace("target_period", hub::JSONValue(targetPeriod_));
  data.emplace("deadline_ms", hub::JSONValue(deadlineMilliseconds_));
  return hub::HubMessage("quota_request", sourcePeriod_, std::move(data));
}

}  // namespace orv::distributor
