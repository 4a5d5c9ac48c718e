#pragma once

// One request for the accounts' quotas, sent by the distributor node to the scheduler end before a
// period (the classic path only). Validated once at creation; a plain value afterwards.

#include <cstdint>
#include <string>

#include "hub/HubMessage.h"
#include "kit/Instant.h"

namespace orv::distributor {

class DistributorQuotaRequest {
 public:
  // Checks, in this order, and throws DistributorWireError::invalid on the first failure:
  // `id` of 1 to 256 user-perceived characters, `sourcePeriod` of 1 to 18 ASCII digits and
  // `deadlineMilliseconds` within 1…5000 ("quota request"); then the target against the purpose:
  // "new_period" needs the source period itself, "seal_prepare" the period after it, written
  // without leading zeros ("target_period"); any other purpose is refused ("purpose").
  DistributorQuotaRequest(std::string id, std::string sourcePeriod, std::string targetPeriod,
                          std::string purpose, kit::Instant requestedAt,
                          std::int64_t deadlineMilliseconds = kDefaultDeadlineMilliseconds);
  // The same with a new random UUID (upper-case text) as `id`.
  DistributorQuotaRequest(std::string sourcePeriod, std::string targetPeriod, std::string purpose,
                          kit::Instant requestedAt,
                          std::int64_t deadlineMilliseconds = kDefaultDeadlineMilliseconds);

  static constexpr std::int64_t kDefaultDeadlineMilliseconds = 5000;
  static constexpr const char* kNewPeriod = "new_period";
  static constexpr const char* kSealPrepare = "seal_prepare";

  const std::string& id() const noexcept { return id_; }
  const std::string& sourcePeriod() const noexcept { return sourcePeriod_; }
  const std::string& targetPeriod() const noexcept { return targetPeriod_; }
  const std::string& purpose() const noexcept { return purpose_; }
  kit::Instant requestedAt() const noexcept { return requestedAt_; }
  std::int64_t deadlineMilliseconds() const noexcept { return deadlineMilliseconds_; }

  // The "quota_request" message: the source period as the envelope's period; data "request_id",
  // "purpose", "target_period" (strings) and "deadline_ms" (a number). `requestedAt` is not sent.
  hub::HubMessage message() const;

  friend bool operator==(const DistributorQuotaRequest&, const DistributorQuotaRequest&) = default;

 private:
  std::string id_;
  std::string sourcePeriod_;
  std::string targetPeriod_;
  std::string purpose_;
  kit::Instant requestedAt_;
  std::int64_t deadlineMilliseconds_ = kDefaultDeadlineMilliseconds;
};

}  // namespace orv::distributor
